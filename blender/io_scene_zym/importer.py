"""File > Import > ZYM model (.zym).

The model is read by the add-on's own reader (zymfile.py), not through
glTF: so quads stay quads, each level is an object of its own with its
name from the animation file, connector slots keep their names and every
number comes over exactly. The objects are laid out so that the export
writes the model again as it was: each polygon's corners in the reverse
of the file's order (the exporter writes them reversed) and the points,
which the exporter stores in first-use order, in that order.
"""
import math
import os
import shutil
import tempfile

import bpy
from bpy.props import FloatProperty, StringProperty
from bpy_extras.io_utils import ImportHelper

from . import compat, zymfile
from .programs import find_program, run

ANIMATION_PROPERTY = "ANIM_TYPE"


# ---------------------------------------------------------------- geometry

def level_geometry(level):
    """The level as a Blender mesh would hold it: (points, faces, texels,
    flags, dropped). Points are the level's distinct points in the order
    the faces first use them (unused ones last); each face is its
    polygon's corners reversed, as indices into points; texels and flags
    run parallel to faces. dropped: polygons that name one point twice,
    which a Blender face cannot hold, as their line numbers."""
    index = {}
    points, faces, texels, flags, dropped = [], [], [], [], []

    def point(p):
        if p not in index:
            index[p] = len(points)
            points.append(p)
        return index[p]

    for poly in level.polygons:
        corners = [level.points[c] for c in reversed(poly.corners)]
        if len(set(corners)) < len(corners):
            dropped.append(poly.line)
            continue
        faces.append([point(p) for p in corners])
        texels.append(list(reversed(poly.texels)) if poly.texels else None)
        flags.append(poly.flags)
    for p in level.points:
        point(p)
    return points, faces, texels, flags, dropped


def blender_position(written, scale):
    """A model point (the modeller's x, z, y) as a Blender position."""
    x, z, y = written
    return (x * scale, y * scale, z * scale)


# ---------------------------------------------------------------- the page

def _file_beside(folder, name):
    """The file called name in folder, found without regard to letter case
    when the exact name is not there."""
    exact = os.path.join(folder, name)
    if os.path.isfile(exact):
        return exact
    try:
        for entry in os.listdir(folder or "."):
            if entry.lower() == name.lower() and os.path.isfile(os.path.join(folder, entry)):
                return os.path.join(folder, entry)
    except OSError:
        pass
    return None


def page_image(context, model, notes):
    """The Blender image of the model's page, or None (with a note why).
    The page's .bmp of the same stem beside the model is used as a file
    (an export takes it again as it is); without one, zymconvert turns the
    .pcx into a PNG, which is packed into the .blend file."""
    folder = os.path.dirname(model.path)
    stem, ext = os.path.splitext(os.path.basename(model.page.replace("\\", "/")))
    bmp = _file_beside(folder, stem + ".bmp")
    if bmp:
        return bpy.data.images.load(bmp, check_existing=True)
    pcx = _file_beside(folder, model.page)
    if not pcx or ext.lower() != ".pcx":
        notes.append("The page %s is not found beside the model (nor %s.bmp); the model is imported untextured"
                     " in the viewport, its texture coordinates kept" % (model.page, stem))
        return None
    program, why = find_program(context, "zymconvert")
    if not program:
        notes.append("The page %s cannot be shown: %s" % (model.page, why))
        return None
    with tempfile.TemporaryDirectory(prefix="zym-") as work:
        # A model of one polygon on the page, so that the conversion does
        # not depend on the model itself.
        shutil.copyfile(pcx, os.path.join(work, stem + ".pcx"))
        stub = os.path.join(work, "page.zym")
        with open(stub, "w") as f:
            f.write("ZYM 2\nTYPE 200\nTEXTURE 0 %s.pcx 256 256\nLEVELS 1\nLEVEL 1\nPOINTS 3\n"
                    "\t0 0 0\n\t1 0 0\n\t0 1 0\nPOLYGONS 1\n\t200 3 0 1 2 0 0 0 0 0 0\n" % stem)
        out = os.path.join(work, "out")
        os.mkdir(out)
        status, lines = run([program, stub, os.path.join(out, "page.gltf")])
        png = os.path.join(out, stem + ".png")
        if status != 0 or not os.path.isfile(png):
            notes.append("The page %s could not be converted: %s" % (pcx, "; ".join(lines) or "no PNG written"))
            return None
        image = bpy.data.images.load(png)
        image.pack()
        image.name = stem + ".png"
    return image


def texel_scale(image, model):
    """The size texels are counted in: the bitmap's, as the exporter
    counts them; without an image the size the model declares."""
    if image is not None and image.size[0] > 0 and image.size[1] > 0:
        return image.size[0], image.size[1]
    w, h = model.page_size
    return (w if w > 0 else 256), (h if h > 0 else 256)


def _flag_words(flags):
    words = []
    if flags & zymfile.TWO_SIDED:
        words.append("two-sided")
    if flags & zymfile.TRANSLUCENT:
        words.append("translucent")
    other = flags & ~(zymfile.TEXTURED | zymfile.TWO_SIDED | zymfile.TRANSLUCENT)
    if other:
        words.append("flags %x" % flags)
    return words


def make_material(base, flags, image):
    """A material giving polygons these flags when exported: the page as
    the Base Color's image when textured; two-sided as Backface Culling
    off; translucent as an Alpha below 1."""
    textured = bool(flags & (zymfile.TEXTURED | zymfile.PLAYSTATION))
    name = base if textured else base + " untextured"
    words = _flag_words(flags) if textured else []
    if words:
        name += " (" + ", ".join(words) + ")"
    material = bpy.data.materials.new(name)
    material["zym_flags"] = "%x" % flags
    material.use_backface_culling = not (flags & zymfile.TWO_SIDED)
    if not textured:
        return material
    tree = compat.enable_material_nodes(material)
    shader = next((n for n in tree.nodes if n.type == "BSDF_PRINCIPLED"), None)
    if shader is None:
        return material
    if flags & zymfile.TRANSLUCENT:
        compat.principled_input(shader, "Alpha").default_value = 0.5
        compat.set_blended_alpha(material)
    if image is not None:
        node = tree.nodes.new("ShaderNodeTexImage")
        node.image = image
        node.interpolation = "Closest"  # texels as the game shows them
        node.location = (shader.location[0] - 300, shader.location[1])
        tree.links.new(node.outputs["Color"], compat.principled_input(shader, "Base Color"))
    return material


# ---------------------------------------------------------------- objects

def level_object(context, name, level, scale, model, image, materials, notes):
    points, faces, texels, flags, dropped = level_geometry(level)
    if dropped:
        notes.append("%s:%d: %d polygon%s naming one point twice %s left out (a Blender face cannot hold it)"
                     % (model.path, dropped[0], len(dropped), "" if len(dropped) == 1 else "s",
                        "is" if len(dropped) == 1 else "are"))
    mesh = bpy.data.meshes.new(name)
    mesh.from_pydata([blender_position(p, scale) for p in points], [], faces)
    # Material slots in the order the flags first come; polygons without
    # material (flags 0) get none when the whole level has none.
    slots = []
    for f in flags:
        if f not in slots:
            slots.append(f)
    if slots != [0]:
        for f in slots:
            key = (f, image.name if image else None)
            if key not in materials:
                base = os.path.splitext(model.page)[0] if model.page else "page"
                materials[key] = make_material(base, f, image)
            mesh.materials.append(materials[key])
        for poly, f in zip(mesh.polygons, flags):
            poly.material_index = slots.index(f)
    if any(t is not None for t in texels):
        width, height = texel_scale(image, model)
        uv = mesh.uv_layers.new(name="UVMap")
        for poly, corners in zip(mesh.polygons, texels):
            if corners is None:
                continue
            for loop, (x, y) in zip(poly.loop_indices, corners):
                uv.data[loop].uv = (x / width, 1.0 - y / height)
    mesh.update()
    obj = bpy.data.objects.new(name, mesh)
    context.collection.objects.link(obj)
    return obj


def connector_empty(context, name, position, scale):
    obj = bpy.data.objects.new(name, None)
    obj.location = tuple(c * scale for c in position)
    obj.empty_display_type = "PLAIN_AXES"
    context.collection.objects.link(obj)
    return obj


def key_transform_frames(obj, frames, start, scale):
    """Each frame's position, rotation and scale (thousandths of a model
    unit, of a degree, of the size, relative to where the object stands
    at the first frame, which is where it is imported) as keys, linear
    between frames."""
    obj.rotation_mode = "XYZ"
    for k, values in enumerate(frames):
        obj.location = tuple(v / 1000.0 * scale for v in values[0:3])
        obj.rotation_euler = tuple(math.radians(v / 1000.0) for v in values[3:6])
        obj.scale = tuple(v / 1000.0 for v in values[6:9])
        for path in ("location", "rotation_euler", "scale"):
            obj.keyframe_insert(path, frame=start + k)
    for curve in compat.action_fcurves(obj):
        for point in curve.keyframe_points:
            point.interpolation = "LINEAR"


def key_frame_visibility(obj, own, start, end):
    """The object shown on its own frame only."""
    for frame, hidden in ((start, own != start), (own, False), (own + 1, True)):
        if start <= frame <= end:
            obj.hide_viewport = obj.hide_render = hidden
            obj.keyframe_insert("hide_viewport", frame=frame)
            obj.keyframe_insert("hide_render", frame=frame)


def import_model(context, path, scale):
    """Reads the model at path (and its animation file) into the scene:
    (objects, notes). ReadError when the model cannot be read."""
    notes = []
    model = zymfile.read_model(path)
    notes.extend(model.notes)
    anim = None
    ani_path = zymfile.animation_beside(path)
    if ani_path:
        try:
            anim = zymfile.read_animation(ani_path)
        except zymfile.ReadError as e:
            notes.append("%s; the model is imported without its animation" % e)
    if anim is not None and len(model.levels) == 1 and anim.kind == "frames" and anim.frame_count > 1:
        notes.append("%s: the frames of %s are not in the model, which has one level; "
                     "the model is imported without its animation" % (ani_path, os.path.basename(path)))
        anim = None

    stem = os.path.splitext(os.path.basename(path))[0]
    names = {}
    if anim is not None and anim.kind == "transform":
        names = {o.number: o.name for o in anim.objects if o.name}
    several = len(model.levels) > 1
    image = None
    if model.page and any(p.flags & (zymfile.TEXTURED | zymfile.PLAYSTATION)
                          for level in model.levels for p in level.polygons):
        image = page_image(context, model, notes)

    objects, materials = [], {}
    for n, level in enumerate(model.levels):
        name = names.get(n) or ("%s level %d" % (stem, n + 1) if several else stem)
        objects.append(level_object(context, name, level, scale, model, image, materials, notes))
    for n, level in enumerate(model.levels):
        for name, position in zymfile.connector_slots(level):
            objects.append(connector_empty(context, name, position, scale))
    skipped = [l.line for l in model.levels if l.bsp_nodes]
    if skipped:
        notes.append("%s:%d: the BSP section is not imported (Cleaver builds it again from the polygons)"
                     % (path, skipped[0]))

    scene = context.scene
    if anim is not None:
        start = scene.frame_start
        scene.render.fps = anim.frame_rate
        scene.render.fps_base = 1.0
        levels = objects[:len(model.levels)]
        if anim.kind == "transform":
            by_number = {o.number: o for o in anim.objects}
            scene.frame_end = start + max(1, anim.frame_count) - 1
            for n, obj in enumerate(levels):
                moves = by_number.get(n)
                if moves is None:
                    continue
                obj[ANIMATION_PROPERTY] = "ANIM_TRANSFORM"
                key_transform_frames(obj, moves.frames, start, scale)
            missing = [n for n in by_number if n >= len(levels)]
            if missing:
                notes.append("%s:%d: object %d has no level in the model"
                             % (ani_path, by_number[missing[0]].line, missing[0]))
        else:
            end = start + len(levels) - 1
            scene.frame_end = end
            for n, obj in enumerate(levels):
                obj[ANIMATION_PROPERTY] = "ANIM_FRAMES"
                key_frame_visibility(obj, start + n, start, end)
        scene.frame_set(start)
    return objects, notes


class ImportZym(bpy.types.Operator, ImportHelper):
    """Import a ZYM model with its animation file and texture page"""
    bl_idname = "import_scene.zym"
    bl_label = "Import ZYM"
    bl_options = {"UNDO", "PRESET"}

    filename_ext = ".zym"
    filter_glob: StringProperty(default="*.zym;*.imd", options={"HIDDEN"})

    scale: FloatProperty(
        name="Scale", default=0.01, min=1e-6, soft_max=100.0,
        description="Blender units per model unit: 0.01 undoes the export's default Scale of 100 "
                    "(a metre is 100 model units)")

    def execute(self, context):
        path = os.path.normpath(bpy.path.abspath(self.filepath))
        if context.object is not None and context.object.mode != "OBJECT":
            bpy.ops.object.mode_set(mode="OBJECT")
        try:
            objects, notes = import_model(context, path, self.scale)
        except zymfile.ReadError as e:
            self.report({"ERROR"}, str(e))
            return {"CANCELLED"}
        for text in notes:
            self.report({"WARNING"}, text)
        for obj in context.view_layer.objects:
            obj.select_set(False)
        for obj in objects:
            if obj.name in context.view_layer.objects:
                obj.select_set(True)
        if objects:
            context.view_layer.objects.active = objects[0]
        self.report({"INFO"}, "Imported %s" % path)
        return {"FINISHED"}
