#!/usr/bin/env python3
"""Writes the glTF seeds of the scene_mapping fuzz target into
fuzz/corpus/scene_mapping/: one scene as a glTF file ("A" before it picks
glTF) and as a binary glTF file ("B"). The scene: a top node "Rig" turned a
quarter about Y, holding a mesh "Body" of three primitives (a quad of two
triangles with a turned, tiled texture; a triangle whose material's texture
wants a second coordinate set the mesh lacks, on an embedded image; a line),
a "connector" empty, a camera and a light. Body moves over ten frames at 24
a second from frame 1, turns and grows, and says ANIM_TYPE in its extras,
with values of every kind. The other seeds are small text files made by
hand. Run: python3 fuzz/make-scene-mapping-seeds.py"""
import base64
import json
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "scene_mapping")

parts = []


def add(fmt, values):
    """Appends values packed as fmt to the buffer; returns (offset, length)."""
    data = struct.pack("<%d%s" % (len(values), fmt), *values)
    offset = sum(len(p) for p in parts)
    parts.append(data + b"\0" * (-len(data) % 4))
    return offset, len(data)


quad = [0, 0, 0, 2, 0, 0, 2, 0, -2, 0, 0, -2]
quad_uv = [0, 1, 1, 1, 1, 0, 0, 0]
quad_tris = [0, 1, 2, 0, 2, 3]
tri = [0, 1, 0, 1, 1, 0, 0, 2, 0]
tri_uv = [0, 0, 1, 0, 0, 1]
line = [0, 0, 0, 0, 3, 0]
times = [(k + 1) / 24 for k in range(10)]
moves = [c for k in range(10) for c in (k / 9 * 5, 0, 0)]
turns = [c for k in range(10) for c in (0, 0, (k / 9) * 0.7071068, 1 - (k / 9) * 0.2928932)]
grows = [c for k in range(10) for c in (1 + k / 9, 1, 1)]
# A one-pixel PNG header's worth of bytes: the image is never decoded.
png = list(b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR")

views = [add("f", quad), add("f", quad_uv), add("H", quad_tris), add("f", tri), add("f", tri_uv),
         add("f", line), add("f", times), add("f", moves), add("f", turns), add("f", grows),
         add("B", png)]
buffer = b"".join(parts)

accessors = [
    {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, -2], "max": [2, 0, 0]},
    {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC2"},
    {"bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR"},
    {"bufferView": 3, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 1, 0], "max": [1, 2, 0]},
    {"bufferView": 4, "componentType": 5126, "count": 3, "type": "VEC2"},
    {"bufferView": 5, "componentType": 5126, "count": 2, "type": "VEC3", "min": [0, 0, 0], "max": [0, 3, 0]},
    {"bufferView": 6, "componentType": 5126, "count": 10, "type": "SCALAR", "min": [times[0]], "max": [times[-1]]},
    {"bufferView": 7, "componentType": 5126, "count": 10, "type": "VEC3"},
    {"bufferView": 8, "componentType": 5126, "count": 10, "type": "VEC4"},
    {"bufferView": 9, "componentType": 5126, "count": 10, "type": "VEC3"},
]


def document(buffer_entry):
    return {
        "asset": {"version": "2.0", "generator": "make-scene-mapping-seeds.py"},
        "extensionsUsed": ["KHR_texture_transform", "KHR_lights_punctual"],
        "extensions": {"KHR_lights_punctual": {"lights": [{"type": "point", "name": "Lamp", "intensity": 2}]}},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [
            {"name": "Rig", "rotation": [0, 0.7071068, 0, 0.7071068], "children": [1, 2, 3, 4]},
            {"name": "Body", "mesh": 0, "translation": [1, 0, 0],
             "extras": {"ANIM_TYPE": "ANIM_TRANSFORM", "count": 3, "weight": 2.5, "on": False,
                        "note": "two\nlines", "nested": {"a": 1}}},
            {"name": "connector", "translation": [0, 1, 0], "scale": [2, 2, 2]},
            {"name": "Cam", "camera": 0, "translation": [0, 0, 10]},
            {"name": "Lamp", "extensions": {"KHR_lights_punctual": {"light": 0}}, "translation": [0, 5, 0]},
        ],
        "cameras": [{"type": "perspective", "perspective": {"yfov": 0.8, "znear": 0.1}}],
        "meshes": [{"name": "Body", "primitives": [
            {"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "indices": 2, "material": 0},
            {"attributes": {"POSITION": 3, "TEXCOORD_0": 4}, "material": 1},
            {"attributes": {"POSITION": 5}, "mode": 1},
        ]}],
        "materials": [
            {"name": "Wall", "doubleSided": True,
             "pbrMetallicRoughness": {"baseColorTexture": {"index": 0, "extensions": {"KHR_texture_transform": {
                 "scale": [2, 0.5], "offset": [0.25, 0.5], "rotation": 0.5}}}}},
            {"name": "Glass", "alphaMode": "BLEND",
             "pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1, 0.25],
                                      "baseColorTexture": {"index": 1, "texCoord": 1}}},
        ],
        "textures": [{"source": 0}, {"source": 1}],
        "images": [{"uri": "maps/wall.bmp"}, {"bufferView": 10, "mimeType": "image/png"}],
        "animations": [{"name": "Move", "channels": [
            {"sampler": 0, "target": {"node": 1, "path": "translation"}},
            {"sampler": 1, "target": {"node": 1, "path": "rotation"}},
            {"sampler": 2, "target": {"node": 1, "path": "scale"}},
        ], "samplers": [
            {"input": 6, "output": 7, "interpolation": "LINEAR"},
            {"input": 6, "output": 8, "interpolation": "LINEAR"},
            {"input": 6, "output": 9, "interpolation": "STEP"},
        ]}],
        "buffers": [buffer_entry],
        "bufferViews": [{"buffer": 0, "byteOffset": o, "byteLength": n} for o, n in views],
        "accessors": accessors,
    }


uri = "data:application/octet-stream;base64," + base64.b64encode(buffer).decode()
text = json.dumps(document({"byteLength": len(buffer), "uri": uri}), separators=(",", ":"))
with open(os.path.join(here, "rig.gltf"), "wb") as f:
    f.write(b"A" + text.encode())

# Binary glTF: the header, the JSON chunk (padded with spaces), the buffer chunk.
body = json.dumps(document({"byteLength": len(buffer)}), separators=(",", ":")).encode()
body += b" " * (-len(body) % 4)
glb = struct.pack("<4sII", b"glTF", 2, 12 + 8 + len(body) + 8 + len(buffer))
glb += struct.pack("<I4s", len(body), b"JSON") + body + struct.pack("<I4s", len(buffer), b"BIN\0") + buffer
with open(os.path.join(here, "rig.glb"), "wb") as f:
    f.write(b"B" + glb)
