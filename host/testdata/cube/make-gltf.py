#!/usr/bin/env python3
"""Writes cube.gltf beside this script: the cube of cube.obj, cube.fbx and
cube.dae as Blender writes glTF. Y-up, metres, triangles only (each side
two triangles, the bottom split along its other diagonal), four vertices a
side, texture coordinates counted down the image, the buffer in a data URI,
and the empties "connector" and "vtol"."""
import base64
import json
import os
import struct

# Blender's (x, y, z) is glTF's (x, z, -y).
def y_up(p):
    x, y, z = p
    return (x, z, -y if y else 0.0)

# The cube's corners in its own space (Blender's axes), and its sides, each
# counter-clockwise seen from outside, with the cell of the 4 x 2 texture
# (column, row from the top) it shows.
corners = [(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0),
           (-1, -1, 2), (1, -1, 2), (1, 1, 2), (-1, 1, 2)]
sides = [((0, 3, 2, 1), (0, 0)), ((4, 5, 6, 7), (1, 0)), ((0, 1, 5, 4), (2, 0)),
         ((1, 2, 6, 5), (3, 0)), ((2, 3, 7, 6), (0, 1)), ((3, 0, 4, 7), (1, 1))]

positions, uvs, indices = [], [], []
for n, (side, (column, row)) in enumerate(sides):
    u0, u1 = column * 0.25, column * 0.25 + 0.25
    v0 = 1 - (row + 1) * 0.5  # Blender's v, up the image
    v1 = v0 + 0.5
    base = len(positions)
    for corner, (u, v) in zip(side, [(u0, v0), (u1, v0), (u1, v1), (u0, v1)]):
        positions.append(y_up(corners[corner]))
        uvs.append((u, 1 - v))  # glTF's v runs down the image
    if n == 0:
        indices += [base, base + 1, base + 3, base + 1, base + 2, base + 3]
    else:
        indices += [base, base + 1, base + 2, base, base + 2, base + 3]

data = b"".join(struct.pack("<3f", *p) for p in positions)
data += b"".join(struct.pack("<2f", *t) for t in uvs)
data += struct.pack("<%dH" % len(indices), *indices)
lows = [min(p[i] for p in positions) for i in range(3)]
highs = [max(p[i] for p in positions) for i in range(3)]

gltf = {
    "asset": {"version": "2.0", "generator": "make-gltf.py"},
    "scene": 0,
    "scenes": [{"name": "Scene", "nodes": [0, 1, 2]}],
    "nodes": [
        {"name": "Cube", "mesh": 0, "translation": list(y_up((1, 2, 0)))},
        {"name": "connector", "translation": list(y_up((0.5, -1.5, 2.5)))},
        {"name": "vtol", "translation": list(y_up((1, 2, -0.2)))},
    ],
    "meshes": [{"name": "Cube", "primitives": [
        {"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "indices": 2, "material": 0}]}],
    "materials": [{"name": "Cube", "pbrMetallicRoughness": {
        "baseColorTexture": {"index": 0}, "metallicFactor": 0, "roughnessFactor": 0.5}}],
    "textures": [{"source": 0}],
    "images": [{"uri": "cube.bmp"}],
    "buffers": [{"byteLength": len(data),
                 "uri": "data:application/octet-stream;base64," + base64.b64encode(data).decode()}],
    "bufferViews": [
        {"buffer": 0, "byteOffset": 0, "byteLength": 12 * len(positions)},
        {"buffer": 0, "byteOffset": 12 * len(positions), "byteLength": 8 * len(uvs)},
        {"buffer": 0, "byteOffset": 12 * len(positions) + 8 * len(uvs), "byteLength": 2 * len(indices)},
    ],
    "accessors": [
        {"bufferView": 0, "componentType": 5126, "count": len(positions), "type": "VEC3",
         "min": lows, "max": highs},
        {"bufferView": 1, "componentType": 5126, "count": len(uvs), "type": "VEC2"},
        {"bufferView": 2, "componentType": 5123, "count": len(indices), "type": "SCALAR"},
    ],
}

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "cube.gltf"), "w") as f:
    json.dump(gltf, f, indent=1)
    f.write("\n")
