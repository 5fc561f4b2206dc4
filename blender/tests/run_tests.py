"""Runs every test_*.py of this folder inside Blender, or in a Python that
has Blender as the module bpy (see harness.py)."""
import os
import sys
import unittest
import warnings

import bpy  # noqa: F401  (as a module, it brings Blender's other modules)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# Each place that uses an API this Blender marks deprecated is listed once
# after the tests (a warning during an export would land in its captured
# output).
DEPRECATED = {}
show_warning = warnings.showwarning


def note_warning(message, category, filename, lineno, file=None, line=None):
    if issubclass(category, DeprecationWarning):
        DEPRECATED.setdefault("%s:%d: %s" % (filename, lineno, message))
    else:
        show_warning(message, category, filename, lineno, file, line)


warnings.simplefilter("always", DeprecationWarning)
warnings.showwarning = note_warning

import harness  # noqa: E402,F401  (enables the add-on first)

suite = unittest.defaultTestLoader.discover(HERE, pattern="test_*.py", top_level_dir=HERE)
result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
for place in DEPRECATED:
    print("deprecated in Blender %s: %s" % (bpy.app.version_string, place))
sys.exit(0 if result.wasSuccessful() else 1)
