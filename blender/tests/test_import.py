"""Tests of the add-on's import: small models written by hand, imported
through the operator, with the objects, points, faces, texture coordinates
and keys worked out by hand from the format; and the round trips, export
of an import and import of an export."""
import glob
import math
import os
import re
import shutil
import tempfile
import unittest

import bpy

from harness import *  # noqa: F401,F403

ZYMCONVERT = os.path.join(BIN_DIR, "zymconvert")
EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(HERE)), "examples")


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


def model_text(points, polygons, head="ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\n", tail=""):
    """A one-level model: points as written triples, polygons as lines."""
    return (head + "LEVELS 1\nLEVEL 1\nPOINTS %d\n" % len(points)
            + "".join("\t%d %d %d\n" % p for p in points)
            + "POLYGONS %d\n" % len(polygons) + "".join("\t%s\n" % p for p in polygons) + tail)


def faces_of(obj, ndigits=4):
    """Each face as its corners' world positions, in loop order."""
    mesh = obj.data
    return [tuple(tuple(round(c, ndigits) for c in obj.matrix_world @ mesh.vertices[v].co) for v in poly.vertices)
            for poly in mesh.polygons]


def uvs_of(obj, ndigits=4):
    layer = obj.data.uv_layers.active
    return [tuple(tuple(round(c, ndigits) for c in layer.data[l].uv) for l in poly.loop_indices)
            for poly in obj.data.polygons]


class ImportCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zymtest-")
        PREFS.zymconvert_path = ZYMCONVERT
        PREFS.zymexport_path = os.path.join(BIN_DIR, "zymexport")
        fresh_scene()

    def tearDown(self):
        shutil.rmtree(self.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def load(self, path, **options):
        self.assertEqual(bpy.ops.import_scene.zym(filepath=path, **options), {"FINISHED"})
        return {o.name: o for o in bpy.data.objects}

    def export(self, path, **options):
        options = dict(dict(scale=100.0, build_bsp=False), **options)
        run = Export(filepath=path, **options)
        self.assertIsNone(run.error, run.printed)
        self.assertEqual(run.result, {"FINISHED"})
        return run


class ZymImportTest(ImportCase):
    def test_quads_stay_quads_in_the_exporters_order(self):
        # Points are written (x, z, y): (100, 0, 0) is Blender's (1, 0, 0)
        # at the default Scale 0.01, (0, 0, 100) is (0, 1, 0), (0, 50, 0)
        # is (0, 0, 0.5). Each face is its polygon's corners reversed; the
        # points come in the order the reversed faces first use them, not
        # in the file's order.
        path = write(self.path("lid.zym"), model_text(
            [(0, 0, 100), (0, 0, 0), (0, 50, 0), (100, 0, 0), (100, 0, 100)],
            ["0 4 0 4 3 1", "0 3 2 3 1"]))
        a, b, c, d, e = (0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 0.5)
        cases = [
            ({}, 0.01),
            ({"scale": 1.0}, 1.0),
        ]
        for options, unit in cases:
            with self.subTest(options=options):
                fresh_scene()
                objects = self.load(path, **options)
                self.assertEqual(list(objects), ["lid"])

                def at(p):
                    return tuple(round(c / 0.01 * unit, 4) for c in p)
                self.assertEqual(faces_of(objects["lid"]), [(at(a), at(b), at(c), at(d)), (at(a), at(b), at(e))])
                self.assertEqual([tuple(round(c / unit * 0.01, 4) for c in v.co)
                                  for v in objects["lid"].data.vertices], [a, b, c, d, e])
                self.assertEqual(len(objects["lid"].data.materials), 0)

    def test_levels_and_transform_animation(self):
        # Two levels and the .ani of a transform animation: 3 frames at 12 a
        # second; level 2 ("Rotor", object 1) moves 10 model units along x
        # and 5 up (0.1 and 0.05 m), turns 90 degrees about z and doubles
        # its height by the second frame, and stands still from then on.
        model = ("ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\nLEVELS 2\n"
                 "LEVEL 1\nPOINTS 3\n\t0 0 0\n\t100 0 0\n\t0 0 100\nPOLYGONS 1\n\t0 3 2 1 0\n"
                 "LEVEL 2\nPOINTS 3\n\t0 10 0\n\t50 10 0\n\t0 10 50\nPOLYGONS 1\n\t0 3 2 1 0\n")
        line = "\t\t%3d\t" + " ".join(["%7d"] * 9) + "\n"
        ani = ('/* header format: anim3d [filename] [frames][framerate] [num objects]            */\n'
               'ANIM3DTRANS "hull.zym" 3 12 2\n{\n'
               '\tANIMOBJECT 0 "Hull"\n\t{\n'
               + "".join(line % ((k,) + (0,) * 6 + (1000,) * 3) for k in range(3)) + "\t}\n"
               '\tANIMOBJECT 1 "Rotor"\n\t{\n'
               + line % ((0,) + (0,) * 6 + (1000,) * 3)
               + line % (1, 10000, 0, 5000, 0, 0, 90000, 1000, 1000, 2000)
               + line % (2, 10000, 0, 5000, 0, 0, 90000, 1000, 1000, 2000) + "\t}\n}\n")
        write(self.path("hull.ani"), ani)
        scene = bpy.context.scene
        scene.frame_start = 5
        objects = self.load(write(self.path("hull.zym"), model))
        self.assertEqual(sorted(objects), ["Hull", "Rotor"])
        self.assertEqual(faces_of(objects["Rotor"]), [((0, 0, 0.1), (0.5, 0, 0.1), (0, 0.5, 0.1))])
        self.assertEqual((scene.frame_start, scene.frame_end, scene.render.fps), (5, 7, 12))
        self.assertEqual(objects["Rotor"]["ANIM_TYPE"], "ANIM_TRANSFORM")
        rotor = objects["Rotor"]
        # The first frame where it was imported, half way at frame 5.5
        # (linear between frames), all the way at frame 6 and 7.
        for frame, sub, location, angle, height in [(5, 0.0, (0, 0, 0), 0, 1), (5, 0.5, (0.05, 0, 0.025), 45, 1.5),
                                                    (6, 0.0, (0.1, 0, 0.05), 90, 2), (7, 0.0, (0.1, 0, 0.05), 90, 2)]:
            with self.subTest(frame=frame + sub):
                scene.frame_set(frame, subframe=sub)
                self.assertEqual(tuple(round(c, 5) for c in rotor.location), location)
                self.assertEqual(tuple(round(math.degrees(a), 3) for a in rotor.rotation_euler), (0, 0, angle))
                self.assertEqual(tuple(round(s, 5) for s in rotor.scale), (1, 1, height))
                self.assertEqual(tuple(round(c, 5) for c in objects["Hull"].location), (0, 0, 0))

    def test_frames_animation(self):
        # A flip-book of three levels at 8 frames a second: each level is
        # shown on its own frame only, named after the model.
        level = "POINTS 3\n\t0 0 0\n\t%d 0 0\n\t0 0 10\nPOLYGONS 1\n\t0 3 2 1 0\n"
        model = ("ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\nLEVELS 3\n"
                 + "".join("LEVEL %d\n" % (n + 1) + level % (10 * (n + 1)) for n in range(3)))
        write(self.path("flag.ani"), 'ANIM3DFRAMES "flag.zym" 3 8\n{\n'
              + "".join("\t%3d\t0 0 0 0 0 0 1000 1000 1000\n" % n for n in range(3)) + "}\n")
        objects = self.load(write(self.path("flag.zym"), model))
        names = ["flag level 1", "flag level 2", "flag level 3"]
        self.assertEqual(sorted(objects), names)
        self.assertEqual(faces_of(objects["flag level 2"]), [((0, 0, 0), (0.2, 0, 0), (0, 0.1, 0))])
        scene = bpy.context.scene
        self.assertEqual((scene.frame_start, scene.frame_end, scene.render.fps), (1, 3, 8))
        for frame in (1, 2, 3):
            with self.subTest(frame=frame):
                scene.frame_set(frame)
                shown = [n for n in names if not objects[n].hide_viewport and not objects[n].hide_render]
                self.assertEqual(shown, [names[frame - 1]])
                self.assertEqual(objects[names[frame - 1]]["ANIM_TYPE"], "ANIM_FRAMES")

    def test_connectors_only_for_the_slots_used(self):
        # Connectors stand in Blender's axes as they are (no exchange):
        # (10, 20, 30) is (0.1, 0.2, 0.3). A slot below the last that holds
        # exactly 0 0 0 is a filler; the last slot is always a connector.
        cases = [
            (["0 0 0", "10 20 30", "0 0 0", "5 -6 7"], {"vtol": (0.1, 0.2, 0.3), "right propulsion": (0.05, -0.06, 0.07)}),
            (["0 0 0"], {"connector": (0, 0, 0)}),
            (["1 0 0", "0 0 0", "0 0 -2"], {"connector": (0.01, 0, 0), "left propulsion": (0, 0, -0.02)}),
        ]
        for lines, expected in cases:
            with self.subTest(lines=lines):
                fresh_scene()
                path = write(self.path("gun.zym"), model_text(
                    [(0, 0, 0), (10, 0, 0), (0, 10, 0)], ["0 3 2 1 0"],
                    tail="CONNECTORS %d\n" % len(lines) + "".join("\t%s\n" % l for l in lines)))
                objects = self.load(path)
                empties = {n: tuple(round(c, 5) for c in o.location) for n, o in objects.items() if o.type == "EMPTY"}
                self.assertEqual(empties, expected)

    def test_textured_page_from_its_bmp(self):
        # The page wall.pcx has its texels beside it as wall.bmp, 64 x 32:
        # texel (x, y) is u = x / 64, v = 1 - y / 32. The corners come in
        # reverse, so do their texels. The second polygon is two-sided, the
        # third translucent: one material for each set of flags.
        write_bmp(self.path("wall.bmp"), 64, 32)
        path = write(self.path("wall.zym"), model_text(
            [(0, 0, 0), (0, 0, 64), (64, 0, 64), (64, 0, 0)],
            ["200 4 3 2 1 0 0 0 64 0 64 32 0 32", "2200 3 2 1 0 16 8 32 16 48 24", "a00 3 3 2 1 0 0 0 0 0 0"],
            head="ZYM 2\nTYPE 200\nTEXTURE 0 wall.pcx 256 256\n"))
        objects = self.load(path)
        wall = objects["wall"]
        self.assertEqual(uvs_of(wall), [((0, 0), (1, 0), (1, 1), (0, 1)),
                                        ((0.75, 0.25), (0.5, 0.5), (0.25, 0.75)), ((0, 1),) * 3])
        materials = [wall.data.materials[p.material_index] for p in wall.data.polygons]
        self.assertEqual([m.use_backface_culling for m in materials], [True, False, True])
        self.assertEqual(len(set(m.name for m in materials)), 3)
        for m in materials:
            nodes = [n for n in m.node_tree.nodes if n.type == "TEX_IMAGE"]
            self.assertEqual([os.path.normpath(bpy.path.abspath(n.image.filepath)) for n in nodes],
                             [self.path("wall.bmp")])
            self.assertIsNone(nodes[0].image.packed_file)  # the file beside the model, as an export takes it
        shader = [n for n in materials[2].node_tree.nodes if n.type == "BSDF_PRINCIPLED"][0]
        self.assertLess(compat.principled_input(shader, "Alpha").default_value, 1.0)

    @unittest.skipUnless(os.path.isfile(ZYMCONVERT), "zymconvert is not built in " + BIN_DIR)
    def test_page_from_its_pcx_is_packed(self):
        # Only the 64 x 64 PCX page beside the model: zymconvert makes a
        # PNG of it in a temporary folder, gone after the import, so the
        # image is packed into the .blend file. Texel (32, 16) is (0.5, 0.75).
        shutil.copyfile(os.path.join(EXAMPLES, "pages", "bricks.pcx"), self.path("bricks.pcx"))
        path = write(self.path("brick.zym"), model_text(
            [(0, 0, 0), (64, 0, 0), (0, 0, 64)], ["200 3 2 1 0 0 0 32 16 64 64"],
            head="ZYM 2\nTYPE 200\nTEXTURE 0 bricks.pcx 256 256\n"))
        objects = self.load(path)
        images = [i for i in bpy.data.images if i.source == "FILE"]
        self.assertEqual(len(images), 1)
        self.assertIsNotNone(images[0].packed_file)
        self.assertEqual(tuple(images[0].size), (64, 64))
        self.assertEqual(uvs_of(objects["brick"]), [((1, 0), (0.5, 0.75), (0, 1))])
        self.assertEqual(sorted(os.listdir(self.folder)), ["brick.zym", "bricks.pcx"])

    def test_bad_models_are_one_line_errors(self):
        # The report's first line names the file, the line and the reason;
        # nothing is imported.
        good = model_text([(0, 0, 0), (10, 0, 0), (0, 10, 0)], ["0 3 2 1 0"])
        cases = [
            ("ZYM 2\nTYPE 200\nLEVELS 1\n", 3, "expected 'TEXTURE' or 'NOTEXTURE', found 'LEVELS'"),
            (good.replace("0 3 2 1 0", "0 3 2 1 7"), 11, "polygon 0 names point 7, but the level has 3 points"),
            (good.replace("\t0 10 0\n", ""), 9, "point 2 of 3 should be a whole number, not 'POLYGONS'"),
            (good.replace("ZYM", "zym"), 1, "not a model file: it starts with 'zym'"),
            ("ZYM 9\n", 1, "an effect file (version 9), not a model"),
            (good[:-4], 11, "the file ends where corner 1 of polygon 0 should be"),
        ]
        path = self.path("bad.zym")
        for text, line, reason in cases:
            with self.subTest(reason=reason):
                fresh_scene()
                write(path, text)
                with self.assertRaises(RuntimeError) as raised:
                    bpy.ops.import_scene.zym(filepath=path)
                first = str(raised.exception).splitlines()[0]
                where = "%s:%d: " % (path, line) if line else path + ":"
                self.assertIn(where, first)
                self.assertIn(reason, first)
                self.assertNotIn("Traceback", str(raised.exception))
                self.assertEqual(len(bpy.data.objects), 0)


def exporter_form(text, order=None, untextured=False):
    """A sample model as the exporter writes the same model: flags without
    padding, TYPE 200 with a texture line; with order (the old point
    numbers in the order the exporter stores them: first use, corners
    reversed) the points renumbered; untextured, polygons without
    texture (flags 0, no texels) and a NOTEXTURE line."""
    lines = text.splitlines()
    out, numbers, points = [], None, []
    i = 0
    while i < len(lines):
        line = lines[i]
        if line == "TYPE 0" or (untextured and line.startswith("TYPE")):
            out += ["TYPE 200", "NOTEXTURE 0 NOTEXTURE 0 0"]
            if untextured and re.match(r"(NO)?TEXTURE ", lines[i + 1]):
                i += 1
        elif line.startswith("POINTS "):
            count = int(line.split()[1])
            points = lines[i + 1:i + 1 + count]
            new = [points[o] for o in order] if order else points
            numbers = {o: n for n, o in enumerate(order)} if order else None
            out += [line] + new
            i += count
        elif re.match(r"\t +?[0-9a-f]+ \d", line) or re.match(r"\t[0-9a-f]+ \d+ ", line):
            fields = line.split()
            flags, n = fields[0], int(fields[1])
            corners = [int(c) for c in fields[2:2 + n]]
            if numbers:
                corners = [numbers[c] for c in corners]
            rest = [] if untextured else fields[2 + n:]
            out.append("\t" + " ".join(["0" if untextured else flags, str(n)] + [str(c) for c in corners] + rest))
        else:
            out.append(line)
        i += 1
    return "\n".join(out) + "\n"


# The sample models: what setting up each needs, the differences between
# the sample and what the exporter writes of the same model (none of them
# was written by the exporter), and why. Point orders are worked out from
# the sample's polygons, each read with its corners reversed.
CUBE_ORDER = [1, 2, 3, 0, 7, 6, 5, 4]
SAMPLES = {
    "boxes.zym": dict(order=CUBE_ORDER + [c + 8 for c in CUBE_ORDER], differences=[
        ("TYPE 0 without a texture line", "the exporter always writes TYPE 200 and a texture line"),
        ("flags padded to 8 columns", "Cleaver's writer pads them, the exporter does not"),
        ("points in the file's order", "the exporter stores points in the order the reversed polygons use them"),
    ]),
    "cube.zym": dict(order=CUBE_ORDER, differences=["as boxes.zym"]),
    "cross.zym": dict(order=[3, 2, 1, 0, 7, 6, 5, 4], differences=["as boxes.zym"]),
    "floor-notexture.zym": dict(order=[1, 2, 3, 0], untextured=True, differences=[
        ("a textured polygon (flags 200, texels) with no page (NOTEXTURE)",
         "the exporter textures a polygon only from a material's bitmap, which names the page"),
        "and as boxes.zym"]),
    "triangle.zym": dict(order=[2, 1, 0], page="out.pcx", differences=[
        ("its page page1.pcx has no page1.bmp beside it", "as pages/panels.zym"),
        "and as boxes.zym"]),
    "wall-v1.zym": dict(order=[3, 2, 1, 0], header="IMD 1", page="out.pcx", differences=[
        ("IMD version 1", "the exporter writes ZYM 2"),
        ("its page walls.pcx has no walls.bmp beside it, and is of type 2", "as pages/panels.zym, of type 0"),
        "and as boxes.zym"]),
    "two-levels.zym": dict(differences=[
        ("two levels without an animation file", "the exporter writes one merged level for a still model "
                                                 "(and an animation file for levels of their own)"),
        ("connectors in the second level", "the exporter writes them for the one level of a still model"),
        "and as boxes.zym"],
        expected="ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\nLEVELS 1\nLEVEL 1\nPOINTS 7\n"
                 "\t0 100 0\n\t100 0 0\n\t0 0 0\n\t0 50 0\n\t50 50 0\n\t50 0 0\n\t0 0 0\n"
                 "POLYGONS 2\n\t0 3 2 1 0\n\t0 4 6 5 4 3\nCONNECTORS 2\n\t0 0 10\n\t20 0 10\n"),
    "pages/panels.zym": dict(order=[3, 4, 1, 0, 5, 2, 6, 7, 8], page="out.pcx", differences=[
        ("its page bricks.pcx has no bricks.bmp beside it", "the import packs zymconvert's PNG of it, and "
                                                            "the export makes a page of that, named after the model"),
        "and as boxes.zym"]),
    "pages/panels.zym with bricks.bmp": dict(order=[3, 4, 1, 0, 5, 2, 6, 7, 8], bmp=("bricks.bmp", 64, 64),
                                             page="bricks.pcx", differences=[
        ("the page declared 64 by 64", "the exporter always declares 256 by 256"),
        "and as boxes.zym (flags and points)"]),
}


@unittest.skipUnless(os.path.isfile(os.path.join(BIN_DIR, "zymexport")), "zymexport is not built in " + BIN_DIR)
class ZymRoundTripTest(ImportCase):
    def test_every_sample_exported_again(self):
        found = sorted(os.path.relpath(p, EXAMPLES) for p in glob.glob(os.path.join(EXAMPLES, "*.zym"))
                       + glob.glob(os.path.join(EXAMPLES, "*", "*.zym")))
        self.assertEqual(sorted({k.split(" ")[0] for k in SAMPLES}), found)
        for name, case in SAMPLES.items():
            with self.subTest(name):
                fresh_scene()
                sample = os.path.join(EXAMPLES, name.split(" ")[0])
                work = tempfile.mkdtemp(dir=self.folder)
                for f in os.listdir(os.path.dirname(sample)):
                    if os.path.isfile(os.path.join(os.path.dirname(sample), f)):
                        shutil.copy(os.path.join(os.path.dirname(sample), f), work)
                if "bmp" in case:
                    write_bmp(os.path.join(work, case["bmp"][0]), *case["bmp"][1:])
                self.load(os.path.join(work, os.path.basename(sample)))
                out = os.path.join(work, "out.zym")
                self.export(out)
                text = read(sample)
                expected = case.get("expected") or exporter_form(text, case.get("order"), case.get("untextured"))
                if "header" in case:
                    expected = expected.replace(case["header"] + "\n", "ZYM 2\n", 1)
                if "page" in case:
                    expected = re.sub(r"TEXTURE \d+ \S+ \d+ \d+", "TEXTURE 0 %s 256 256" % case["page"], expected)
                self.assertEqual(read(out), expected)

    def test_exported_models_come_back_byte_for_byte(self):
        # Scenes in metres: export (Scale 100), import (Scale 0.01), export
        # again: the same model and animation file. The import of the first
        # export has the scene's faces (corners in loop order), its points
        # at the export's resolution of 1 cm and its texture coordinates at
        # the bitmap's of 1/64 by 1/32.
        bmp = self.path("hull.bmp")
        write_bmp(bmp, 64, 32)

        def still():
            image = bpy.data.images.load(bmp)
            box = mesh_object("Box", [tuple(0.64 * c for c in p) for p in CUBE_CORNERS], CUBE_SIDES, (0.1, 0.2, 0))
            uv = box.data.uv_layers.new(name="UVMap")
            for poly in box.data.polygons:
                for corner, loop in zip([(0, 0), (0.5, 0), (0.5, 0.75), (0, 1)], poly.loop_indices):
                    uv.data[loop].uv = corner
            box.data.materials.append(textured_material("Hull", image))
            box.data.materials.append(textured_material("Fin", image, culling=False))
            box.data.polygons[2].material_index = 1
            mesh_object("Flap", [(0, 0, 1), (0.37, 0, 1), (0, 0.29, 1.5)], [(0, 1, 2)])
            empty("connector", (0.01, 0.02, 0.03))
            empty("right propulsion", (-0.5, 0.25, 0))
            return ["Box", "Flap"]

        def moving():
            scene = bpy.context.scene
            scene.frame_start, scene.frame_end = 1, 3
            body = mesh_object("Body", [(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 1, 2)])
            rotor = mesh_object("Rotor", [(0, 0, 0.5), (0.5, 0, 0.5), (0, 0.25, 0.5), (-0.25, -0.25, 0.5)],
                                [(0, 1, 2, 3)])
            rotor["ANIM_TYPE"] = "ANIM_TRANSFORM"
            for frame, turn, up in [(1, 0, 0), (2, 30, 0.2), (3, 90, 0.4)]:
                rotor.rotation_euler = (0, 0, math.radians(turn))
                rotor.location = (0, 0, up)
                rotor.keyframe_insert("rotation_euler", frame=frame)
                rotor.keyframe_insert("location", frame=frame)
            return ["Body", "Rotor"]

        for build in (still, moving):
            with self.subTest(build.__name__):
                self.round_trip(build)

    def test_flip_book_comes_back_byte_for_byte(self):
        # The import shows each level of a frames animation on its own
        # frame only (Disable in Viewports keyed); the export leaves out the
        # objects hidden at the first frame, so the levels 2 and 3 are lost
        # and the model comes back as one level. Known fault of the export:
        # it should count an object whose viewport visibility is keyed.
        def flip_book():
            # Each mesh a frame of a flip-book.
            bpy.context.scene.frame_end = 3
            for n in range(3):
                obj = mesh_object("Frame %d" % n, [(0, 0, 0), (0.1 * (n + 1), 0, 0), (0, 0.1, 0)], [(0, 1, 2)])
                obj["ANIM_TYPE"] = "ANIM_FRAMES"
            return ["Frame 0", "Frame 1", "Frame 2"]

        self.round_trip(flip_book)

    def round_trip(self, build):
        """Exports the scene build makes, imports it and exports it again:
        the same files, the imported faces and texture coordinates those of
        the scene at the export's resolution."""
        fresh_scene()
        meshes = build()
        bpy.context.scene.frame_set(bpy.context.scene.frame_start)
        faces = []
        uvs = []
        for name in meshes:
            obj = bpy.data.objects[name]
            faces += [tuple(tuple(math.trunc(round(c * 100, 3)) / 100 for c in p) for p in f)
                      for f in faces_of(obj, 6)]
            if obj.data.uv_layers:
                uvs += [tuple((round(u * 64) / 64, round(v * 32) / 32) for u, v in f) for f in uvs_of(obj, 6)]
        first = self.path(build.__name__ + ".zym")
        again = self.path(build.__name__ + "-again.zym")
        self.export(first, pages="OFF")
        fresh_scene()
        objects = self.load(first)
        levels = [objects[n] for n in sorted(objects) if objects[n].type == "MESH"]
        back = [f for obj in levels for f in faces_of(obj)]
        self.assertEqual(back, [tuple(tuple(round(c, 4) for c in p) for p in f) for f in faces])
        if uvs:
            # (Flap, untextured, comes after Box.)
            self.assertEqual([f for obj in levels for f in uvs_of(obj)][:len(uvs)],
                             [tuple(tuple(round(c, 4) for c in p) for p in f) for f in uvs])
        self.export(again, pages="OFF")
        self.assertEqual(read(again), read(first))
        ani = os.path.splitext(first)[0] + ".ani"
        if os.path.exists(ani):
            self.assertEqual(read(os.path.splitext(again)[0] + ".ani").replace("-again.zym", ".zym"), read(ani))
