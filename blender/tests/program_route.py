"""The add-on as an artist uses it with a given set of the tool set's
programs: installed from its zip, zymexport set in its preferences, a
textured, animated scene exported with the dialog's defaults (Scale 100,
Animation Auto, Pages Auto, Build BSP), the model imported back (its page's
PNG made by zymconvert) and exported again. Every file written and a list
of what the import gave land in OUT_DIR, for comparing the runs with two
sets of programs (scripts/test-windows-zip.sh: the Linux build's and the
Windows build's under wine):

    blender -b --factory-startup --python-exit-code 1 --python program_route.py -- ADDON_ZIP BIN_DIR OUT_DIR

BIN_DIR holds zymexport, cleaver, zymconvert (programs or wrappers).
Run it with a Blender user folder of its own (BLENDER_USER_* set).
"""
import math
import os
import shutil
import sys

import bpy

ADDON_ZIP, BIN_DIR, OUT_DIR = sys.argv[sys.argv.index("--") + 1:][:3]


def fail(text):
    print("program route: " + text)
    sys.exit(1)


def run_operator(op, **options):
    try:
        result = op(**options)
    except RuntimeError as e:
        fail("%s: %s" % (op.idname_py(), e))
    if result != {"FINISHED"}:
        fail("%s: %s" % (op.idname_py(), result))


def fresh_scene():
    for collection in (bpy.data.objects, bpy.data.meshes, bpy.data.materials, bpy.data.images,
                       bpy.data.actions):
        for item in list(collection):
            collection.remove(item)


def png(name, width, height, colour):
    """A PNG image of two colours in stripes, made and saved by Blender."""
    image = bpy.data.images.new(name, width, height)
    pixels = []
    for y in range(height):
        for x in range(width):
            pixels += colour if (x // 4 + y // 4) % 2 else (0.1, 0.1, 0.1, 1.0)
    image.pixels = pixels
    image.filepath_raw = os.path.join(OUT_DIR, "scene", name + ".png")
    image.file_format = "PNG"
    image.save()
    return bpy.data.images.load(image.filepath_raw)


def material(name, image):
    from io_scene_zym import compat
    mat = bpy.data.materials.new(name)
    tree = compat.enable_material_nodes(mat)
    tex = tree.nodes.new("ShaderNodeTexImage")
    tex.image = image
    tree.links.new(tex.outputs["Color"], tree.nodes["Principled BSDF"].inputs["Base Color"])
    return mat


def mesh_object(name, verts, faces, mat):
    mesh = bpy.data.meshes.new(name)
    mesh.from_pydata(verts, [], faces)
    uv = mesh.uv_layers.new(name="UVMap")
    for poly in mesh.polygons:
        for corner, loop in zip([(0, 0), (1, 0), (1, 1), (0, 1)], poly.loop_indices):
            uv.data[loop].uv = corner
    mesh.materials.append(mat)
    obj = bpy.data.objects.new(name, mesh)
    bpy.context.scene.collection.objects.link(obj)
    return obj


def build_scene():
    """A box with a striped PNG and a turning, rising vane with another,
    over frames 1 to 5 at 24 a second, in metres."""
    fresh_scene()
    scene = bpy.context.scene
    scene.frame_start, scene.frame_end = 1, 5
    scene.render.fps = 24
    os.makedirs(os.path.join(OUT_DIR, "scene"), exist_ok=True)
    hull = material("Hull", png("hull", 64, 32, (0.8, 0.3, 0.1, 1.0)))
    vane = material("Vane", png("vane", 16, 16, (0.2, 0.4, 0.9, 1.0)))
    corners = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
    sides = [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]
    mesh_object("Box", [(0.64 * x, 0.64 * y, 0.32 * z) for x, y, z in corners], sides, hull)
    rotor = mesh_object("Rotor", [(-0.4, -0.05, 0), (0.4, -0.05, 0), (0.4, 0.05, 0), (-0.4, 0.05, 0)],
                        [(0, 1, 2, 3)], vane)
    for frame, turn, up in [(1, 0, 0.4), (3, 45, 0.5), (5, 90, 0.6)]:
        rotor.rotation_euler = (0, 0, math.radians(turn))
        rotor.location = (0.32, 0.32, up)
        rotor.keyframe_insert("rotation_euler", frame=frame)
        rotor.keyframe_insert("location", frame=frame)


def describe(path):
    """What the import gave: each object's name, world points, faces,
    texture coordinates and keys, and each image's size and pixels."""
    lines = []
    for obj in sorted(bpy.data.objects, key=lambda o: o.name):
        lines.append("object %s %s" % (obj.name, obj.type))
        if obj.type == "MESH":
            mesh = obj.data
            for v in mesh.vertices:
                lines.append("  point %s" % " ".join("%.4f" % c for c in obj.matrix_world @ v.co))
            layer = mesh.uv_layers.active
            for poly in mesh.polygons:
                uvs = " ".join("%.4f,%.4f" % tuple(layer.data[l].uv) for l in poly.loop_indices) if layer else ""
                lines.append("  face %s uv %s" % (list(poly.vertices), uvs))
        if obj.animation_data and obj.animation_data.action:
            from io_scene_zym import compat
            for curve in compat.action_fcurves(obj):
                keys = " ".join("%g:%.4f" % tuple(k.co) for k in curve.keyframe_points)
                lines.append("  keys %s[%d] %s" % (curve.data_path, curve.array_index, keys))
    for image in sorted(bpy.data.images, key=lambda i: i.name):
        if image.size[0]:
            pixels = ",".join("%.3f" % p for p in image.pixels[:])
            lines.append("image %s %dx%d" % (image.name, image.size[0], image.size[1]))
            lines.append("  pixels %s" % pixels)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


bpy.ops.preferences.addon_install(filepath=ADDON_ZIP)
bpy.ops.preferences.addon_enable(module="io_scene_zym")
prefs = bpy.context.preferences.addons["io_scene_zym"].preferences
prefs.zymexport_path = os.path.join(BIN_DIR, "zymexport")

build_scene()
first = os.path.join(OUT_DIR, "export", "model.zym")
os.makedirs(os.path.dirname(first))
run_operator(bpy.ops.export_scene.zym, filepath=first)

# The import from a folder without the page's BMP: zymconvert makes the
# image from the PCX.
back = os.path.join(OUT_DIR, "import")
os.makedirs(back)
for name in ("model.zym", "model.ani", "model.pcx"):
    shutil.copy(os.path.join(OUT_DIR, "export", name), back)
fresh_scene()
run_operator(bpy.ops.import_scene.zym, filepath=os.path.join(back, "model.zym"))
describe(os.path.join(OUT_DIR, "imported.txt"))

again = os.path.join(OUT_DIR, "again", "model.zym")
os.makedirs(os.path.dirname(again))
run_operator(bpy.ops.export_scene.zym, filepath=again)
print("program route: exported, imported and exported again into " + OUT_DIR)
