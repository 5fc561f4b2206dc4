"""The scene description (docs/scene-format.md) of a Blender scene: what
the viewport shows, as the exporter's modeller would hold it.

Blender, like the modeller the exporter was written for, is Z-up and
right-handed with faces counter-clockwise seen from outside, so points and
transforms go over as they are. Each object goes over as Blender evaluates
it (modifiers and shape keys applied, curves and text as their mesh form,
collection instances realised). What the description cannot carry is
collected as notes naming the object: warnings (the export goes on), errors
(nothing is exported) and the objects left out with the reason.
"""
import os
import re

import bpy

from . import compat

TICKS_PER_FRAME = 160

# Objects that have a mesh form Blender can give.
MESHABLE_TYPES = {"MESH", "CURVE", "SURFACE", "FONT", "META"}

# What an object is that has no mesh form, as the warning names it.
KIND_WORDS = {
    "LIGHT": "a light", "CAMERA": "a camera", "SPEAKER": "a speaker", "LIGHT_PROBE": "a light probe",
    "LIGHTPROBE": "a light probe", "ARMATURE": "an armature", "LATTICE": "a lattice",
    "GPENCIL": "a grease pencil object", "GREASEPENCIL": "a grease pencil object",
    "CURVES": "a hair curves object", "POINTCLOUD": "a point cloud", "VOLUME": "a volume",
}

# The connector slots, in the exporter's order, by the names it knows.
CONNECTOR_TAGS = ("connector", "vtol", "left propulsion", "right propulsion")

# At most this many names in the line of objects left out.
LEFT_OUT_NAMES = 12


class Notes:
    """What the export says besides the model: warnings, errors, notes
    (information) and the objects left out with their reasons."""

    def __init__(self):
        self.warnings = []
        self.errors = []
        self.infos = []
        self.left_out = []

    def warn(self, text):
        self.warnings.append(text)

    def error(self, text):
        self.errors.append(text)

    def note(self, text):
        self.infos.append(text)

    def leave_out(self, name, reason):
        self.left_out.append((name, reason))

    def left_out_line(self):
        """One line naming every object left out and why, or None."""
        if not self.left_out:
            return None
        parts = ["%s (%s)" % pair for pair in self.left_out[:LEFT_OUT_NAMES]]
        more = len(self.left_out) - LEFT_OUT_NAMES
        if more > 0:
            parts.append("and %d more" % more)
        return "Not exported: " + ", ".join(parts)


class Facts:
    """What the description found that the operator decides on: whether a
    page is wanted, and what moves."""

    def __init__(self):
        self.textured = 0           # materials with an image
        self.page_images = []       # images that are not .bmp files on disk: only a page takes them
        self.moving = []            # exported meshes and connectors that move
        self.moving_others = []     # other objects that move (not exported, or plain empties)
        self.anim_property = None   # the object carrying an ANIM_TYPE property, if any
        self.connectors = 0         # connector empties exported


def connector_slot(name):
    """The connector slot an empty's name asks for, or None: the exporter's
    names in any letter case, with Blender's duplicate suffix (.001) and
    with _ or - for the space of the two-word names."""
    base = re.sub(r"\.\d{3,}$", "", name.strip())
    key = re.sub(r"[\s_\-]+", " ", base).lower()
    return CONNECTOR_TAGS.index(key) if key in CONNECTOR_TAGS else None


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

# The extension of an image held in the .blend file, by its format.
FORMAT_EXTENSIONS = {"PNG": ".png", "JPEG": ".jpg", "TARGA": ".tga", "TARGA_RAW": ".tga", "BMP": ".bmp"}


def image_file(image, folder):
    """The image as a file on disk: its own file, or (when it is packed
    into the .blend file or made in Blender) a copy written into folder.
    (path, None), or (None, reason)."""
    if image.source == "FILE" and image.packed_file is None:
        return os.path.normpath(bpy.path.abspath(image.filepath, library=image.library)), None
    stem = os.path.splitext(bpy.path.basename(image.filepath))[0] if image.filepath else ""
    stem = re.sub(r"[^A-Za-z0-9_-]+", "_", stem or image.name) or "image"
    if image.packed_file is not None:
        ext = os.path.splitext(image.filepath)[1].lower()
        if ext not in PAGE_IMAGE_TYPES:
            ext = FORMAT_EXTENSIONS.get(image.file_format)
        if ext is None:
            return None, "it is packed as %s, which a page does not take" % image.file_format
        path = os.path.join(folder, stem + ext)
        with open(path, "wb") as f:
            f.write(image.packed_file.data)
        return path, None
    if image.source == "GENERATED":
        path = os.path.join(folder, stem + ".png")
        try:
            compat.save_image_copy(image, path)
        except RuntimeError as e:
            return None, "it cannot be saved for the page: %s" % e
        return path, None
    return None, "it is a %s image, not a picture file" % image.source.lower()


def describe_material(material, obj_name, notes, facts, pages, folder):
    """The description of a material with an image texture, or None for an
    untextured one. pages: "AUTO", "ON" or "OFF", whether images other than
    .bmp files may go on a page. Images held in the .blend file are written
    into folder. What cannot be carried is warned of (exported untextured),
    a missing image file is an error."""
    if material is None or compat.material_node_tree(material) is None:
        return None
    where = "Object %s, material %s" % (obj_name, material.name)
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
        notes.warn("%s: the Base Color comes from a %s node, not an Image Texture; exported untextured "
                   "(bake it to an image to export it)" % (where, node.bl_label))
        return None
    image = node.image
    if image is None:
        notes.warn("%s: the Image Texture node has no image; exported untextured" % where)
        return None
    on_disk = image.source == "FILE" and image.packed_file is None
    if on_disk:
        path = os.path.normpath(bpy.path.abspath(image.filepath, library=image.library))
        if not os.path.isfile(path):
            notes.error("%s: the image file %s is not found" % (where, path))
            return None
    bmp_on_disk = on_disk and path.lower().endswith(".bmp")
    if not bmp_on_disk:
        if pages == "OFF":
            notes.warn("%s: the image %s is not a .bmp file on disk, and Pages is Off; exported untextured "
                       "(set Pages to Auto to put it on a page)" % (where, image.name))
            return None
        if on_disk and not path.lower().endswith(PAGE_IMAGE_TYPES):
            notes.warn("%s: the image %s is not a PNG, JPEG, TGA or BMP file, the kinds a page is made from; "
                       "exported untextured (save it as PNG)" % (where, os.path.basename(path)))
            return None
        if not on_disk:
            path, why = image_file(image, folder)
            if path is None:
                notes.warn("%s: the image %s cannot go on a page: %s; exported untextured"
                           % (where, image.name, why))
                return None
        facts.page_images.append(image.name)
    mapping = _mapping(node, where, notes)
    if mapping is None:
        return None
    tiling, offset, angle = mapping
    facts.textured += 1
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


def _mesh_form(obj, depsgraph, apply_modifiers, notes):
    """The description of the mesh the object shows, or (None, reason)."""
    if obj.type == "MESH" and not apply_modifiers:
        active = [m.name for m in obj.modifiers if m.show_viewport]
        keys = obj.data.shape_keys
        if active:
            notes.warn("Object %s: its modifiers (%s) are not applied, as Apply Modifiers is off"
                       % (obj.name, ", ".join(active)))
        if keys is not None and len(keys.key_blocks) > 1:
            notes.warn("Object %s: its shape keys are not applied, as Apply Modifiers is off; "
                       "the basis shape is exported" % obj.name)
        return describe_mesh(obj.data), None
    evaluated = obj.evaluated_get(depsgraph)
    try:
        mesh = evaluated.to_mesh()
    except RuntimeError:
        mesh = None
    if mesh is None:
        return None, "it has no mesh form"
    try:
        return describe_mesh(mesh), None
    finally:
        evaluated.to_mesh_clear()


def _materials(slots, obj_name, notes, facts, pages, folder, material_ref):
    """The node's material index (a multi material for several slots), or None."""
    descs = [describe_material(getattr(s.material, "original", s.material), obj_name, notes, facts, pages, folder)
             for s in slots]
    refs = [None if d is None else material_ref(("std", d["name"]), d) for d in descs]
    if len(refs) == 1 and refs[0] is not None:
        return refs[0]
    if any(r is not None for r in refs):
        return material_ref(("multi", tuple(refs)), {"name": obj_name, "kind": "multi", "subMaterials": refs})
    return None


def _instances(depsgraph, instancers, take):
    """Calls take(key, instancer name, evaluated object, world matrix) for
    each instance the instancers show (collection instances, particles,
    geometry nodes) and gives what it returns, where not None. The
    evaluated object lives only during the call. An object's own geometry
    (a curve's or a text's, which Blender hands out as an instance of
    itself) is not an instance."""
    found = []
    for inst in depsgraph.object_instances:
        if not inst.is_instance or inst.parent is None:
            continue
        parent = inst.parent.original.name
        obj = inst.object
        if parent not in instancers or obj.original.name == parent:
            continue
        got = take((parent, tuple(inst.persistent_id), obj.original.name), parent, obj, inst.matrix_world.copy())
        if got is not None:
            found.append(got)
    return found


def _shown(obj):
    """Whether the viewport shows the object: visible, or hidden at this
    frame only by keyed viewport visibility (the levels of a flip-book,
    each shown on its own frame)."""
    if obj.visible_get():
        return True
    return not obj.hide_get() and any(c.data_path == "hide_viewport" for c in compat.action_fcurves(obj))


def _moves(matrices):
    """Whether a sampled world matrix differs from the first one."""
    first = matrices[0]
    return any(any(abs(m[r][c] - first[r][c]) > 1e-6 * max(1.0, abs(first[r][c]))
                   for r in range(4) for c in range(4)) for m in matrices[1:])


def describe_scene(context, notes, facts, folder, selection_only=False, apply_modifiers=True,
                   pages="AUTO", only=None):
    """The description of the scene as a dict, at the first frame of its
    range; notes and facts filled. folder takes copies of images held in
    the .blend file. only: the names of the objects to export (a batch's
    collection), else every object of the view layer."""
    scene = context.scene
    objects = outliner_order(context.view_layer)
    if only is not None:
        objects = [o for o in objects if o.name in only]
    if selection_only:
        objects = [o for o in objects if o.select_get()]
    start, end = scene.frame_start, scene.frame_end
    fps = scene.render.fps / scene.render.fps_base
    rate = max(1, round(fps))
    if abs(fps - rate) > 1e-6:
        notes.warn("The scene's frame rate %.3f is written as %d frames a second" % (fps, rate))

    # Connector empties: one for each slot; the others are left out.
    claims = {}
    for o in objects:
        if o.type == "EMPTY" and _shown(o):
            slot = connector_slot(o.name)
            if slot is not None:
                claims.setdefault(slot, []).append(o)
    connector_names = {}
    for slot, claimants in claims.items():
        exact = [o for o in claimants if o.name.lower() == CONNECTOR_TAGS[slot]]
        kept = (exact or claimants)[0]
        connector_names[kept.name] = CONNECTOR_TAGS[slot]
        if len(claimants) > 1:
            others = [o.name for o in claimants if o is not kept]
            notes.warn("Empties %s all name the %s slot; %s is kept and %s left out"
                       % (", ".join([kept.name] + others), CONNECTOR_TAGS[slot], kept.name, ", ".join(others)))

    frame = scene.frame_current, scene.frame_subframe
    scene.frame_set(start)
    depsgraph = context.evaluated_depsgraph_get()

    materials, material_index = [], {}

    def material_ref(key, desc):
        if key not in material_index:
            material_index[key] = len(materials)
            materials.append(desc)
        return material_index[key]

    # The nodes at the first frame: what each object is, in outliner order,
    # then the instances the instancers among them show.
    index = {}
    nodes = []
    kept = []          # (object, node) of the objects exported
    instancers = set()
    for o in objects:
        if not _shown(o):
            notes.leave_out(o.name, "hidden")
            continue
        node = {"name": o.name}
        if o.type in MESHABLE_TYPES:
            mesh, why = _mesh_form(o, depsgraph, apply_modifiers, notes)
            if mesh is None or not mesh["faces"]:
                notes.leave_out(o.name, why or "it has no faces")
                continue
            node["kind"] = "mesh"
            node["mesh"] = mesh
            material = _materials(o.evaluated_get(depsgraph).material_slots, o.name, notes, facts, pages,
                                  folder, material_ref)
            if material is not None:
                node["material"] = material
        elif o.type == "EMPTY":
            slot = connector_slot(o.name)
            if slot is not None:
                if o.name not in connector_names:
                    continue  # said in the warning on the slot
                node["name"] = connector_names[o.name]
                facts.connectors += 1
            node["kind"] = "helper"
        else:
            notes.leave_out(o.name, KIND_WORDS.get(o.type, "a %s, which has no mesh form" % o.type.lower()))
            continue
        # Any object may show instances (of a collection, of particles or
        # of geometry nodes); those it shows follow it.
        instancers.add(o.name)
        props = _user_props(o)
        if props:
            node["userProps"] = props
            if re.search(r"^\s*ANIM_TYPE\s*=", props, re.IGNORECASE | re.MULTILINE) and facts.anim_property is None:
                facts.anim_property = o.name
        kept.append((o, node))

    # The mesh instances each instancer shows, in the order of their ids.
    def instance_node(key, parent, obj, matrix):
        if obj.type not in MESHABLE_TYPES:
            return None
        mesh, why = _mesh_form(obj, depsgraph, True, notes)
        if mesh is None or not mesh["faces"]:
            return None
        node = {"kind": "mesh", "mesh": mesh}
        material = _materials(obj.material_slots, "%s/%s" % (parent, obj.original.name), notes, facts, pages,
                              folder, material_ref)
        if material is not None:
            node["material"] = material
        return key, node

    instance_nodes = {}
    names = {}
    for key, node in sorted(_instances(depsgraph, instancers, instance_node), key=lambda found: found[0]):
        base = "%s/%s" % (key[0], key[2])
        names[base] = names.get(base, 0) + 1
        node["name"] = base if names[base] == 1 else "%s.%d" % (base, names[base])
        instance_nodes.setdefault(key[0], []).append((key, node))

    # Every exported object's world matrix at every frame of the range.
    samples = {o.name: [] for o in objects}
    inst_samples = {key: [] for shown in instance_nodes.values() for key, _ in shown}
    instancers = set(instance_nodes)
    for f in range(start, end + 1):
        if f != start:
            scene.frame_set(f)
        for o in objects:
            samples[o.name].append(o.matrix_world.copy())
        if inst_samples:
            seen = dict(_instances(context.evaluated_depsgraph_get(), instancers,
                                   lambda key, parent, obj, matrix: (key, matrix)))
            for key, series in inst_samples.items():
                series.append(seen.get(key, series[-1] if series else None))
    scene.frame_set(frame[0], subframe=frame[1])

    exported = {o.name for o, _ in kept}
    for o, node in kept:
        parent = o.parent
        while parent is not None and parent.name not in index:
            parent = parent.parent
        if parent is not None:
            node["parent"] = index[parent.name]
        node["transform"] = _keys(samples[o.name], samples[parent.name] if parent is not None else None)
        if _moves(samples[o.name]):
            (facts.moving if node["kind"] == "mesh" or o.name in connector_names else facts.moving_others).append(o.name)
        index[o.name] = len(nodes)
        nodes.append(node)
        # The instances the object shows follow it.
        for key, shown in instance_nodes.get(o.name, []):
            series = inst_samples[key]
            shown["transform"] = _keys(series, None)
            if _moves(series):
                facts.moving.append(shown["name"])
            nodes.append(shown)
    for o in objects:
        if o.name not in exported and _shown(o) and len(samples[o.name]) > 1 and _moves(samples[o.name]):
            facts.moving_others.append(o.name)

    frames = end - start
    return {"time": {"current": 0, "start": 0, "end": frames * TICKS_PER_FRAME,
                     "ticksPerFrame": TICKS_PER_FRAME, "frameRate": rate},
            "materials": materials, "nodes": nodes}


def _keys(world, parent_world):
    """The transform keys of a node (relative to its parent), one a frame
    from tick 0, or one key when it stands still."""
    keys = []
    for k, matrix in enumerate(world):
        local = matrix if parent_world is None else parent_world[k].inverted_safe() @ matrix
        keys.append({"tick": k * TICKS_PER_FRAME, "matrix": _rows(local)})
    if all(key["matrix"] == keys[0]["matrix"] for key in keys):
        return keys[0]
    return keys
