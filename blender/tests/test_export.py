"""Tests of the add-on's export: each case builds a small scene, exports it
through the operator and compares the files with text worked out by hand."""
import math
import os
import struct

import bmesh
import bpy

from harness import *  # noqa: F401,F403


class ZymExportTest(ExportCase):
    def test_textured_cube(self):
        # A 64 x 32 bitmap: u 0..1 is texels 0..64, v 1..0 is rows 0..32.
        # The Mapping node of the second case shows the image's upper left
        # quarter (u' = u / 2, v' = v / 2 + 1 / 2), so texels 0..32, rows 0..16.
        cases = [
            ("plain", None, True, "200", "0 0 64 0 64 32 0 32"),
            ("mapped, backfaces shown", {"scale": (0.5, 0.5, 1), "location": (0, 0.5, 0)}, False,
             "2200", "0 0 32 0 32 16 0 16"),
        ]
        bmp = os.path.join(self.folder, "wall.bmp")
        write_bmp(bmp, 64, 32)
        for label, mapping, culling, flags, texels in cases:
            with self.subTest(label):
                fresh_scene()
                image = bpy.data.images.load(bmp)
                cube = mesh_object("Box", [tuple(64 * c for c in p) for p in CUBE_CORNERS], CUBE_SIDES)
                uv = cube.data.uv_layers.new(name="UVMap")
                for poly in cube.data.polygons:
                    for corner, loop in zip([(0, 0), (1, 0), (1, 1), (0, 1)], poly.loop_indices):
                        uv.data[loop].uv = corner
                cube.data.materials.append(textured_material("Wall", image, mapping, culling))
                self.export()
                # Corners in reverse: (0, 1), (1, 1), (1, 0), (0, 0) of each side.
                expected = ("ZYM 2\nTYPE 200\nTEXTURE 0 wall.pcx 256 256\nLEVELS 1\nLEVEL 1\nPOINTS 8\n"
                            "\t0 0 0\n\t0 0 64\n\t64 0 64\n\t64 0 0\n\t0 64 0\n\t64 64 0\n\t64 64 64\n\t0 64 64\n"
                            "POLYGONS 6\n"
                            + "".join("\t%s 4 %s %s\n" % (flags, p, texels) for p in CUBE_POLYGONS))
                self.assertEqual(read(self.out), expected)

    def test_png_cube_on_a_page(self):
        # Pages Auto (the default: an image is not a .bmp) or On: the cube's sides show paint.png (64 x 32), its top
        # (side 1) lid.png (16 x 16). The page packs the taller paint.png
        # at (0, 0) and lid.png at (64, 0): 80 x 32 texels, OUT.pcx and
        # OUT.bmp beside the model. A side's corners in reverse, (0, 1),
        # (1, 1), (1, 0), (0, 0), land at x + w u, y + h (1 - v) of its image.
        images = []
        for name, width, height in [("paint", 64, 32), ("lid", 16, 16)]:
            made = bpy.data.images.new(name, width, height)
            made.filepath_raw = os.path.join(self.folder, name + ".png")
            made.file_format = "PNG"
            made.save()
            images.append(bpy.data.images.load(made.filepath_raw))
        cube = mesh_object("Box", [tuple(64 * c for c in p) for p in CUBE_CORNERS], CUBE_SIDES)
        uv = cube.data.uv_layers.new(name="UVMap")
        for poly in cube.data.polygons:
            for corner, loop in zip([(0, 0), (1, 0), (1, 1), (0, 1)], poly.loop_indices):
                uv.data[loop].uv = corner
        cube.data.materials.append(textured_material("Paint", images[0]))
        cube.data.materials.append(textured_material("Lid", images[1]))
        cube.data.polygons[1].material_index = 1
        for pages in ("AUTO", "ON"):
            with self.subTest(pages=pages):
                self.check_png_cube_page(pages)

    def check_png_cube_page(self, pages):
        run = self.export(pages=pages)
        texels = ["64 0 80 0 80 16 64 16" if i == 1 else "0 0 64 0 64 32 0 32" for i in range(6)]
        expected = ("ZYM 2\nTYPE 200\nTEXTURE 0 out.pcx 256 256\nLEVELS 1\nLEVEL 1\nPOINTS 8\n"
                    "\t0 0 0\n\t0 0 64\n\t64 0 64\n\t64 0 0\n\t0 64 0\n\t64 64 0\n\t64 64 64\n\t0 64 64\n"
                    "POLYGONS 6\n" + "".join("\t200 4 %s %s\n" % pt for pt in zip(CUBE_POLYGONS, texels)))
        self.assertEqual(read(self.out), expected)
        self.assertEqual(sorted(os.listdir(self.folder)), ["lid.png", "out.bmp", "out.pcx", "out.zym", "paint.png"])
        with open(os.path.join(self.folder, "out.bmp"), "rb") as f:
            head = f.read(26)
        self.assertEqual((head[:2],) + struct.unpack("<ii", head[18:26]), (b"BM", 80, 32))
        self.assertIn("Info: Pages: %s and %s, 80 x 32 texels:"
                      % (os.path.join(self.folder, "out.pcx"), os.path.join(self.folder, "out.bmp")), run.printed)

    def test_two_material_slots(self):
        # The first triangle shows the 64 x 32 bitmap, the second has a
        # material without texture: a multi material with an empty slot,
        # whose polygon is written plain.
        bmp = os.path.join(self.folder, "wall.bmp")
        write_bmp(bmp, 64, 32)
        obj = mesh_object("Hull", [(0, 0, 0), (64, 0, 0), (0, 64, 0), (0, 0, 64)], [(0, 1, 2), (0, 2, 3)])
        uv = obj.data.uv_layers.new()
        for loop, corner in zip(obj.data.polygons[0].loop_indices, [(0, 0), (1, 0), (0, 1)]):
            uv.data[loop].uv = corner
        obj.data.materials.append(textured_material("Wall", bpy.data.images.load(bmp)))
        obj.data.materials.append(bpy.data.materials.new("Paint"))
        obj.data.polygons[1].material_index = 1
        self.export()
        self.assertEqual(read(self.out), "ZYM 2\nTYPE 200\nTEXTURE 0 wall.pcx 256 256\nLEVELS 1\nLEVEL 1\n"
                                         "POINTS 4\n\t0 0 0\n\t64 0 0\n\t0 0 64\n\t0 64 0\n"
                                         "POLYGONS 2\n\t200 3 2 1 0 0 0 64 32 0 32\n\t0 3 3 2 0\n")

    def test_edit_mode(self):
        # A corner moved in Edit Mode, not yet in the mesh: the export
        # takes the move and the texture coordinates, and leaves the object
        # in Edit Mode.
        bmp = os.path.join(self.folder, "wall.bmp")
        write_bmp(bmp, 64, 32)
        obj = mesh_object("Flap", [(0, 0, 0), (10, 0, 0), (0, 10, 0)], [(0, 1, 2)])
        uv = obj.data.uv_layers.new()
        for loop, corner in zip(obj.data.polygons[0].loop_indices, [(0, 0), (1, 0), (0, 1)]):
            uv.data[loop].uv = corner
        obj.data.materials.append(textured_material("Wall", bpy.data.images.load(bmp)))
        bpy.context.view_layer.objects.active = obj
        bpy.ops.object.mode_set(mode="EDIT")
        edit = bmesh.from_edit_mesh(obj.data)
        edit.verts.ensure_lookup_table()
        edit.verts[1].co.x = 20
        bmesh.update_edit_mesh(obj.data)
        self.export()
        self.assertEqual(obj.mode, "EDIT")
        bpy.ops.object.mode_set(mode="OBJECT")
        self.assertEqual(read(self.out), "ZYM 2\nTYPE 200\nTEXTURE 0 wall.pcx 256 256\nLEVELS 1\nLEVEL 1\n"
                                         "POINTS 3\n\t0 0 0\n\t20 0 0\n\t0 0 10\n"
                                         "POLYGONS 1\n\t200 3 2 1 0 0 0 64 32 0 32\n")

    def test_connectors_and_parent(self):
        # The cube at (100, 200, 0), scale 2; vtol is the cube's child at
        # (-104, -194.5, 6) from it: (-4, 5.5, 6) in the world, (-8, 11, 12)
        # scaled. Connectors are written in the scene's own axes, cut toward zero.
        cube = mesh_object("Cube", [tuple(10 * c for c in p) for p in CUBE_CORNERS], CUBE_SIDES, (100, 200, 0))
        empty("connector", (1, 2, 3))
        empty("vtol", (-104, -194.5, 6), parent=cube)
        self.export(size_mode="SCALE", scale=2.0)
        expected = ("ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\nLEVELS 1\nLEVEL 1\nPOINTS 8\n"
                    "\t200 0 400\n\t200 0 420\n\t220 0 420\n\t220 0 400\n"
                    "\t200 20 400\n\t220 20 400\n\t220 20 420\n\t200 20 420\n"
                    "POLYGONS 6\n" + "".join("\t0 4 %s\n" % p for p in CUBE_POLYGONS)
                    + "CONNECTORS 2\n\t2 4 6\n\t-8 11 12\n")
        self.assertEqual(read(self.out), expected)
        self.assertFalse(os.path.exists(os.path.join(self.folder, "out.ani")))

    def test_turned_child(self):
        # Pivot stands at (1, 2, 3) turned a quarter about Z; its child
        # Blade is turned a quarter about X and twice the size. Blade's
        # (10, 0, 0) becomes (20, 0, 0), stays under X, goes to (0, 20, 0)
        # under Z: (1, 22, 3) in the world. (0, 5, 0): (0, 10, 0), (0, 0, 10)
        # under X, the same under Z: (1, 2, 13).
        pivot = empty("Pivot", (1, 2, 3))
        pivot.rotation_euler = (0, 0, math.pi / 2)
        blade = mesh_object("Blade", [(0, 0, 0), (10, 0, 0), (0, 5, 0)], [(0, 1, 2)])
        blade.parent = pivot
        blade.rotation_euler = (math.pi / 2, 0, 0)
        blade.scale = (2, 2, 2)
        self.export()
        self.assertEqual(read(self.out), "ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\nLEVELS 1\nLEVEL 1\n"
                                         "POINTS 3\n\t1 3 2\n\t1 3 22\n\t1 13 2\nPOLYGONS 1\n\t0 3 2 1 0\n")

    def test_animation(self):
        # Frames 1 to 3 at 24 a second: a move of 10 along x per frame, up 5
        # and twice the size at the last; the first frame is time 0.
        scene = bpy.context.scene
        scene.frame_start, scene.frame_end = 1, 3
        tri = mesh_object("Flap", [(0, 0, 0), (10, 0, 0), (0, 10, 0)], [(0, 1, 2)])
        tri["ANIM_TYPE"] = "ANIM_TRANSFORM"
        for frame, location, scale in [(1, (0, 0, 0), 1), (2, (10, 0, 0), 1), (3, (20, 0, 5), 2)]:
            tri.location = location
            tri.scale = (scale, scale, scale)
            tri.keyframe_insert("location", frame=frame)
            tri.keyframe_insert("scale", frame=frame)
        scene.frame_set(2)  # the export does not depend on the frame shown
        self.export()
        self.assertEqual(read(self.out), "ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\nLEVELS 1\nLEVEL 1\n"
                                         "POINTS 3\n\t0 0 0\n\t10 0 0\n\t0 0 10\nPOLYGONS 1\n\t0 3 2 1 0\n")
        head = ("/* header format: anim3d [filename] [frames][framerate] [num objects]            */\n"
                "/* anim line: [frame] [x] [y] [z] [xrot] [yrot] [zrot][xscale] [yscale] [zscale] */\n")
        line = "\t\t%3d\t" + " ".join(["%7d"] * 9) + "\n"
        self.assertEqual(read(os.path.join(self.folder, "out.ani")),
                         head + 'ANIM3DTRANS "out.zym" 3 24 1\n{\n\tANIMOBJECT 0 "Flap"\n\t{\n'
                         + line % (0, 0, 0, 0, 0, 0, 0, 1000, 1000, 1000)
                         + line % (1, 10000, 0, 0, 0, 0, 0, 1000, 1000, 1000)
                         + line % (2, 20000, 0, 5000, 0, 0, 0, 2000, 2000, 2000)
                         + "\t}\n}\n")

    def test_ngon_hidden_face_and_modifier(self):
        # A convex pentagon is a fan of three triangles from its first
        # corner; the exporter joins the first two across their invisible
        # edge into a quad and keeps the third. The hidden square gives
        # nothing. --fit 80 doubles the pentagon's extent of 40. With Apply
        # Modifiers off the Subdivision modifier is not applied, and said so.
        verts = [(0, 0, 0), (20, 0, 0), (30, 10, 0), (10, 20, 0), (-10, 10, 0),
                 (0, 5, 10), (10, 5, 10), (10, 5, 20), (0, 5, 20)]
        obj = mesh_object("Lid", verts, [(0, 1, 2, 3, 4), (5, 6, 7, 8)])
        obj.data.polygons[1].hide = True
        obj.modifiers.new("Smooth", "SUBSURF")
        run = self.export(size_mode="FIT", fit=80.0, apply_modifiers=False)
        self.assertEqual(read(self.out), "ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\nLEVELS 1\nLEVEL 1\n"
                                         "POINTS 5\n\t0 0 0\n\t40 0 0\n\t60 0 20\n\t20 0 40\n\t-20 0 20\n"
                                         "POLYGONS 2\n\t0 4 3 2 1 0\n\t0 3 4 3 0\n")
        self.assertIn("Warning: Object Lid: its modifiers (Smooth) are not applied, as Apply Modifiers is off",
                      run.printed)
        # zymexport's own message, in the dialog's words.
        self.assertIn("Info: Fit to Units 80: the largest extent 40 scaled by 2", run.printed)

    def test_outliner_order_and_selection(self):
        # The outliner sorts names without regard to case and numbers by
        # value: tri9 comes before Tri10, made first. Selection only leaves
        # Tri10 out.
        ten = mesh_object("Tri10", [(0, 0, 0), (4, 0, 0), (0, 4, 0)], [(0, 1, 2)])
        nine = mesh_object("tri9", [(0, 0, 0), (8, 0, 0), (0, 0, 8)], [(0, 1, 2)])
        cases = [(False, "POINTS 6\n\t0 0 0\n\t8 0 0\n\t0 8 0\n\t0 0 0\n\t4 0 0\n\t0 0 4\n"
                         "POLYGONS 2\n\t0 3 2 1 0\n\t0 3 5 4 3\n"),
                 (True, "POINTS 3\n\t0 0 0\n\t8 0 0\n\t0 8 0\nPOLYGONS 1\n\t0 3 2 1 0\n")]
        ten.select_set(False)
        nine.select_set(True)
        for selection, level in cases:
            with self.subTest(selection=selection):
                self.export(use_selection=selection)
                self.assertEqual(read(self.out),
                                 "ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\nLEVELS 1\nLEVEL 1\n" + level)

    def test_zymexport_found_on_path(self):
        # With no path in the preferences, zymexport is looked for on PATH.
        mesh_object("Flap", [(0, 0, 0), (10, 0, 0), (0, 10, 0)], [(0, 1, 2)])
        PREFS.zymexport_path = ""
        saved = os.environ["PATH"]
        try:
            for path, error in [(BIN_DIR + os.pathsep + saved, None),
                                (self.folder, "zymexport is not found on PATH")]:
                with self.subTest(path=path):
                    os.environ["PATH"] = path
                    run = Export(filepath=self.out)
                    if error:
                        self.assertIn(error, run.error or "")
                    else:
                        self.assertEqual(run.result, {"FINISHED"}, run.printed)
        finally:
            os.environ["PATH"] = saved

    def test_refusals_leave_the_old_files(self):
        # Refused by zymexport or by the add-on itself before zymexport
        # runs: the error's first line is the reason, naming the object and
        # the dialog's fields, and no framing line of zymexport's is shown.
        def grid():
            # 20 x 15 points: more than a level's 256.
            verts = [(0.04 * i, 0.04 * j, 0) for j in range(15) for i in range(20)]
            faces = [(j * 20 + i, j * 20 + i + 1, (j + 1) * 20 + i + 1, (j + 1) * 20 + i)
                     for j in range(14) for i in range(19)]
            mesh_object("Grid", verts, faces)

        def triangle():
            mesh_object("Rotor", [(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 1, 2)])

        def moving():
            bpy.context.scene.frame_end = 3
            obj = mesh_object("Rotor", [(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 1, 2)])
            obj.keyframe_insert("location", frame=1)
            obj.location = (5, 0, 0)
            obj.keyframe_insert("location", frame=3)

        def missing_image():
            obj = mesh_object("Hull", [(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 1, 2)])
            obj.data.uv_layers.new()
            image = bpy.data.images.new("paint", 4, 4)
            image.source = "FILE"
            image.filepath = os.path.join(self.folder, "gone.png")
            obj.data.materials.append(textured_material("Paint", image))

        def collapsing():
            # At Scale 1 both triangles fall onto fewer points; at 2.5 the
            # second, (3, 0, 0) (3.4, 0, 0) (3, 3, 0), keeps x 7 and 8 apart.
            mesh_object("Fin", [(0, 0, 0), (0.5, 0, 0), (0, 0.5, 0), (3, 0, 0), (3.4, 0, 0), (3, 3, 0)],
                        [(0, 1, 2), (3, 4, 5)])

        def no_zymexport():
            triangle()
            PREFS.zymexport_path = os.path.join(self.folder, "nowhere", "zymexport")

        cases = [
            (grid, {}, "A level of the model would have more than its 256 points (Grid: 300 points): "
                       "use fewer points, or export the parts as models of their own (Batch)"),
            (triangle, {"animation": "TRANSFORM"},
             "Animation is Transform, but nothing exported moves over the frame range: "
             "set Animation to Auto or None"),
            (moving, {"animation": "FRAMES"},
             "Something exported moves over the frame range, but Animation asks for a still model or frames: "
             "set Animation to Auto or Transform"),
            (missing_image, {}, "Object Hull, material Paint: the image file %s is not found"
             % os.path.join(self.folder, "gone.png")),
            (collapsing, {"scale": 1.0}, "Every polygon of the export would lose its area to the cut toward whole "
                                         "model units, so the model would show nothing: raise Scale to 2.5"),
            (no_zymexport, {}, "zymexport is not found at " + os.path.join(self.folder, "nowhere", "zymexport")
             + " (set in the add-on's preferences)"),
        ]
        ani = os.path.join(self.folder, "out.ani")
        for build, options, reason in cases:
            with self.subTest(build.__name__, **options):
                fresh_scene()
                build()
                for path in (self.out, ani):
                    with open(path, "w") as f:
                        f.write("old " + os.path.basename(path) + "\n")
                run = Export(filepath=self.out, build_bsp=False, **options)
                self.assertIsNone(run.result)
                self.assertIsNotNone(run.error, run.printed)
                self.assertEqual(run.error.splitlines()[0], "Error: " + reason)
                self.assertNotIn("DoExport", run.error)
                self.assertEqual(read(self.out), "old out.zym\n")
                self.assertEqual(read(ani), "old out.ani\n")
                self.assertEqual([n for n in os.listdir(self.folder) if ".tmp" in n], [])
                PREFS.zymexport_path = os.path.join(BIN_DIR, "zymexport")
