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

from . import scene as zym_scene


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


def find_program(context, name):
    """The program's path: the one set in the preferences, else found on
    PATH. (None, reason) when there is none."""
    addon = context.preferences.addons.get(__name__)
    set_path = getattr(addon.preferences, name + "_path", "") if addon else ""
    if set_path:
        path = bpy.path.abspath(set_path)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path, None
        return None, "%s is not found at %s (set in the add-on's preferences)" % (name, path)
    path = shutil.which(name)
    if path:
        return path, None
    return None, "%s is not found on PATH; install it or set its path in the add-on's preferences" % name


def run(args):
    """Runs a program with an argument list (no shell): (status, its output
    lines); status None when it cannot be started."""
    try:
        done = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, errors="replace")
    except OSError as e:
        return None, ["%s cannot be run: %s" % (args[0], e.strerror or e)]
    lines = [l for l in (done.stderr + done.stdout).splitlines() if l.strip()]
    return done.returncode, lines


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


def numpy_bool_alias():
    """Blender 3.4's glTF importer asks numpy for np.bool, an alias of bool
    that numpy 1.24 (Debian 12's) no longer has; it is put back."""
    try:
        import numpy
    except ImportError:
        return
    if "bool" not in numpy.__dict__:
        numpy.bool = bool


class ImportZym(bpy.types.Operator, ImportHelper):
    """Import a ZYM model, turned into glTF by zymconvert"""
    bl_idname = "import_scene.zym"
    bl_label = "Import ZYM"
    bl_options = {"UNDO"}

    filename_ext = ".zym"
    filter_glob: StringProperty(default="*.zym;*.imd", options={"HIDDEN"})

    def execute(self, context):
        program, why = find_program(context, "zymconvert")
        if not program:
            self.report({"ERROR"}, why)
            return {"CANCELLED"}
        with tempfile.TemporaryDirectory(prefix="zym-") as folder:
            name = os.path.splitext(os.path.basename(self.filepath))[0] or "model"
            gltf = os.path.join(folder, name + ".gltf")
            model = bpy.path.abspath(self.filepath)
            status, lines = run([program, model, gltf])
            if status != 0 or not os.path.isfile(gltf):
                self.report({"ERROR"}, "zymconvert could not convert %s:\n%s" % (model, "\n".join(lines)))
                return {"CANCELLED"}
            for line in lines:
                self.report({"WARNING"}, line)
            numpy_bool_alias()
            # The page's PNG lives in the temporary folder: it is packed into the .blend file.
            result = bpy.ops.import_scene.gltf(filepath=gltf, import_pack_images=True)
            if "FINISHED" not in result:
                self.report({"ERROR"}, "Blender's glTF importer could not read zymconvert's output")
                return {"CANCELLED"}
        return {"FINISHED"}


def menu_export(self, context):
    self.layout.operator(ExportZym.bl_idname, text="ZYM model (.zym)")


def menu_import(self, context):
    self.layout.operator(ImportZym.bl_idname, text="ZYM model (.zym)")


classes = (ZymPreferences, ExportZym, ImportZym)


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
