"""Tests of the add-on's import."""
import os
import shutil
import subprocess
import tempfile
import unittest

import bpy

from harness import *  # noqa: F401,F403


ZYMCONVERT = os.path.join(BIN_DIR, "zymconvert")


@unittest.skipUnless(os.path.isfile(ZYMCONVERT), "zymconvert is not built in " + BIN_DIR)
class ZymImportTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zymtest-")
        PREFS.zymconvert_path = ZYMCONVERT
        fresh_scene()

    def tearDown(self):
        shutil.rmtree(self.folder)

    def test_exported_cube_comes_back(self):
        # The cube of the connector test, unscaled: exported, then imported,
        # its points stand where they stood (zymconvert turns the model
        # Y-up, Blender's importer turns it back) and the connectors are
        # empties at their written places (5.5 was cut to 5).
        model = os.path.join(self.folder, "cube.zym")
        mesh_object("Cube", [tuple(10 * c for c in p) for p in CUBE_CORNERS], CUBE_SIDES, (100, 200, 0))
        empty("connector", (1, 2, 3))
        empty("vtol", (-4, 5.5, 6))
        self.assertEqual(Export(filepath=model).result, {"FINISHED"})
        fresh_scene()
        self.assertEqual(bpy.ops.import_scene.zym(filepath=model), {"FINISHED"})
        meshes = [o for o in bpy.data.objects if o.type == "MESH"]
        self.assertEqual(len(meshes), 1)
        points = sorted(tuple(round(c, 4) for c in meshes[0].matrix_world @ v.co) for v in meshes[0].data.vertices)
        corners = sorted({(100 + 10 * x, 200 + 10 * y, 10 * z) for x, y, z in CUBE_CORNERS})
        self.assertEqual(sorted(set(points)), corners)
        self.assertEqual(sum(len(p.vertices) - 2 for p in meshes[0].data.polygons), 12)
        empties = {o.name: tuple(round(c, 4) for c in o.matrix_world.translation)
                   for o in bpy.data.objects if o.type == "EMPTY"}
        self.assertEqual(empties.get("connector"), (1, 2, 3))
        self.assertEqual(empties.get("vtol"), (-4, 5, 6))

    @unittest.skipUnless(os.path.isfile(os.path.join(BIN_DIR, "zympage")), "zympage is not built in " + BIN_DIR)
    def test_page_is_kept_in_the_blend_file(self):
        # The page zymconvert writes as PNG lives in a temporary folder
        # that is gone after the import: the image must be packed.
        bmp = os.path.join(self.folder, "wall.bmp")
        write_bmp(bmp, 64, 32)
        obj = mesh_object("Flap", [(0, 0, 0), (10, 0, 0), (0, 10, 0)], [(0, 1, 2)])
        obj.data.uv_layers.new()
        obj.data.materials.append(textured_material("Wall", bpy.data.images.load(bmp)))
        model = os.path.join(self.folder, "flap.zym")
        self.assertEqual(Export(filepath=model).result, {"FINISHED"})
        subprocess.run([os.path.join(BIN_DIR, "zympage"), bmp, os.path.join(self.folder, "wall.pcx")],
                       check=True, stdout=subprocess.DEVNULL)
        fresh_scene()
        self.assertEqual(bpy.ops.import_scene.zym(filepath=model), {"FINISHED"})
        images = [i for i in bpy.data.images if i.source == "FILE"]
        self.assertEqual(len(images), 1)
        self.assertIsNotNone(images[0].packed_file)
        self.assertEqual(tuple(images[0].size), (64, 32))

    def test_bad_model_is_an_error(self):
        model = os.path.join(self.folder, "bad.zym")
        with open(model, "w") as f:
            f.write("ZYM 2\nTYPE 200\nLEVELS\n")
        with self.assertRaises(RuntimeError) as raised:
            bpy.ops.import_scene.zym(filepath=model)
        self.assertIn("zymconvert could not convert " + model, str(raised.exception))
        self.assertEqual(len(bpy.data.objects), 0)
