"""What the add-on's tests share: the add-on enabled with the build's
programs, and small scenes built in Blender. Run inside Blender, or in a
Python that has Blender as the module bpy (run-tests.sh does either):

    blender -b --factory-startup --python-exit-code 1 --python run_tests.py -- BIN_DIR
    python run_tests.py BIN_DIR

BIN_DIR holds zymexport (and Kestrel.dle); zymconvert too, for the import
test, which is skipped without it. Each case builds a small scene, exports
it through the operator and compares the files with text worked out by hand
from the exporter's rules (points as world x, z, y; corners in reverse;
texels as the bitmap's width and height times u and 1 - v).
"""
import ctypes
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import bpy  # first: as a module, bpy brings Blender's other modules (bmesh)
import bmesh  # noqa: F401,E402  (for the test files)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
# Blender passes the script's own arguments after "--"; a plain Python
# passes them as they are.
ARGS = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else sys.argv[1:]
BIN_DIR = ARGS[0] if ARGS else ""

if not bpy.app.binary_path:
    # bpy as a module starts from the user's settings: start from Blender's
    # own, as --factory-startup does.
    bpy.ops.wm.read_factory_settings(use_empty=False)
bpy.ops.preferences.addon_enable(module="io_scene_zym")
from io_scene_zym import compat  # noqa: E402
PREFS = bpy.context.preferences.addons["io_scene_zym"].preferences
PREFS.zymexport_path = os.path.join(BIN_DIR, "zymexport")
LIBC = ctypes.CDLL(None)

# The unit cube's corners and its sides, counter-clockwise seen from outside.
CUBE_CORNERS = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
CUBE_SIDES = [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]
# The exporter stores each side as a quad of its corners in order, adding
# points as they first come (0 3 2 1 4 5 6 7), and writes the corners in
# reverse: these are the written point numbers of each side.
CUBE_POLYGONS = ["3 2 1 0", "7 6 5 4", "4 5 3 0", "5 6 2 3", "6 7 1 2", "7 4 0 1"]


def fresh_scene():
    for collection in (bpy.data.objects, bpy.data.meshes, bpy.data.materials, bpy.data.images,
                       bpy.data.actions):
        for item in list(collection):
            collection.remove(item)
    scene = bpy.context.scene
    scene.frame_start = scene.frame_end = 1
    scene.render.fps = 24
    return scene


def mesh_object(name, verts, faces, location=(0, 0, 0)):
    mesh = bpy.data.meshes.new(name)
    mesh.from_pydata(verts, [], faces)
    mesh.update()
    obj = bpy.data.objects.new(name, mesh)
    obj.location = location
    bpy.context.scene.collection.objects.link(obj)
    return obj


def empty(name, location, parent=None):
    obj = bpy.data.objects.new(name, None)
    bpy.context.scene.collection.objects.link(obj)
    obj.parent = parent
    obj.location = location
    return obj


def write_bmp(path, width, height):
    row = bytes(width * 3)
    pixels = row * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def textured_material(name, image, mapping=None, culling=True):
    mat = bpy.data.materials.new(name)
    tree = compat.enable_material_nodes(mat)
    mat.use_backface_culling = culling
    nodes, links = tree.nodes, tree.links
    tex = nodes.new("ShaderNodeTexImage")
    tex.image = image
    links.new(tex.outputs["Color"], nodes["Principled BSDF"].inputs["Base Color"])
    if mapping:
        node = nodes.new("ShaderNodeMapping")
        node.inputs["Scale"].default_value = mapping["scale"]
        node.inputs["Location"].default_value = mapping["location"]
        coords = nodes.new("ShaderNodeTexCoord")
        links.new(coords.outputs["UV"], node.inputs["Vector"])
        links.new(node.outputs["Vector"], tex.inputs["Vector"])
    return mat


def read(path):
    with open(path) as f:
        return f.read()


class Export:
    """One run of the export operator: its result (or the error it raised)
    and what Blender printed of its reports."""

    def __init__(self, **options):
        sys.stdout.flush()
        sys.stderr.flush()
        with tempfile.TemporaryFile(mode="w+") as out:
            saved = os.dup(1), os.dup(2)
            os.dup2(out.fileno(), 1)
            os.dup2(out.fileno(), 2)
            self.error = None
            try:
                self.result = bpy.ops.export_scene.zym(**options)
            except RuntimeError as e:
                self.result = None
                self.error = str(e)
            finally:
                LIBC.fflush(None)
                os.dup2(saved[0], 1)
                os.dup2(saved[1], 2)
                os.close(saved[0])
                os.close(saved[1])
            out.seek(0)
            self.printed = out.read()


class ExportCase(unittest.TestCase):
    """A case that exports into a scratch folder of its own (out.zym there)
    from a fresh scene."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zymtest-")
        self.out = os.path.join(self.folder, "out.zym")
        fresh_scene()

    def tearDown(self):
        shutil.rmtree(self.folder)
        PREFS.zymexport_path = os.path.join(BIN_DIR, "zymexport")

    def export(self, **options):
        """An export at Scale 1 without the BSP build, unless the case says
        otherwise: the cases work out the exporter's numbers by hand."""
        options = dict({"scale": 1.0, "build_bsp": False}, **options)
        run = Export(filepath=self.out, **options)
        self.assertIsNone(run.error, run.printed)
        self.assertEqual(run.result, {"FINISHED"})
        return run
