"""The add-on installed as a user installs it: its folder zipped, then
Preferences > Add-ons > Install (addon_install) and enable, in a Blender of
the same version with a user folder of its own."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import bpy

from harness import HERE

INSTALL = """
import bpy
bpy.ops.preferences.addon_install(filepath=%r)
bpy.ops.preferences.addon_enable(module="io_scene_zym")
import io_scene_zym
print("installed at", io_scene_zym.__file__)
bpy.ops.export_scene.zym.get_rna_type()  # raises when not registered
bpy.ops.import_scene.zym.get_rna_type()
print("operators registered")
"""


class InstallTest(unittest.TestCase):
    def test_zip_installs_and_enables(self):
        folder = tempfile.mkdtemp(prefix="zyminstall-")
        try:
            addon = os.path.join(os.path.dirname(HERE), "io_scene_zym")
            archive = os.path.join(folder, "io_scene_zym.zip")
            with zipfile.ZipFile(archive, "w") as z:
                for top, dirs, files in os.walk(addon):
                    dirs[:] = sorted(d for d in dirs if d != "__pycache__")
                    for name in sorted(files):
                        path = os.path.join(top, name)
                        z.write(path, os.path.join("io_scene_zym", os.path.relpath(path, addon)))
            script = os.path.join(folder, "install.py")
            with open(script, "w") as f:
                f.write(INSTALL % archive)
            if bpy.app.binary_path:
                command = [bpy.app.binary_path, "-b", "--factory-startup", "--python-exit-code", "1",
                           "--python", script]
            else:
                command = [sys.executable, script]
            user = os.path.join(folder, "user")
            env = dict(os.environ, BLENDER_USER_RESOURCES=user, BLENDER_USER_CONFIG=user + "/config",
                       BLENDER_USER_SCRIPTS=user + "/scripts", BLENDER_USER_DATAFILES=user + "/datafiles")
            run = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 timeout=120)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            installed = os.path.join(user, "scripts", "addons", "io_scene_zym", "__init__.py")
            self.assertIn("installed at " + installed, run.stdout, run.stdout + run.stderr)
            self.assertIn("operators registered", run.stdout, run.stdout + run.stderr)
        finally:
            shutil.rmtree(folder)
