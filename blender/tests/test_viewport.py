"""Tests of the export as an artist meets it: what the viewport shows is
what the model holds (modifiers, shape keys, curves, collection
instances), what is left out is named, Animation, connectors as artists
name them, Pages, the BSP build, Batch and the dialog's defaults.

Points are worked out by hand from the exporter's rules: world (x, y, z)
times the scale, written as (x, z, y), cut toward zero.
"""
import math
import os
import subprocess

import bpy

from harness import *  # noqa: F401,F403

HEAD = "ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\nLEVELS 1\nLEVEL 1\n"
TRIANGLE = [(0, 0, 0), (10, 0, 0), (0, 10, 0)]


def written_points(text):
    """The points of a one-level model text, as tuples."""
    lines = text.splitlines()
    start = lines.index([l for l in lines if l.startswith("POINTS ")][0])
    count = int(lines[start].split()[1])
    return [tuple(int(n) for n in l.split()) for l in lines[start + 1:start + 1 + count]]


def polygon_count(text):
    return int([l for l in text.splitlines() if l.startswith("POLYGONS ")][0].split()[1])


def cylinder(name, centre, radius, depth, sides):
    """A closed cylinder along Y (a wheel or a barrel): two rings of
    sides points, side quads and two n-gon caps."""
    cx, cy, cz = centre
    ring = [(cx + radius * math.cos(2 * math.pi * k / sides), cz + radius * math.sin(2 * math.pi * k / sides))
            for k in range(sides)]
    verts = [(x, cy - depth / 2, z) for x, z in ring] + [(x, cy + depth / 2, z) for x, z in ring]
    faces = [(k, (k + 1) % sides, sides + (k + 1) % sides, sides + k) for k in range(sides)]
    faces.append(tuple(reversed(range(sides))))
    faces.append(tuple(range(sides, 2 * sides)))
    return mesh_object(name, verts, faces)


def box(name, low, high):
    verts = [tuple(low[i] if c == 0 else high[i] for i, c in enumerate(p)) for p in CUBE_CORNERS]
    return mesh_object(name, verts, CUBE_SIDES)


class ViewportTest(ExportCase):
    def test_default_dialog(self):
        # Scale 100 by default: a triangle of 0.1 m sides is 10 model units.
        mesh_object("Flap", [(0, 0, 0), (0.1, 0, 0), (0, 0.1, 0)], [(0, 1, 2)])
        run = Export(filepath=self.out, build_bsp=False)
        self.assertEqual(run.result, {"FINISHED"}, run.printed)
        self.assertEqual(read(self.out), HEAD + "POINTS 3\n\t0 0 0\n\t10 0 0\n\t0 0 10\nPOLYGONS 1\n\t0 3 2 1 0\n")

    def test_what_the_viewport_shows(self):
        def mirror():
            # A Mirror modifier across X: the triangle and its mirror image.
            obj = mesh_object("Fin", [(2, 0, 0), (10, 0, 0), (2, 10, 0)], [(0, 1, 2)])
            obj.modifiers.new("Mirror", "MIRROR")

        def shape_key():
            # The Up key at full value lifts the third corner 5 along z.
            obj = mesh_object("Flap", TRIANGLE, [(0, 1, 2)])
            obj.shape_key_add(name="Basis")
            up = obj.shape_key_add(name="Up")
            up.data[2].co = (0, 10, 5)
            up.value = 1.0

        def curve():
            # A filled square of a poly curve: its mesh form.
            data = bpy.data.curves.new("Plate", "CURVE")
            data.dimensions = "2D"
            data.fill_mode = "BOTH"
            spline = data.splines.new("POLY")
            spline.points.add(3)
            for point, (x, y) in zip(spline.points, [(0, 0), (10, 0), (10, 10), (0, 10)]):
                point.co = (x, y, 0, 1)
            spline.use_cyclic_u = True
            obj = bpy.data.objects.new("Plate", data)
            bpy.context.scene.collection.objects.link(obj)

        def instances():
            # Collection Part (left out of the view layer) holds the
            # triangle; empties A and B show it at (100, 0, 0) and (0, 200, 0).
            part = bpy.data.collections.new("Part")
            bpy.context.scene.collection.children.link(part)
            tri = mesh_object("Tri", TRIANGLE, [(0, 1, 2)])
            bpy.context.scene.collection.objects.unlink(tri)
            part.objects.link(tri)
            bpy.context.view_layer.layer_collection.children["Part"].exclude = True
            for name, place in [("A", (100, 0, 0)), ("B", (0, 200, 0))]:
                e = empty(name, place)
                e.instance_type = "COLLECTION"
                e.instance_collection = part

        cases = [
            (mirror, {(2, 0, 0), (10, 0, 0), (2, 0, 10), (-2, 0, 0), (-10, 0, 0), (-2, 0, 10)}, 2),
            (shape_key, [(0, 0, 0), (10, 0, 0), (0, 5, 10)], 1),
            (curve, {(0, 0, 0), (10, 0, 0), (10, 0, 10), (0, 0, 10)}, None),
            (instances, [(100, 0, 0), (110, 0, 0), (100, 0, 10), (0, 0, 200), (10, 0, 200), (0, 0, 210)], 2),
        ]
        for build, points, polygons in cases:
            with self.subTest(build.__name__):
                fresh_scene()
                for c in list(bpy.data.collections):
                    bpy.data.collections.remove(c)
                build()
                self.export()
                text = read(self.out)
                got = written_points(text)
                self.assertEqual(set(got) if isinstance(points, set) else got, points)
                self.assertEqual(len(got), len(points))  # each point once: nothing exported twice
                if polygons is None:
                    self.assertGreater(polygon_count(text), 0)
                else:
                    self.assertEqual(polygon_count(text), polygons)

    def test_left_out_named_in_one_line(self):
        # A light, a camera and a hidden mesh are named with their reasons,
        # in outliner order, in one warning; the triangle is exported.
        mesh_object("Flap", TRIANGLE, [(0, 1, 2)])
        hidden = mesh_object("Hidden", TRIANGLE, [(0, 1, 2)], location=(50, 0, 0))
        hidden.hide_set(True)
        for name, data in [("Lamp", bpy.data.lights.new("Lamp", "POINT")), ("Camera", bpy.data.cameras.new("Camera"))]:
            bpy.context.scene.collection.objects.link(bpy.data.objects.new(name, data))
        run = self.export()
        self.assertIn("Warning: Not exported: Camera (a camera), Hidden (hidden), Lamp (a light)\n", run.printed)
        self.assertEqual(read(self.out), HEAD + "POINTS 3\n\t0 0 0\n\t10 0 0\n\t0 0 10\nPOLYGONS 1\n\t0 3 2 1 0\n")

    def test_near_the_limits(self):
        # A grid of 16 x 15 points is 240 of a level's 256 (90% or more):
        # written, with a warning that counts them.
        verts = [(4 * i, 4 * j, 0) for j in range(15) for i in range(16)]
        faces = [(j * 16 + i, j * 16 + i + 1, (j + 1) * 16 + i + 1, (j + 1) * 16 + i)
                 for j in range(14) for i in range(15)]
        mesh_object("Grid", verts, faces)
        run = self.export()
        self.assertIn("Warning: level 1 would have 240 of its 256 points", run.printed)
        self.assertEqual(polygon_count(read(self.out)), 210)

    def test_animation_auto(self):
        # Frames 1 to 3. Only a light or a plain empty moving: a still
        # model, said in a note. The mesh moving (10 along x a frame): a
        # transform animation with the mesh's frame lines.
        head = ("/* header format: anim3d [filename] [frames][framerate] [num objects]            */\n"
                "/* anim line: [frame] [x] [y] [z] [xrot] [yrot] [zrot][xscale] [yscale] [zscale] */\n")
        line = "\t\t%3d\t" + " ".join(["%7d"] * 9) + "\n"

        def keyed(obj):
            for frame, x in [(1, 0), (2, 10), (3, 20)]:
                obj.location = (x, 0, 0)
                obj.keyframe_insert("location", frame=frame)

        def light():
            lamp = bpy.data.objects.new("Lamp", bpy.data.lights.new("Lamp", "POINT"))
            bpy.context.scene.collection.objects.link(lamp)
            keyed(lamp)

        cases = [
            ("light", light, "Info: Animation Auto: only Lamp moves, which is not exported; the model is still"),
            ("empty", lambda: keyed(empty("Pivot", (0, 0, 0))),
             "Info: Animation Auto: only Pivot moves, which is not exported; the model is still"),
            ("mesh", lambda: keyed(bpy.data.objects["Flap"]),
             "Info: Animation Auto: Flap moves over the frame range, so the model is a transform animation (out.ani)"),
        ]
        for label, build, note in cases:
            with self.subTest(label):
                scene = fresh_scene()
                scene.frame_start, scene.frame_end = 1, 3
                mesh_object("Flap", TRIANGLE, [(0, 1, 2)])
                build()
                run = self.export()
                self.assertIn(note, run.printed)
                ani = os.path.join(self.folder, "out.ani")
                if label != "mesh":
                    self.assertEqual(read(self.out), HEAD + "POINTS 3\n\t0 0 0\n\t10 0 0\n\t0 0 10\n"
                                                            "POLYGONS 1\n\t0 3 2 1 0\n")
                    self.assertFalse(os.path.exists(ani))
                    continue
                self.assertEqual(read(ani), head + 'ANIM3DTRANS "out.zym" 3 24 1\n{\n\tANIMOBJECT 0 "Flap"\n\t{\n'
                                 + line % (0, 0, 0, 0, 0, 0, 0, 1000, 1000, 1000)
                                 + line % (1, 10000, 0, 0, 0, 0, 0, 1000, 1000, 1000)
                                 + line % (2, 20000, 0, 0, 0, 0, 0, 1000, 1000, 1000)
                                 + "\t}\n}\n")
                os.remove(ani)

    def test_connector_names(self):
        # Blender's duplicate suffix and any letter case name the slot;
        # two empties wanting one slot: the one of the exact name is kept
        # (else the first in outliner order), and a warning names both.
        cases = [
            ([("connector.001", (1, 2, 3)), ("VTOL", (4, 5, 6))], "CONNECTORS 2\n\t1 2 3\n\t4 5 6\n", None),
            ([("Connector", (1, 1, 1)), ("connector.001", (2, 2, 2))], "CONNECTORS 1\n\t1 1 1\n",
             "Warning: Empties Connector, connector.001 all name the connector slot; "
             "Connector is kept and connector.001 left out"),
            ([("Left_Propulsion.002", (-5, 0, 0)), ("left propulsion.001", (7, 0, 0))],
             "CONNECTORS 3\n\t0 0 0\n\t0 0 0\n\t7 0 0\n",
             "Warning: Empties left propulsion.001, Left_Propulsion.002 all name the left propulsion slot; "
             "left propulsion.001 is kept and Left_Propulsion.002 left out"),
        ]
        for empties, section, warning in cases:
            with self.subTest(empties[0][0]):
                fresh_scene()
                mesh_object("Flap", TRIANGLE, [(0, 1, 2)])
                for name, place in empties:
                    empty(name, place)
                run = self.export()
                self.assertEqual(read(self.out), HEAD + "POINTS 3\n\t0 0 0\n\t10 0 0\n\t0 0 10\n"
                                                        "POLYGONS 1\n\t0 3 2 1 0\n" + section)
                if warning:
                    self.assertIn(warning, run.printed)
                else:
                    self.assertNotIn("Empties", run.printed)

    def test_pages_setting(self):
        # A PNG texture: Auto makes the page, Off exports untextured with a
        # warning. On with no image shows no page, with a note; an image
        # packed into the .blend file, or made in Blender and never saved,
        # goes on the page from a copy, and stays as it was.
        def png(name, packed=False):
            path = os.path.join(self.folder, name + ".png")
            made = bpy.data.images.new(name, 8, 4)
            made.filepath_raw = path
            made.file_format = "PNG"
            made.save()
            image = bpy.data.images.load(path)
            if packed:
                image.pack()
                os.remove(path)
            return image

        def textured(image):
            obj = mesh_object("Hull", TRIANGLE, [(0, 1, 2)])
            uv = obj.data.uv_layers.new()
            for loop, corner in zip(obj.data.polygons[0].loop_indices, [(0, 0), (1, 0), (0, 1)]):
                uv.data[loop].uv = corner
            obj.data.materials.append(textured_material("Paint", image))

        # The page of one 8 x 4 image holds it at (0, 0): corners in
        # reverse, (0, 1) (1, 0) (0, 0), are texels (0, 0) (8, 4) (0, 4).
        page_model = ("ZYM 2\nTYPE 200\nTEXTURE 0 out.pcx 256 256\nLEVELS 1\nLEVEL 1\nPOINTS 3\n"
                      "\t0 0 0\n\t10 0 0\n\t0 0 10\nPOLYGONS 1\n\t200 3 2 1 0 0 0 8 4 0 4\n")
        plain = HEAD + "POINTS 3\n\t0 0 0\n\t10 0 0\n\t0 0 10\nPOLYGONS 1\n\t0 3 2 1 0\n"
        cases = [
            ("png auto", lambda: textured(png("paint")), "AUTO", page_model, None),
            ("png off", lambda: textured(png("paint")), "OFF", plain,
             "Warning: Object Hull, material Paint: the image paint.png is not a .bmp file on disk, and Pages is "
             "Off; exported untextured (set Pages to Auto to put it on a page)"),
            ("packed auto", lambda: textured(png("paint", packed=True)), "AUTO", page_model, None),
            ("made in Blender", lambda: textured(bpy.data.images.new("paint", 8, 4)), "AUTO", page_model, None),
            ("untextured on", lambda: mesh_object("Hull", TRIANGLE, [(0, 1, 2)]), "ON", plain,
             "Info: Pages is On, but no material shows an image: exported without a page"),
        ]
        for label, build, pages, model, said in cases:
            with self.subTest(label):
                fresh_scene()
                for name in os.listdir(self.folder):
                    os.remove(os.path.join(self.folder, name))
                build()
                run = self.export(pages=pages)
                self.assertEqual(read(self.out), model)
                self.assertEqual(os.path.exists(os.path.join(self.folder, "out.pcx")), model == page_model)
                if said:
                    self.assertIn(said, run.printed)
                images = {i.name: (i.source, i.packed_file is not None) for i in bpy.data.images}
                if label == "made in Blender":
                    self.assertEqual(images["paint"], ("GENERATED", False))
                if label == "packed auto":
                    self.assertEqual(images["paint.png"], ("FILE", True))

    def test_build_bsp(self):
        # Build BSP (the default) leaves the model Cleaver builds from the
        # export, and no backup or scratch folder beside it.
        box("Body", (0, 0, 0), (0.4, 0.2, 0.1))
        box("Turret", (0.1, 0.05, 0.1), (0.3, 0.15, 0.2))
        plain = os.path.join(self.folder, "plain.zym")
        self.assertEqual(Export(filepath=plain, build_bsp=False).result, {"FINISHED"})
        reference = os.path.join(self.folder, "ref")
        os.mkdir(reference)
        subprocess.run([os.path.join(BIN_DIR, "cleaver"), plain, "-q", "-o" + reference], check=True,
                       stdout=subprocess.DEVNULL)
        run = Export(filepath=self.out)
        self.assertEqual(run.result, {"FINISHED"}, run.printed)
        self.assertIn("\nBSP ", read(self.out))
        self.assertEqual(read(self.out), read(os.path.join(reference, "plain.zym")))
        self.assertEqual(sorted(os.listdir(self.folder)), ["out.zym", "plain.zym", "ref"])

    def test_vehicle_too_big_for_the_bsp_build(self):
        # Body, turret, an 8-sided barrel and four 12-sided wheels: 128
        # points and 114 polygons (each n-gon cap a fan of quads), within
        # the format's limits; the BSP build's cuts (the planes of the
        # steered wheels cut the body and each other) need more than its 256
        # vertices. The model stays as exported, and the error says so
        # first, with the count and what to reduce.
        box("Body", (-2, -1, 0.5), (2, 1, 1.5))
        box("Turret", (-0.8, -0.6, 1.5), (0.8, 0.6, 2.2))
        barrel = cylinder("Barrel", (0, 0, 0), 0.15, 3.0, 8)
        barrel.rotation_euler = (0, 0, math.pi / 2)
        barrel.location = (1.2, 0, 1.85)
        # The wheels cut into the body's sides; the front ones are steered.
        for k, (x, y) in enumerate([(-1.4, -0.9), (1.4, -0.9), (-1.4, 0.9), (1.4, 0.9)]):
            wheel = cylinder("Wheel%d" % k, (0, 0, 0), 0.5, 0.3, 12)
            wheel.location = (x, y, 0.5)
            wheel.rotation_euler = (0, 0, 0.3 if x > 0 else 0)
        run = Export(filepath=self.out)
        self.assertIsNotNone(run.error, run.printed)
        text = read(self.out)
        self.assertEqual((len(written_points(text)), polygon_count(text)), (128, 114))
        self.assertNotIn("\nBSP ", text)
        first = run.error.splitlines()[0]
        self.assertRegex(first, r"^Error: out\.zym was written without a BSP tree: the BSP build needs more than "
                                r"its 256 vertices \(it needs (\d+)\): .*fewer sides on round parts")
        needed = int(first.split("(it needs ")[1].split(")")[0])
        self.assertGreater(needed, 256)
        self.assertEqual([n for n in os.listdir(self.folder) if n != "out.zym"], [])

    def test_batch(self):
        # One model for each top-level collection, named after it; the
        # refused one is reported with its reason and stops nothing.
        def collection(name):
            c = bpy.data.collections.new(name)
            bpy.context.scene.collection.children.link(c)
            return c

        def move(obj, to):
            bpy.context.scene.collection.objects.unlink(obj)
            to.objects.link(obj)

        for c in list(bpy.data.collections):
            bpy.data.collections.remove(c)
        hull, turret, broken = collection("Hull"), collection("Turret"), collection("Broken")
        move(mesh_object("HullMesh", TRIANGLE, [(0, 1, 2)]), hull)
        move(mesh_object("TurretMesh", [(0, 0, 0), (20, 0, 0), (0, 0, 20)], [(0, 1, 2)]), turret)
        move(mesh_object("Line", [(0, 0, 0), (1, 0, 0)], []), broken)
        run = Export(filepath=self.out, batch=True, scale=1.0, build_bsp=False)
        self.assertEqual(read(os.path.join(self.folder, "Hull.zym")),
                         HEAD + "POINTS 3\n\t0 0 0\n\t10 0 0\n\t0 0 10\nPOLYGONS 1\n\t0 3 2 1 0\n")
        self.assertEqual(read(os.path.join(self.folder, "Turret.zym")),
                         HEAD + "POINTS 3\n\t0 0 0\n\t20 0 0\n\t0 20 0\nPOLYGONS 1\n\t0 3 2 1 0\n")
        self.assertFalse(os.path.exists(os.path.join(self.folder, "Broken.zym")))
        self.assertFalse(os.path.exists(self.out))
        self.assertIn("Info: Batch: 2 of 3 models written: Hull.zym, Turret.zym", run.printed)
        self.assertEqual(run.error.splitlines()[0],
                         "Error: Broken.zym: Nothing to export: no object shows faces "
                         "(Not exported: Line (it has no faces))")
