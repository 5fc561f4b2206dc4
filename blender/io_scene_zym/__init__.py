"""File > Export > ZYM model (.zym) and File > Import > ZYM model (.zym).

The export writes the scene description of the Blender scene and has
zymexport export it with the Kestrel.dle exporter, so that the model is
checked and written exactly as zymexport would from any other scene. The
import has zymconvert turn the model into glTF and reads that with Blender's
own glTF importer.
"""
bl_info = {
    "name": "ZYM model format (Kestrel exporter)",
    "author": "Kestrel tools team",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "File > Export > ZYM model (.zym), File > Import > ZYM model (.zym)",
    "description": "Exports the scene to a ZYM model through zymexport; imports ZYM models through zymconvert",
    "category": "Import-Export",
}

import json
import os
import shutil
import subprocess
import tempfile

import bpy
from bpy.props import BoolProperty, EnumProperty, FloatProperty, StringProperty
from bpy_extras.io_utils import ExportHelper, ImportHelper

from . import importer as zym_importer
from . import scene as zym_scene
from .programs import find_program, run


class ZymPreferences(bpy.types.AddonPreferences):
    bl_idname = __name__

    zymexport_path: StringProperty(
        name="zymexport", subtype="FILE_PATH",
        description="The zymexport program; empty to find it on PATH")
    zymconvert_path: StringProperty(
        name="zymconvert", subtype="FILE_PATH",
        description="The zymconvert program; empty to find it on PATH")

    def draw(self, context):
        self.layout.prop(self, "zymexport_path")
        self.layout.prop(self, "zymconvert_path")


class ExportZym(bpy.types.Operator, ExportHelper):
    """Export the scene as a ZYM model (and animation file) with zymexport"""
    bl_idname = "export_scene.zym"
    bl_label = "Export ZYM"
    bl_options = {"PRESET"}

    filename_ext = ".zym"
    filter_glob: StringProperty(default="*.zym", options={"HIDDEN"})

    use_selection: BoolProperty(name="Selection Only", default=False,
                                description="Export the selected objects only")
    size_mode: EnumProperty(
        name="Size", default="SCALE",
        items=[("SCALE", "Scale", "Multiply every position by the scale"),
               ("FIT", "Fit", "Scale the scene so that its largest extent is this many model units")])
    scale: FloatProperty(name="Scale", default=1.0, min=1e-6, soft_max=10000.0,
                         description="Model points are whole numbers: a scene in metres wants about 100")
    fit: FloatProperty(name="Fit to Units", default=256.0, min=1e-6, soft_max=32767.0,
                       description="The largest extent of the mesh points, in model units")
    pages: BoolProperty(name="Pages", default=False,
                        description="Pack the image textures (PNG, JPEG, TGA or BMP) onto one texture page, "
                                    "written beside the model as NAME.pcx and NAME.bmp")

    def draw(self, context):
        layout = self.layout
        layout.prop(self, "use_selection")
        layout.prop(self, "size_mode", expand=True)
        layout.prop(self, "scale" if self.size_mode == "SCALE" else "fit")
        layout.prop(self, "pages")

    def execute(self, context):
        program, why = find_program(context, "zymexport")
        if not program:
            self.report({"ERROR"}, why)
            return {"CANCELLED"}
        notes = zym_scene.Notes()
        # Edits made in Edit Mode reach the mesh (and its UV data) only in Object Mode.
        editing = context.object is not None and context.object.mode == "EDIT"
        if editing:
            bpy.ops.object.mode_set(mode="OBJECT")
        try:
            desc = zym_scene.describe_scene(context, self.use_selection, notes, self.pages)
        finally:
            if editing:
                bpy.ops.object.mode_set(mode="EDIT")
        for text in notes.warnings:
            self.report({"WARNING"}, text)
        if notes.errors:
            self.report({"ERROR"}, "Nothing exported:\n" + "\n".join(notes.errors))
            return {"CANCELLED"}
        # The properties are single precision: 0.3 is passed as 0.3, not 0.30000001.
        size = ["--scale", "%.7g" % self.scale] if self.size_mode == "SCALE" else ["--fit", "%.7g" % self.fit]
        if self.pages:
            size.append("--pages")
        out = bpy.path.abspath(self.filepath)
        with tempfile.TemporaryDirectory(prefix="zym-") as folder:
            scene_file = os.path.join(folder, "scene.json")
            with open(scene_file, "w") as f:
                json.dump(desc, f)
            status, lines = run([program] + size + [scene_file, out])
        # The description's file is a temporary: its messages name the scene instead.
        lines = [l.replace(scene_file, "scene") for l in lines]
        if status is None:
            self.report({"ERROR"}, "\n".join(lines))
            return {"CANCELLED"}
        if status != 0:
            self.report({"ERROR"}, "zymexport refused the export; the old files are as they were:\n"
                        + "\n".join(lines))
            return {"CANCELLED"}
        for line in lines:
            self.report({"WARNING"} if "warning" in line or line.startswith("ZYMEXP:") else {"INFO"}, line)
        self.report({"INFO"}, "Exported %s" % out)
        return {"FINISHED"}


def menu_export(self, context):
    self.layout.operator(ExportZym.bl_idname, text="ZYM model (.zym)")


def menu_import(self, context):
    self.layout.operator(zym_importer.ImportZym.bl_idname, text="ZYM model (.zym)")


classes = (ZymPreferences, ExportZym, zym_importer.ImportZym)


def register():
    for cls in classes:
        bpy.utils.register_class(cls)
    bpy.types.TOPBAR_MT_file_export.append(menu_export)
    bpy.types.TOPBAR_MT_file_import.append(menu_import)


def unregister():
    bpy.types.TOPBAR_MT_file_import.remove(menu_import)
    bpy.types.TOPBAR_MT_file_export.remove(menu_export)
    for cls in reversed(classes):
        bpy.utils.unregister_class(cls)
