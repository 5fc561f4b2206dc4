"""Tests of the add-on's compat module: each function gives the same result
on every Blender the tests run on, and uses no deprecated API."""
import os
import shutil
import tempfile
import unittest
import warnings

import bpy

from harness import *  # noqa: F401,F403
from io_scene_zym import compat


class CompatTest(unittest.TestCase):
    def setUp(self):
        fresh_scene()
        self.caught = warnings.catch_warnings(record=True)
        self.warned = self.caught.__enter__()
        warnings.simplefilter("always", DeprecationWarning)

    def tearDown(self):
        self.caught.__exit__(None, None, None)
        self.assertEqual([str(w.message) for w in self.warned if w.category is DeprecationWarning], [])

    def test_material_nodes(self):
        mat = bpy.data.materials.new("Wall")
        tree = compat.enable_material_nodes(mat)
        self.assertEqual(sorted(n.bl_idname for n in tree.nodes),
                         ["ShaderNodeBsdfPrincipled", "ShaderNodeOutputMaterial"])
        self.assertEqual(compat.material_node_tree(mat), tree)
        self.assertIsNone(compat.material_node_tree(None))

    def test_principled_input_by_either_name(self):
        tree = compat.enable_material_nodes(bpy.data.materials.new("Glow"))
        node = next(n for n in tree.nodes if n.type == "BSDF_PRINCIPLED")
        for name in ("Base Color", "Alpha"):
            self.assertEqual(compat.principled_input(node, name).name, name)
        for old, new in [("Emission", "Emission Color"), ("Specular", "Specular IOR Level")]:
            socket = compat.principled_input(node, old)
            self.assertIn(socket.name, (old, new))
            self.assertEqual(compat.principled_input(node, new), socket)
        self.assertIsNone(compat.principled_input(node, "No Such Input"))

    def test_grease_pencil_types(self):
        types = compat.grease_pencil_types()
        self.assertTrue(types)
        self.assertLessEqual(types, {"GPENCIL", "GREASEPENCIL"})
        known = bpy.types.Object.bl_rna.properties["type"].enum_items.keys()
        self.assertTrue(all(t in known for t in types))

    def test_fcurves_of_keyframes(self):
        obj = mesh_object("Box", CUBE_CORNERS, CUBE_SIDES)
        self.assertEqual(compat.action_fcurves(obj), [])
        obj.keyframe_insert("location", frame=1)
        obj.location = (2, 0, 0)
        obj.keyframe_insert("location", frame=3)
        curves = compat.action_fcurves(obj)
        self.assertEqual(sorted((c.data_path, c.array_index) for c in curves),
                         [("location", 0), ("location", 1), ("location", 2)])
        x = next(c for c in curves if c.array_index == 0)
        self.assertEqual([tuple(k.co) for k in x.keyframe_points], [(1, 0), (3, 2)])

    def test_fcurve_made_point_by_point(self):
        obj = mesh_object("Box", CUBE_CORNERS, CUBE_SIDES)
        curve = compat.ensure_fcurve(obj, "location", 2)
        curve.keyframe_points.insert(1, 0.0)
        curve.keyframe_points.insert(5, 4.0)
        self.assertEqual(compat.ensure_fcurve(obj, "location", 2), curve)
        self.assertEqual([(c.data_path, c.array_index) for c in compat.action_fcurves(obj)], [("location", 2)])
        bpy.context.scene.frame_set(5)
        self.assertAlmostEqual(obj.location.z, 4.0)
        bpy.context.scene.frame_set(1)
        self.assertAlmostEqual(obj.location.z, 0.0)

    def test_gltf_import_options(self):
        options = compat.gltf_import_options(import_pack_images=True, no_such_option=1)
        self.assertTrue(options["import_pack_images"])
        self.assertNotIn("no_such_option", options)
        known = bpy.ops.import_scene.gltf.get_rna_type().properties.keys()
        self.assertTrue(all(k in known for k in options))
        if "import_scene_as_collection" in known:
            self.assertFalse(options["import_scene_as_collection"])

    def test_blended_alpha(self):
        mat = bpy.data.materials.new("Glass")
        compat.set_blended_alpha(mat)
        if hasattr(mat, "surface_render_method"):
            self.assertEqual(mat.surface_render_method, "BLENDED")
        else:
            self.assertEqual(mat.blend_method, "BLEND")

    def test_image_copy_leaves_a_generated_image_as_it_is(self):
        folder = tempfile.mkdtemp(prefix="zymcompat-")
        try:
            image = bpy.data.images.new("painted", 4, 2)
            image.pixels[0:4] = (1.0, 0.0, 0.0, 1.0)
            path = os.path.join(folder, "painted.png")
            compat.save_image_copy(image, path)
            self.assertEqual((image.source, image.filepath_raw, image.packed_file), ("GENERATED", "", None))
            self.assertEqual(list(image.pixels[0:4]), [1.0, 0.0, 0.0, 1.0])
            written = bpy.data.images.load(path)
            self.assertEqual(tuple(written.size), (4, 2))
            self.assertEqual(written.file_format, "PNG")
            self.assertEqual([round(v, 3) for v in written.pixels[0:8]], [1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0])
        finally:
            shutil.rmtree(folder)
