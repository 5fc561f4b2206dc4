"""Where Blender's Python API differs between the versions the add-on runs
on (3.4 to 5.0): one small function for each difference, so that the rest
of the add-on has one code path. Each one asks Blender for the feature
rather than for its version number."""
import bpy


def material_node_tree(material):
    """The material's shader node tree, or None when it has none in use.
    Before 5.0 a material has nodes only with use_nodes ticked; from 5.0 on
    every material has them, and reading use_nodes is deprecated."""
    if material is None or material.node_tree is None:
        return None
    if _material_nodes_optional() and not material.use_nodes:
        return None
    return material.node_tree


def enable_material_nodes(material):
    """Gives the material its shader nodes (a Principled BSDF into the
    Material Output, as Blender makes them) and returns its node tree.
    Before 5.0 that is ticking use_nodes; 5.0 makes them with the material."""
    if _material_nodes_optional():
        material.use_nodes = True
    return material.node_tree


def _material_nodes_optional():
    """Before 5.0 use_nodes decides whether a material has nodes; 5.0 marks
    it deprecated (and 6.0 removes it)."""
    prop = bpy.types.Material.bl_rna.properties.get("use_nodes")
    return prop is not None and not getattr(prop, "is_deprecated", False)


# The Principled BSDF's inputs that 4.0 renamed, by their names before it.
_PRINCIPLED_RENAMED = {
    "Subsurface": "Subsurface Weight",
    "Specular": "Specular IOR Level",
    "Transmission": "Transmission Weight",
    "Clearcoat": "Coat Weight",
    "Clearcoat Roughness": "Coat Roughness",
    "Clearcoat Normal": "Coat Normal",
    "Sheen": "Sheen Weight",
    "Emission": "Emission Color",
}


def principled_input(node, name):
    """The Principled BSDF node's input socket of that name, given by the
    name it has in 3.x or in 4.0 and later ("Base Color" and "Alpha" are the
    same in all); None when the node has no such input."""
    inputs = node.inputs
    if name in inputs:
        return inputs[name]
    for old, new in _PRINCIPLED_RENAMED.items():
        if name == old and new in inputs:
            return inputs[new]
        if name == new and old in inputs:
            return inputs[old]
    return None


def grease_pencil_types():
    """The object types of grease pencil drawings in this Blender: GPENCIL
    before 4.3, GREASEPENCIL from 4.3 on (4.2 has both)."""
    types = bpy.types.Object.bl_rna.properties["type"].enum_items.keys()
    return {t for t in ("GPENCIL", "GREASEPENCIL") if t in types}


def action_fcurves(id_data):
    """The F-curves that animate id_data (an object, say) through its action:
    before 4.4 the action's own; from 4.4 on (layered actions, whose
    action.fcurves 5.0 removed) those of the action's slot that id_data
    uses. An empty list when nothing is assigned."""
    anim = id_data.animation_data
    if anim is None or anim.action is None:
        return []
    if not hasattr(anim, "action_slot"):
        return list(anim.action.fcurves)
    from bpy_extras import anim_utils
    bag = anim_utils.animdata_get_channelbag_for_assigned_slot(anim)
    return list(bag.fcurves) if bag is not None else []


def ensure_fcurve(id_data, data_path, index=0):
    """The F-curve of id_data's action for data_path[index], made (with the
    action, and from 4.4 on its slot) when missing: for keyframes written
    point by point (fcurve.keyframe_points) rather than keyframe_insert."""
    anim = id_data.animation_data or id_data.animation_data_create()
    if anim.action is None:
        anim.action = bpy.data.actions.new(id_data.name + "Action")
    action = anim.action
    if not hasattr(anim, "action_slot"):
        fcurves = action.fcurves
    else:
        from bpy_extras import anim_utils
        if anim.action_slot is None:
            slot = action.slots.new(id_data.id_type, id_data.name)
            anim.action_slot = slot
        fcurves = anim_utils.action_ensure_channelbag_for_slot(action, anim.action_slot).fcurves
    return fcurves.find(data_path, index=index) or fcurves.new(data_path, index=index)


def gltf_import_options(**options):
    """The keyword arguments for bpy.ops.import_scene.gltf that import alike
    on every version: the options given (those this Blender's importer has),
    and for 5.0's new ones the behaviour before them: objects into the
    active collection, not a new one named after the glTF scene, and every
    primitive's material slot kept, not merged."""
    known = bpy.ops.import_scene.gltf.get_rna_type().properties.keys()
    wanted = {"import_scene_as_collection": False, "import_merge_material_slots": False}
    wanted.update(options)
    return {k: v for k, v in wanted.items() if k in known}


def set_blended_alpha(material):
    """Shows the material's alpha blended in the viewport: blend_method
    before 4.2, surface_render_method from 4.2 on (EEVEE Next)."""
    if hasattr(material, "surface_render_method"):
        material.surface_render_method = "BLENDED"
    else:
        material.blend_method = "BLEND"


def save_image_copy(image, path):
    """Writes the image's pixels to path as a PNG file and leaves the image
    as it was. 5.0's Image.save has save_copy for that; before it, save()
    would turn a generated or painted image into a file image of that path
    (and its pixels lost on the next reload), so a temporary image of the
    same pixels is saved instead. Raises RuntimeError when it cannot."""
    if "save_copy" in bpy.types.Image.bl_rna.functions["save"].parameters:
        saved = image.file_format
        try:
            image.file_format = "PNG"
            image.save(filepath=path, save_copy=True)
        finally:
            image.file_format = saved
        return
    width, height = image.size
    copy = bpy.data.images.new("zym page copy", width, height, alpha=True, float_buffer=image.is_float)
    try:
        copy.colorspace_settings.name = image.colorspace_settings.name
        pixels = [0.0] * (width * height * 4)
        image.pixels.foreach_get(pixels)
        copy.pixels.foreach_set(pixels)
        copy.filepath_raw = path
        copy.file_format = "PNG"
        copy.save()
    finally:
        bpy.data.images.remove(copy)
