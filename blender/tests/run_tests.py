"""Runs every test_*.py of this folder inside Blender, or in a Python that
has Blender as the module bpy (see harness.py)."""
import os
import sys
import unittest

import bpy  # noqa: F401  (as a module, it brings Blender's other modules)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402,F401  (enables the add-on first)

suite = unittest.defaultTestLoader.discover(HERE, pattern="test_*.py", top_level_dir=HERE)
result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
sys.exit(0 if result.wasSuccessful() else 1)
