#!/usr/bin/env python3
"""Writes rotor.gltf and rotor.bin: a two-bladed rotor on a post, as a
modelling tool exports it (glTF, Y-up, metres of 1 unit). The rotor turns
once about the up axis over one second (keys every quarter turn) and carries
ANIM_TYPE = ANIM_TRANSFORM in its extras, so it exports as a transform
animation. Run: python3 examples/imported/make-rotor.py"""
import json
import math
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))

# The post: a square column 8 wide and 40 high (four sides, no caps).
post = [(-4, 0, -4), (4, 0, -4), (4, 0, 4), (-4, 0, 4), (-4, 40, -4), (4, 40, -4), (4, 40, 4), (-4, 40, 4)]
post_tris = [0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7]
# The blades: a flat bar 80 long and 8 wide through the rotor's centre.
blades = [(-40, 0, -4), (40, 0, -4), (40, 0, 4), (-40, 0, 4)]
blade_tris = [0, 2, 1, 0, 3, 2]
times = [0.0, 0.25, 0.5, 0.75, 1.0]
turns = []
for t in times:
    half = math.pi * t  # a whole turn over the second: angle 2 pi t, half of it
    turns += [0.0, math.sin(half), 0.0, math.cos(half)]

parts = []
def add(fmt, values):
    data = struct.pack("<%d%s" % (len(values), fmt), *values)
    offset = sum(len(p) for p in parts)
    data += b"\0" * (-len(data) % 4)
    parts.append(data)
    return offset, len(struct.pack("<%d%s" % (len(values), fmt), *values))

views = [add("f", [c for p in post for c in p]), add("H", post_tris),
         add("f", [c for p in blades for c in p]), add("H", blade_tris),
         add("f", times), add("f", turns)]
buffer = b"".join(parts)
with open(os.path.join(here, "rotor.bin"), "wb") as f:
    f.write(buffer)

doc = {
    "asset": {"version": "2.0", "generator": "make-rotor.py"},
    "scene": 0,
    "scenes": [{"nodes": [0, 2]}],
    "nodes": [
        {"name": "Post", "mesh": 0, "children": [1]},
        {"name": "Rotor", "mesh": 1, "translation": [0, 40, 0],
         "extras": {"ANIM_TYPE": "ANIM_TRANSFORM"}},
        {"name": "connector", "translation": [0, 44, 0]},
    ],
    "meshes": [{"name": "Post", "primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]},
               {"name": "Blades", "primitives": [{"attributes": {"POSITION": 2}, "indices": 3}]}],
    "buffers": [{"byteLength": len(buffer), "uri": "rotor.bin"}],
    "bufferViews": [{"buffer": 0, "byteOffset": o, "byteLength": n} for o, n in views],
    "accessors": [
        {"bufferView": 0, "componentType": 5126, "count": 8, "type": "VEC3", "min": [-4, 0, -4], "max": [4, 40, 4]},
        {"bufferView": 1, "componentType": 5123, "count": len(post_tris), "type": "SCALAR"},
        {"bufferView": 2, "componentType": 5126, "count": 4, "type": "VEC3", "min": [-40, 0, -4], "max": [40, 0, 4]},
        {"bufferView": 3, "componentType": 5123, "count": len(blade_tris), "type": "SCALAR"},
        {"bufferView": 4, "componentType": 5126, "count": len(times), "type": "SCALAR", "min": [0], "max": [1]},
        {"bufferView": 5, "componentType": 5126, "count": len(times), "type": "VEC4"},
    ],
    "animations": [{"name": "Spin",
                    "channels": [{"sampler": 0, "target": {"node": 1, "path": "rotation"}}],
                    "samplers": [{"input": 4, "output": 5, "interpolation": "LINEAR"}]}],
}
with open(os.path.join(here, "rotor.gltf"), "w") as f:
    json.dump(doc, f, indent=1)
    f.write("\n")
