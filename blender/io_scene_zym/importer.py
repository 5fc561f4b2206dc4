"""File > Import > ZYM model (.zym)."""
import os
import tempfile

import bpy
from bpy.props import StringProperty
from bpy_extras.io_utils import ImportHelper

from .programs import find_program, run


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
