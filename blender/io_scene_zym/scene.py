"""The scene description (docs/scene-format.md) of a Blender scene.

Blender, like the modeller the exporter was written for, is Z-up and
right-handed with faces counter-clockwise seen from outside, so points and
transforms go over as they are. What the description cannot carry is
collected as notes naming the object: warnings (the export goes on) and
errors (nothing is exported).
"""
import math
import os
import re

import bpy

TICKS_PER_FRAME = 160

# Object types that are geometry but not a mesh: left out, with a note.
GEOMETRY_TYPES = {"CURVE", "SURFACE", "FONT", "META", "CURVES", "POINTCLOUD", "VOLUME", "GPENCIL"}


class Notes:
    def __init__(self):
        self.warnings = []
        self.errors = []

    def warn(self, text):
        self.warnings.append(text)

    def error(self, text):
        self.errors.append(text)


def _natural_key(name):
    # The outliner sorts names without regard to case, numbers by value.
    return [(0, int(p), "") if p.isdigit() else (1, 0, p.lower()) for p in re.split(r"(\d+)", name) if p]


def outliner_order(view_layer):
    """The view layer's objects as the outliner lists them (alphabetical
    sorting, its default): child collections before a collection's own
    objects, children under their parent, each object once."""
    seen = set()
    order = []

    def add_with_children(obj, members):
        if obj.name in seen:
            return
        seen.add(obj.name)
        order.append(obj)
        for child in sorted(obj.children, key=lambda o: _natural_key(o.name)):
            if child.name in members:
                add_with_children(child, members)

    def walk(layer_collection):
        if layer_collection.exclude:
            return
        for child in layer_collection.children:
            walk(child)
        members = {o.name for o in view_layer.objects}
        objects = layer_collection.collection.objects
        own = {o.name for o in objects}
        tops = [o for o in objects if o.parent is None or o.parent.name not in own]
        for obj in sorted(tops, key=lambda o: _natural_key(o.name)):
            add_with_children(obj, members)

    walk(view_layer.layer_collection)
    return order


def _rows(matrix):
    """A Blender matrix (column vectors) as the four rows of a matrix key
    (row vectors, the fourth the translation)."""
    return [[matrix[0][c], matrix[1][c], matrix[2][c]] for c in range(4)]


def _user_props(obj):
    lines = []
    for key in obj.keys():
        if key.startswith("_"):
            continue
        value = obj[key]
        if isinstance(value, bool):
            text = "true" if value else "false"
        elif isinstance(value, (int, float, str)):
            text = str(value)
        elif hasattr(value, "to_list"):
            text = " ".join(str(v) for v in value.to_list())
        else:
            continue  # groups have no one-line form
        lines.append("%s = %s" % (key, " ".join(text.splitlines())))
    return "\n".join(lines)


def _shader_colour_input(material):
    """The Base Color (or Color) input of the shader the material's output shows."""
    tree = material.node_tree
    outputs = [n for n in tree.nodes if n.type == "OUTPUT_MATERIAL"]
    active = [n for n in outputs if n.is_active_output] or outputs
    if not active:
        return None
    surface = active[0].inputs.get("Surface")
    if surface is None or not surface.is_linked:
        return None
    shader = surface.links[0].from_node
    return shader.inputs.get("Base Color") or shader.inputs.get("Color"), shader


def _bitmap_name(path):
    """The name the modeller reports for an image file: its path from the
    .blend file's folder when it lies under it (else the whole path), with
    backslashes; the exporter names the texture page after its last part."""
    blend_dir = os.path.dirname(bpy.data.filepath) if bpy.data.filepath else ""
    name = path
    if blend_dir:
        rel = os.path.relpath(path, blend_dir)
        if not rel.startswith(".."):
            name = rel
    return name.replace("/", "\\")


def _mapping(node, where, notes):
    """Tiling and offset of the Mapping node feeding the image node's vector,
    so that texels land where Blender shows them: u' = s u + t becomes tiling
    s, offset ((1 - s) / 2 - t) / s along u and ((s - 1) / 2 + t) / s along v."""
    vector = node.inputs.get("Vector")
    if vector is None or not vector.is_linked:
        return [1.0, 1.0], [0.0, 0.0], 0.0
    mapping = vector.links[0].from_node
    if mapping.type != "MAPPING":
        return [1.0, 1.0], [0.0, 0.0], 0.0
    for socket in ("Location", "Rotation", "Scale"):
        s = mapping.inputs.get(socket)
        if s is not None and s.is_linked:
            notes.warn("%s: the Mapping node's %s comes from other nodes, which is not carried; "
                       "its own value is used" % (where, socket))
    scale = list(mapping.inputs["Scale"].default_value)[:2]
    kind = mapping.vector_type
    location = list(mapping.inputs["Location"].default_value)[:2] if "Location" in mapping.inputs else [0.0, 0.0]
    angle = mapping.inputs["Rotation"].default_value[2] if "Rotation" in mapping.inputs else 0.0
    if kind == "VECTOR" or kind == "NORMAL":
        location = [0.0, 0.0]
    if any(s == 0.0 for s in scale):
        notes.error("%s: the Mapping node's scale is 0, which places no texture" % where)
        return None
    if kind == "TEXTURE":
        # The inverse of a point mapping.
        location = [-location[i] / scale[i] for i in range(2)]
        scale = [1.0 / s for s in scale]
        angle = -angle
    if angle != 0.0:
        notes.warn("%s: the texture is rotated, and a rotated texture places no texels" % where)
    offset = [((1.0 - scale[0]) / 2.0 - location[0]) / scale[0],
              ((scale[1] - 1.0) / 2.0 + location[1]) / scale[1]]
    return scale, offset, angle


# The image files zymexport --pages puts on its page; without it the
# exporter takes .bmp bitmaps only.
PAGE_IMAGE_TYPES = (".png", ".jpg", ".jpeg", ".tga", ".bmp")


def describe_material(material, obj, notes, pages=False):
    """The description of a material with an image texture, or None for an
    untextured one (also when refused, with an error noted). With pages the
    image may be of any kind the page takes."""
    if material is None or not material.use_nodes or material.node_tree is None:
        return None
    where = "Object %s, material %s" % (obj.name, material.name)
    found = _shader_colour_input(material)
    if found and found[0] is None:
        notes.warn("%s: its surface is a %s, which has no colour to take a texture from; exported untextured"
                   % (where, found[1].bl_label))
        return None
    if not found or not found[0].is_linked:
        return None
    colour, shader = found
    node = colour.links[0].from_node
    while node.type == "REROUTE" and node.inputs[0].is_linked:
        node = node.inputs[0].links[0].from_node
    if node.type != "TEX_IMAGE":
        notes.error("%s: the Base Color comes from a %s node, not an Image Texture; "
                    "only image textures can be exported (bake it to a .bmp image)" % (where, node.bl_label))
        return None
    image = node.image
    if image is None:
        notes.error("%s: the Image Texture node has no image" % where)
        return None
    if image.source != "FILE" or image.packed_file is not None:
        notes.error("%s: the image %s is not a file on disk (%s); save it as a .bmp file"
                    % (where, image.name, "packed" if image.packed_file else image.source.lower()))
        return None
    path = os.path.normpath(bpy.path.abspath(image.filepath, library=image.library))
    if pages:
        if not path.lower().endswith(PAGE_IMAGE_TYPES):
            notes.error("%s: the image %s is not a PNG, JPEG, TGA or BMP file, the kinds a page is made from"
                        % (where, os.path.basename(path)))
            return None
    elif not (path.endswith(".bmp") or path.endswith(".BMP")):
        notes.error("%s: the image %s is not a .bmp file; the exporter takes only .bmp bitmaps "
                    "(Pages takes PNG, JPEG and TGA too)" % (where, os.path.basename(path)))
        return None
    if not os.path.isfile(path):
        notes.error("%s: the image file %s is not found" % (where, path))
        return None
    mapping = _mapping(node, where, notes)
    if mapping is None:
        return None
    tiling, offset, angle = mapping
    desc = {"name": material.name, "kind": "standard",
            "twoSided": not material.use_backface_culling,
            "map": {"kind": "bitmap", "name": _bitmap_name(path), "file": path,
                    "tiling": tiling, "offset": offset, "angle": angle}}
    alpha = shader.inputs.get("Alpha")
    if alpha is not None:
        if alpha.is_linked:
            desc["opacityMapOn"] = True
        else:
            desc["opacity"] = alpha.default_value
    return desc


def describe_mesh(mesh):
    """Vertices, faces (n-gons as fans from their first corner, whose inner
    edges are invisible) and texture faces of the active render UV map."""
    verts = [list(v.co) for v in mesh.vertices]
    uv_layer = None
    for layer in mesh.uv_layers:
        if layer.active_render:
            uv_layer = layer
    if uv_layer is None and len(mesh.uv_layers):
        uv_layer = mesh.uv_layers[0]
    faces, tvfaces = [], []
    for poly in mesh.polygons:
        loops = list(poly.loop_indices)
        n = len(loops)
        for i in range(1, n - 1):
            corners = [loops[0], loops[i], loops[i + 1]]
            face = {"v": [mesh.loops[l].vertex_index for l in corners],
                    "edges": [1 if i == 1 else 0, 1, 1 if i == n - 2 else 0]}
            if poly.hide:
                face["hidden"] = True
            if poly.material_index:
                face["matId"] = poly.material_index
            faces.append(face)
            tvfaces.append(corners)
    desc = {"verts": verts, "faces": faces}
    # (A mesh in Edit Mode shows no UV data: the operator leaves Edit Mode first.)
    if uv_layer is not None and faces and len(uv_layer.data) == len(mesh.loops):
        desc["tverts"] = [list(d.uv) for d in uv_layer.data]
        desc["tvfaces"] = tvfaces
    return desc


def describe_scene(context, selection_only, notes, pages=False):
    """The description of the scene as a dict; errors and warnings in notes.
    pages: the images go on a page (zymexport --pages)."""
    scene = context.scene
    objects = outliner_order(context.view_layer)
    if selection_only:
        objects = [o for o in objects if o.select_get()]
    start, end = scene.frame_start, scene.frame_end
    fps = scene.render.fps / scene.render.fps_base
    rate = max(1, round(fps))
    if abs(fps - rate) > 1e-6:
        notes.warn("The scene's frame rate %.3f is written as %d frames a second" % (fps, rate))

    # Every object's world matrix at every frame of the range, frame start at tick 0.
    frame = scene.frame_current, scene.frame_subframe
    samples = {o.name: [] for o in objects}
    for f in range(start, end + 1):
        scene.frame_set(f)
        for o in objects:
            samples[o.name].append(o.matrix_world.copy())
    scene.frame_set(frame[0], subframe=frame[1])

    materials, material_index = [], {}

    def material_ref(desc_key, desc):
        if desc_key not in material_index:
            material_index[desc_key] = len(materials)
            materials.append(desc)
        return material_index[desc_key]

    index = {}
    nodes = []
    for o in objects:
        node = {"name": o.name}
        parent = o.parent
        while parent is not None and parent.name not in index:
            parent = parent.parent
        if parent is not None:
            node["parent"] = index[parent.name]
        keys = []
        for k, world in enumerate(samples[o.name]):
            local = world if parent is None else samples[parent.name][k].inverted_safe() @ world
            keys.append({"tick": k * TICKS_PER_FRAME, "matrix": _rows(local)})
        if all(key["matrix"] == keys[0]["matrix"] for key in keys):
            keys = keys[:1]
        node["transform"] = keys if len(keys) > 1 else keys[0]
        props = _user_props(o)
        if props:
            node["userProps"] = props

        if o.type == "MESH":
            node["kind"] = "mesh"
            active = [m for m in o.modifiers if m.show_viewport or m.show_render]
            if active:
                notes.warn("Object %s: modifiers not applied (%s) are left out; apply them to export their result"
                           % (o.name, ", ".join(m.name for m in active)))
            node["mesh"] = describe_mesh(o.data)
            slots = [describe_material(s.material, o, notes, pages) for s in o.material_slots]
            refs = [None if d is None else material_ref(("std", o.material_slots[i].material.name), d)
                    for i, d in enumerate(slots)]
            if len(refs) == 1 and refs[0] is not None:
                node["material"] = refs[0]
            elif any(r is not None for r in refs):
                multi = {"name": o.name, "kind": "multi", "subMaterials": refs}
                node["material"] = material_ref(("multi", tuple(refs)), multi)
        elif o.type == "EMPTY":
            node["kind"] = "helper"
        elif o.type == "CAMERA":
            node["kind"] = "camera"
        elif o.type == "LIGHT":
            node["kind"] = "light"
        else:
            node["kind"] = "unmeshable"
            if o.type in GEOMETRY_TYPES:
                notes.warn("Object %s is a %s, not a mesh, and is left out; convert it to a mesh to export it"
                           % (o.name, o.type.lower()))
        index[o.name] = len(nodes)
        nodes.append(node)

    frames = end - start
    return {"time": {"current": 0, "start": 0, "end": frames * TICKS_PER_FRAME,
                     "ticksPerFrame": TICKS_PER_FRAME, "frameRate": rate},
            "materials": materials, "nodes": nodes}
