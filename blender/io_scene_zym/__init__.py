"""File > Export > ZYM model (.zym) and File > Import > ZYM model (.zym).

The export writes the scene description of what the viewport shows and has
zymexport export it with the Kestrel.dle exporter, so that the model is
checked and written exactly as zymexport would from any other scene; then
Cleaver builds its BSP tree, so that the file is the one the game loads. The import reads the model (and its animation
file) with the add-on's own reader.
"""
bl_info = {
    "name": "ZYM model format (Kestrel exporter)",
    "author": "Kestrel tools team",
    "version": (1, 1, 0),
    "blender": (3, 4, 0),
    "location": "File > Export > ZYM model (.zym), File > Import > ZYM model (.zym)",
    "description": "Exports the scene to a game-ready ZYM model through zymexport and Cleaver; "
                   "imports ZYM models with the add-on's own reader",
    "category": "Import-Export",
}

import json
import os
import re
import shutil
import tempfile
import traceback

import bpy
from bpy.props import BoolProperty, EnumProperty, FloatProperty, StringProperty
from bpy_extras.io_utils import ExportHelper

from . import importer as zym_importer
from . import messages
from . import scene as zym_scene
from .programs import find_program, run


class ZymPreferences(bpy.types.AddonPreferences):
    bl_idname = __name__

    zymexport_path: StringProperty(
        name="zymexport", subtype="FILE_PATH",
        description="The zymexport program; empty to find it on PATH")
    zymconvert_path: StringProperty(
        name="zymconvert", subtype="FILE_PATH",
        description="The zymconvert program; empty to find it beside zymexport or on PATH")
    cleaver_path: StringProperty(
        name="cleaver", subtype="FILE_PATH",
        description="The cleaver program (Build BSP); empty to find it beside zymexport or on PATH")

    def draw(self, context):
        self.layout.prop(self, "zymexport_path")
        self.layout.prop(self, "cleaver_path")
        self.layout.prop(self, "zymconvert_path")


class Outcome:
    """One model's export: whether it was written, its reason when not,
    and what is to be shown besides."""

    def __init__(self, path):
        self.path = path
        self.written = False
        self.reason = None
        self.details = []
        self.warnings = []
        self.infos = []


class ExportZym(bpy.types.Operator, ExportHelper):
    """Export what the viewport shows as a game-ready ZYM model (and animation file)"""
    bl_idname = "export_scene.zym"
    bl_label = "Export ZYM"
    bl_options = {"PRESET"}

    filename_ext = ".zym"
    filter_glob: StringProperty(default="*.zym", options={"HIDDEN"})

    use_selection: BoolProperty(name="Selection Only", default=False,
                                description="Export the selected objects only")
    batch: BoolProperty(name="Batch", default=False,
                        description="One model for each top-level collection, named after it, "
                                    "in the folder of the file name given")
    apply_modifiers: BoolProperty(name="Apply Modifiers", default=True,
                                  description="Export each object as the viewport shows it: modifiers and "
                                              "shape keys applied")
    size_mode: EnumProperty(
        name="Size", default="SCALE",
        items=[("SCALE", "Scale", "Multiply every position by the scale"),
               ("FIT", "Fit", "Scale the scene so that its largest extent is this many model units")])
    scale: FloatProperty(name="Scale", default=100.0, min=1e-6, soft_max=10000.0,
                         description="Model points are whole numbers: 100 makes a metre 100 model units")
    fit: FloatProperty(name="Fit to Units", default=256.0, min=1e-6, soft_max=32767.0,
                       description="The largest extent of the mesh points, in model units")
    animation: EnumProperty(
        name="Animation", default="AUTO",
        items=[("AUTO", "Auto", "A transform animation when an exported mesh or connector moves over the "
                                "frame range, else a still model; an ANIM_TYPE property decides where one is set"),
               ("NONE", "None", "A still model, as the scene stands at the first frame"),
               ("TRANSFORM", "Transform", "Each mesh a level that moves, turns and scales over the frame "
                                          "range, written to NAME.ani"),
               ("FRAMES", "Frames", "Each mesh a frame of a flip-book, written to NAME.ani")])
    pages: EnumProperty(
        name="Pages", default="AUTO",
        items=[("AUTO", "Auto", "Pack the image textures onto a texture page (NAME.pcx and NAME.bmp) when a "
                                "material shows an image that is not a .bmp file"),
               ("ON", "On", "Always pack the image textures onto a texture page"),
               ("OFF", "Off", "No page: materials must show .bmp files; others export untextured")])
    build_bsp: BoolProperty(name="Build BSP", default=True,
                            description="Run Cleaver's BSP build on the model written, so that the file is "
                                        "the one the game loads")

    def draw(self, context):
        layout = self.layout
        layout.prop(self, "use_selection")
        layout.prop(self, "batch")
        layout.prop(self, "apply_modifiers")
        layout.prop(self, "size_mode", expand=True)
        layout.prop(self, "scale" if self.size_mode == "SCALE" else "fit")
        layout.prop(self, "animation")
        layout.prop(self, "pages")
        layout.prop(self, "build_bsp")

    def execute(self, context):
        program, why = find_program(context, "zymexport")
        if not program:
            self.report({"ERROR"}, why)
            return {"CANCELLED"}
        cleaver = None
        if self.build_bsp:
            cleaver, why = find_program(context, "cleaver")
            if not cleaver:
                self.report({"ERROR"}, why + "; or turn Build BSP off")
                return {"CANCELLED"}
        out = bpy.path.abspath(self.filepath)
        if self.batch:
            jobs, notes = batch_jobs(context, out)
            for text in notes:
                self.report({"WARNING"}, text)
            if not jobs:
                self.report({"ERROR"}, "Batch: the scene has no top-level collection with objects to export")
                return {"CANCELLED"}
        else:
            jobs = [(None, out)]
        # Edits made in Edit Mode reach the mesh (and its UV data) only in Object Mode.
        editing = context.object is not None and context.object.mode == "EDIT"
        if editing:
            bpy.ops.object.mode_set(mode="OBJECT")
        try:
            outcomes = [self.export_one(context, program, cleaver, only, path) for only, path in jobs]
        except Exception as e:  # a fault of the add-on: one line, not a trace, before the details
            self.report({"ERROR"}, "The export stopped on a fault of the add-on (%s: %s); nothing more was "
                                   "written. Please report it with the .blend file:\n%s"
                        % (type(e).__name__, e, traceback.format_exc()))
            return {"CANCELLED"}
        finally:
            if editing:
                bpy.ops.object.mode_set(mode="EDIT")
        return self.tell(outcomes)

    def tell(self, outcomes):
        """The reports of the exports: a refusal's reason first."""
        for o in outcomes:
            for text in o.warnings:
                self.report({"WARNING"}, text)
            for text in o.infos:
                self.report({"INFO"}, text)
        refused = [o for o in outcomes if not o.written]
        if len(outcomes) == 1:
            o = outcomes[0]
            if o.written:
                self.report({"INFO"}, "Exported %s" % o.path)
                return {"FINISHED"}
            self.report({"ERROR"}, "\n".join([o.reason] + o.details))
            return {"CANCELLED"}
        written = [o for o in outcomes if o.written]
        self.report({"INFO"}, "Batch: %d of %d models written: %s" % (
            len(written), len(outcomes), ", ".join(os.path.basename(o.path) for o in written) or "none"))
        if refused:
            self.report({"ERROR"}, "\n".join(
                "%s: %s" % (os.path.basename(o.path), o.reason) for o in refused))
        return {"FINISHED"} if written else {"CANCELLED"}

    def export_one(self, context, program, cleaver, only, out):
        """Describes the scene (or a batch's collection), has zymexport write
        the model and Cleaver build it."""
        outcome = Outcome(out)
        notes = zym_scene.Notes()
        facts = zym_scene.Facts()
        scale = self.scale if self.size_mode == "SCALE" else None
        fit = self.fit if self.size_mode == "FIT" else None
        with tempfile.TemporaryDirectory(prefix="zym-") as folder:
            desc = zym_scene.describe_scene(context, notes, facts, folder, self.use_selection,
                                            self.apply_modifiers, self.pages, only)
            left_out = notes.left_out_line()
            if left_out:
                notes.warn(left_out)
            outcome.warnings += notes.warnings
            outcome.infos += notes.infos
            if notes.errors:
                outcome.reason = notes.errors[0]
                outcome.details = notes.errors[1:]
                return outcome
            if not any(n["kind"] == "mesh" for n in desc["nodes"]):
                outcome.reason = "Nothing to export: no object shows faces%s" % (
                    " (%s)" % left_out if left_out else "")
                return outcome
            # The properties are single precision: 0.3 is passed as 0.3, not 0.30000001.
            args = ["--scale", "%.7g" % self.scale] if scale is not None else ["--fit", "%.7g" % self.fit]
            args += self.anim_args(facts, outcome)
            if self.pages == "ON" and not facts.textured:
                outcome.infos.append("Pages is On, but no material shows an image: exported without a page")
            elif (self.pages == "ON" and facts.textured) or (self.pages == "AUTO" and facts.page_images):
                args.append("--pages")
            scene_file = os.path.join(folder, "scene.json")
            with open(scene_file, "w") as f:
                json.dump(desc, f)
            status, lines = run([program] + args + [scene_file, out])
            # The description's file is a temporary: its messages name the scene instead.
            lines = [l.replace(scene_file, "the scene") for l in lines]
        if status is None:
            outcome.reason = lines[0]
            return outcome
        if status != 0:
            outcome.reason, outcome.details = messages.refusal(lines, scale, fit)
            outcome.details.append("The old files are as they were.")
            return outcome
        for line in lines:
            if messages.framing(line) or line.startswith("zymexport: wrote "):
                continue
            warning = line.startswith(("ZYMEXP: ", "zymexport: warning: "))
            (outcome.warnings if warning else outcome.infos).append(messages.dialog_words(line, scale, fit))
        outcome.written = True
        if cleaver:
            self.build(cleaver, outcome)
        return outcome

    def anim_args(self, facts, outcome):
        """zymexport's --anim for the dialog's Animation, and what Auto decided."""
        if self.animation != "AUTO":
            return ["--anim", self.animation.lower()]
        if facts.anim_property:
            outcome.infos.append("Animation Auto: the ANIM_TYPE property of %s decides" % facts.anim_property)
            return []
        if facts.moving:
            ani = os.path.splitext(os.path.basename(outcome.path))[0] + ".ani"
            outcome.infos.append("Animation Auto: %s %s over the frame range, so the model is a transform "
                                 "animation (%s)" % (", ".join(facts.moving[:5]),
                                                     "moves" if len(facts.moving) == 1 else "move", ani))
            if facts.connectors:
                outcome.warnings.append("An animated model carries no connectors: the connector empties are "
                                        "not written (set Animation to None to keep them)")
            return ["--anim", "transform"]
        if facts.moving_others:
            outcome.infos.append("Animation Auto: only %s %s, which %s not exported; the model is still"
                                 % (", ".join(facts.moving_others[:5]),
                                    "moves" if len(facts.moving_others) == 1 else "move",
                                    "is" if len(facts.moving_others) == 1 else "are"))
            return ["--anim", "none"]
        return []

    def build(self, cleaver, outcome):
        """Cleaver's BSP build of the model written, into a folder beside it;
        the built model then takes the model's name in one rename. When the
        build fails the model stays as exported, and the export fails."""
        out = outcome.path
        try:
            folder = tempfile.mkdtemp(prefix=".zym-bsp-", dir=os.path.dirname(out) or ".")
            try:
                status, lines = run([cleaver, out, "-q", "-o" + folder])
                built = os.path.join(folder, os.path.basename(out))
                if status == 0 and os.path.isfile(built):
                    os.replace(built, out)
                    outcome.infos.append("Build BSP: %s holds its BSP tree" % os.path.basename(out))
                    return
            finally:
                shutil.rmtree(folder, ignore_errors=True)
        except OSError as e:
            status, lines = None, ["the built model cannot be put in place: %s" % (e.strerror or e)]
        outcome.written = False
        # Cleaver's closing line (-q: "NAME: 1 files processed, 1 failed") says nothing of why.
        said = [l for l in lines if not re.match(r"^(?:.*: )?\d+ files? ", l)]
        reason, details = messages.bsp_refusal(said)
        outcome.reason = "%s was written without a BSP tree: %s" % (os.path.basename(out), reason)
        outcome.details = details


def batch_jobs(context, out):
    """The batch's models: (object names, path) for each top-level
    collection that the view layer shows, and notes on what is left out."""
    folder = os.path.dirname(out)
    jobs, notes = [], []
    layer = context.view_layer.layer_collection
    loose = [o.name for o in context.scene.collection.objects]
    if loose:
        notes.append("Batch: %s %s in no collection, so in no model"
                     % (", ".join(loose[:10]), "is" if len(loose) == 1 else "are"))
    for child in layer.children:
        collection = child.collection
        if child.exclude:
            continue
        names = {o.name for o in collection.all_objects}
        if not names:
            continue
        stem = re.sub(r'[\\/:*?"<>|]+', "_", collection.name).strip() or "collection"
        jobs.append((names, os.path.join(folder, stem + ".zym")))
    return jobs, notes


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
