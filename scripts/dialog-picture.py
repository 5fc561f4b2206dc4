"""Blender script behind dialog-picture.sh: opens File > Export > ZYM model
on a small scene and saves a picture of the file browser window with the
add-on's options.

Run as: blender --factory-startup --enable-event-simulate \
            --python dialog-picture.py -- REPO FOLDER OUT.png
FOLDER is an empty folder the dialog shows. Needs a display (dialog-picture.sh
runs it under Xvfb).
"""
import os
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
repo, folder, out = (os.path.abspath(a) for a in args[:3])
sys.path.insert(0, os.path.join(repo, "blender"))
bpy.ops.preferences.addon_enable(module="io_scene_zym")

WIDEN = 60          # pixels the options region is widened by, so that "Animation" shows whole
target = os.path.join(folder, "tank.zym")


def build_scene():
    """A textured box and a connector empty, as an artist's scene would hold."""
    for o in list(bpy.context.scene.objects):
        bpy.data.objects.remove(o, do_unlink=True)
    bpy.ops.mesh.primitive_cube_add(size=2.0, location=(0, 0, 1))
    box = bpy.context.object
    box.name = "Hull"
    image = bpy.data.images.new("hull", 64, 64)
    image.generated_type = "COLOR_GRID"
    mat = bpy.data.materials.new("Hull")
    mat.use_nodes = True
    tex = mat.node_tree.nodes.new("ShaderNodeTexImage")
    tex.image = image
    mat.node_tree.links.new(tex.outputs["Color"], mat.node_tree.nodes["Principled BSDF"].inputs["Base Color"])
    box.data.materials.append(mat)
    bpy.ops.object.empty_add(type="PLAIN_AXES", location=(0, 0, 2.2))
    bpy.context.object.name = "connector"


def fill_folder():
    """A few neighbours in the folder, so that the browser does not look empty;
    the dialog lists folders and .zym files only."""
    os.makedirs(os.path.join(folder, "textures"), exist_ok=True)
    for name, size in (("turret.zym", 5120), ("tracks.zym", 3072)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes(size))


def find_browser():
    """The file browser's window and area, once the dialog is open."""
    for window in bpy.context.window_manager.windows:
        for area in window.screen.areas:
            if area.type == "FILE_BROWSER":
                return window, area
    return None, None


def fail(why):
    print("dialog-picture: " + why, file=sys.stderr)
    bpy.ops.wm.quit_blender()


def open_dialog():
    window = bpy.context.window_manager.windows[0]
    area = next(a for a in window.screen.areas if a.type == "VIEW_3D")
    with bpy.context.temp_override(window=window, area=area):
        bpy.ops.export_scene.zym("INVOKE_DEFAULT", filepath=target)
    bpy.app.timers.register(show_options, first_interval=1.0)
    return None


def show_options():
    """The options region and the bookmarks shown, whatever the defaults."""
    window, area = find_browser()
    if area is None:
        fail("the export dialog did not open")
        return None
    area.spaces.active.show_region_tool_props = True
    area.spaces.active.show_region_toolbar = True
    bpy.app.timers.register(widen_options, first_interval=1.0)
    return None


def widen_options():
    """Drags the options region's left edge to the left: its width cannot be
    set from Python, and at its default width a label is cut short."""
    window, area = find_browser()
    region = next(r for r in area.regions if r.type == "TOOL_PROPS")
    x, y = region.x + 2, region.y + region.height // 2
    steps = [("MOUSEMOVE", "NOTHING", x, y)] * 2 + [("LEFTMOUSE", "PRESS", x, y)]
    steps += [("MOUSEMOVE", "NOTHING", x - d, y) for d in range(10, WIDEN + 1, 10)]
    steps += [("LEFTMOUSE", "RELEASE", x - WIDEN, y), ("MOUSEMOVE", "NOTHING", window.width // 2, y)]

    # One event each turn of the event loop, as a hand on the mouse would.
    def step():
        if not steps:
            bpy.app.timers.register(take_picture, first_interval=1.0)
            return None
        kind, value, ex, ey = steps.pop(0)
        window.event_simulate(kind, value, x=ex, y=ey)
        return 0.05

    bpy.app.timers.register(step, first_interval=0.1)
    return None


def take_picture():
    window, area = find_browser()
    with bpy.context.temp_override(window=window, area=area, screen=window.screen):
        bpy.ops.screen.screenshot(filepath=out, check_existing=False)
    print("dialog-picture: the %dx%d dialog window saved to %s" % (window.width, window.height, out))
    bpy.app.timers.register(quit_blender, first_interval=0.2)
    return None


def quit_blender():
    bpy.ops.wm.quit_blender()
    return None


build_scene()
fill_folder()
bpy.app.timers.register(open_dialog, first_interval=1.0)
