"""Writes moving-cube.fbx and moving-cube.glb beside this script with Blender's
own exporters at their default settings: Blender's default cube (2 m a side,
no camera or light) keyed on every frame from 0 to 10 at x = 1.7 m + 0.2 m
per frame: from 1.7 m, single precision leaves some of the moves a hair
short of a whole number of thousandths (at zymexport --scale 50, frame 2's
20000 as 19999.998). Run with Blender 3.4:

    blender -b --factory-startup --python host/testdata/moving-cube/make.py
"""
import os

import bpy

here = os.path.dirname(os.path.abspath(__file__))

for name in ("Camera", "Light"):
    bpy.data.objects.remove(bpy.data.objects[name])
scene = bpy.context.scene
scene.frame_start, scene.frame_end = 0, 10
cube = bpy.data.objects["Cube"]
for frame in range(0, 11):
    cube.location = (1.7 + 0.2 * frame, 0, 0)
    cube.keyframe_insert("location", frame=frame)

bpy.ops.export_scene.fbx(filepath=os.path.join(here, "moving-cube.fbx"))
bpy.ops.export_scene.gltf(filepath=os.path.join(here, "moving-cube.glb"))
