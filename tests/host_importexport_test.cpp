// zymexport on the scene files of modelling tools (OBJ with MTL, glTF with
// an embedded or a side buffer, COLLADA) made for these tests: each export is
// compared byte for byte with the model worked out by hand, a scene given
// both as a description and as an OBJ file gives the same model, every model
// goes through Cleaver's BSP build, and bad scenes fail with a clear message
// and write nothing.
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "hostimport.h"
#include "scenefiles.h"
#include "testutil.h"

namespace {

using testutil::RunResult;

const std::string kZymexport = ZYMEXPORT_BIN;

// ---------------------------------------------------------------- OBJ

// A pentagon plate (one polygon of five corners, so a quad and a triangle
// in the model), a line that is dropped, and a square flag that uses the same
// material but has no texture coordinates.
const char kPlateObj[] =
    "# plate with a pentagon\n"
    "mtllib plate.mtl\n"
    "o Plate\n"
    "v 0 0 0\nv 64 0 0\nv 64 32 0\nv 32 48 0\nv 0 32 0\n"
    "vt 0 0\nvt 1 0\nvt 1 0.5\nvt 0.5 1\nvt 0 0.5\n"
    "usemtl Wall\n"
    "f 1/1 2/2 3/3 4/4 5/5\n"
    "l 1 3\n"
    "o Flag\n"
    "v 0 0 60\nv 10 0 60\nv 10 0 70\nv 0 0 70\n"
    "f 6 7 8 9\n";
const char kPlateMtl[] =
    "newmtl Wall\n"
    "Kd 1 1 1\n"
    "d 0.5\n"
    "map_Kd maps/plate.bmp\n";

// The same scene as a description: the pentagon as the fan the modeller
// shows, the flag without material.
const char kPlateJson[] = R"({
  "materials": [{ "name": "Wall", "kind": "standard", "opacity": 0.5,
                  "map": { "kind": "bitmap", "name": "C:\\maps\\plate.bmp", "file": "maps/plate.bmp" } }],
  "nodes": [
    { "name": "Plate", "kind": "mesh", "material": 0,
      "mesh": { "verts": [[0, 0, 0], [64, 0, 0], [64, 32, 0], [32, 48, 0], [0, 32, 0]],
                "faces": [{ "v": [0, 1, 2], "edges": [1, 1, 0] }, { "v": [0, 2, 3], "edges": [0, 1, 0] },
                          { "v": [0, 3, 4], "edges": [0, 1, 1] }],
                "tverts": [[0, 0], [1, 0], [1, 0.5], [0.5, 1], [0, 0.5]],
                "tvfaces": [[0, 1, 2], [0, 2, 3], [0, 3, 4]] } },
    { "name": "Flag", "kind": "mesh",
      "mesh": { "verts": [[0, 0, 60], [10, 0, 60], [10, 0, 70], [0, 0, 70]],
                "faces": [{ "v": [0, 1, 2], "edges": [1, 1, 0] }, { "v": [0, 2, 3], "edges": [0, 1, 1] }] } }]})";

// Worked by hand. Exported with --up z, OBJ is taken as it stands; points
// are written (x, z, y).
// The fan's first two triangles share an invisible edge and become the quad
// 0 1 2 3; the third stays a triangle (its partner across the other
// invisible edge comes before it). Corners are written in reverse. Opacity
// 0.5: flags 200 + 800. Texels on the 128 x 64 bitmap: u * 128, (1 - v) *
// 64. The flag has no texture coordinates, so no material: flags 0, its
// points after the plate's five.
const char kPlateModel[] =
    "ZYM 2\n"
    "TYPE 200\n"
    "TEXTURE 0 plate.pcx 256 256\n"
    "LEVELS 1\n"
    "LEVEL 1\n"
    "POINTS 9\n"
    "\t0 0 0\n"
    "\t64 0 0\n"
    "\t64 0 32\n"
    "\t32 0 48\n"
    "\t0 0 32\n"
    "\t0 60 0\n"
    "\t10 60 0\n"
    "\t10 70 0\n"
    "\t0 70 0\n"
    "POLYGONS 3\n"
    "\ta00 4 3 2 1 0 64 0 128 32 128 64 0 64\n"
    "\ta00 3 4 3 0 0 32 64 0 0 64\n"
    "\t0 4 8 7 6 5\n";

// ---------------------------------------------------------------- glTF

// A pad (two triangles on the ground, moved 8 along X) with a "vtol" empty
// below it, a "connector" and a "Left Propulsion" empty and a camera. The
// material is two-sided and shows the top right quarter of its texture
// (KHR_texture_transform scale 0.5, offset 0.5 along u). Positions, texture
// coordinates and indices are in an embedded buffer.
std::string padGltf()
{
    std::string buffer = testutil::floatBytes({0, 0, 0, 64, 0, 0, 64, 0, -64, 0, 0, -64}) +
                         testutil::floatBytes({0, 1, 1, 1, 1, 0, 0, 0}) +
                         testutil::shortBytes({0, 1, 2, 0, 2, 3});
    return R"({
  "asset": { "version": "2.0" },
  "scene": 0, "scenes": [{ "nodes": [0, 2, 3, 4] }],
  "nodes": [
    { "name": "Pad", "mesh": 0, "translation": [8, 0, 0], "children": [1] },
    { "name": "vtol", "translation": [0, 40, 0] },
    { "name": "connector", "translation": [10, 20, 30] },
    { "name": "Left Propulsion", "translation": [-5.5, 1, 2] },
    { "name": "Camera", "camera": 0, "translation": [0, 100, 0] }],
  "cameras": [{ "type": "perspective", "perspective": { "yfov": 0.8, "znear": 1 } }],
  "meshes": [{ "primitives": [{ "attributes": { "POSITION": 0, "TEXCOORD_0": 1 }, "indices": 2, "material": 0 }] }],
  "materials": [{ "name": "Pad", "doubleSided": true,
                  "pbrMetallicRoughness": { "baseColorTexture": { "index": 0,
                    "extensions": { "KHR_texture_transform": { "scale": [0.5, 0.5], "offset": [0.5, 0] } } } } }],
  "extensionsUsed": ["KHR_texture_transform"],
  "textures": [{ "source": 0 }], "images": [{ "uri": "pad.bmp" }],
  "buffers": [{ "byteLength": 92, "uri": ")" +
           testutil::dataUri(buffer) + R"(" }],
  "bufferViews": [{ "buffer": 0, "byteOffset": 0, "byteLength": 48 },
                  { "buffer": 0, "byteOffset": 48, "byteLength": 32 },
                  { "buffer": 0, "byteOffset": 80, "byteLength": 12 }],
  "accessors": [{ "bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
                  "min": [0, 0, -64], "max": [64, 0, 0] },
                { "bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC2" },
                { "bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR" }]
})";
}

// Worked by hand. glTF is Y-up: (x, y, z) becomes (x, -z, y), so the pad
// lies on the modeller's ground (z = 0) and is written (x, z, y) with the
// pad's move: (8, 0, 0), (72, 0, 0), (72, 0, 64), (8, 0, 64). glTF has only
// triangles; these two lie in one plane, share the edge 2-0 (running the
// other way in the second) and one mapping, and make a convex quad, so the
// edge is invisible and they are written as the quad 0 1 2 3, corners in
// reverse. Two-sided: flags 2200. The texture transform (u, v) -> (0.5 u +
// 0.5, 0.5 v) with glTF's v counted down the image puts the corners at u =
// 32 + 32 u, v = 32 v on the 64 x 64 bitmap: (0, 1) -> (32, 32), (1, 1) ->
// (64, 32), (1, 0) -> (64, 0), (0, 0) -> (32, 0). Connectors in the host's
// axes: connector (10, -30, 20); vtol under the pad (8, 0, 40); left
// propulsion (-5.5, -2, 1) cut toward zero. The camera is skipped.
const char kPadModel[] =
    "ZYM 2\n"
    "TYPE 200\n"
    "TEXTURE 0 pad.pcx 256 256\n"
    "LEVELS 1\n"
    "LEVEL 1\n"
    "POINTS 4\n"
    "\t8 0 0\n"
    "\t72 0 0\n"
    "\t72 0 64\n"
    "\t8 0 64\n"
    "POLYGONS 1\n"
    "\t2200 4 3 2 1 0 32 0 64 0 64 32 32 32\n"
    "CONNECTORS 3\n"
    "\t10 -30 20\n"
    "\t8 0 40\n"
    "\t-5 -2 1\n";

// A triangle that, over the first tenth of a second, rises 9.0018 (glTF's
// Y is up), turns 100.0015 degrees about the up axis and grows to 2.0018
// times its size, with ANIM_TYPE = ANIM_TRANSFORM in its extras. The
// buffer is a side file, spin.bin.
const char kSpinGltf[] = R"({
  "asset": { "version": "2.0" },
  "scene": 0, "scenes": [{ "nodes": [0, 1] }],
  "nodes": [
    { "name": "Spinner", "mesh": 0, "extras": { "ANIM_TYPE": "ANIM_TRANSFORM" } },
    { "name": "connector", "translation": [0, 50, 0] }],
  "meshes": [{ "primitives": [{ "attributes": { "POSITION": 0 }, "indices": 1 }] }],
  "buffers": [{ "byteLength": 132, "uri": "spin.bin" }],
  "bufferViews": [{ "buffer": 0, "byteOffset": 0, "byteLength": 36 },
                  { "buffer": 0, "byteOffset": 36, "byteLength": 6 },
                  { "buffer": 0, "byteOffset": 44, "byteLength": 8 },
                  { "buffer": 0, "byteOffset": 52, "byteLength": 24 },
                  { "buffer": 0, "byteOffset": 76, "byteLength": 32 },
                  { "buffer": 0, "byteOffset": 108, "byteLength": 24 }],
  "accessors": [{ "bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                  "min": [0, 0, 0], "max": [32, 32, 0] },
                { "bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR" },
                { "bufferView": 2, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [0.1] },
                { "bufferView": 3, "componentType": 5126, "count": 2, "type": "VEC3" },
                { "bufferView": 4, "componentType": 5126, "count": 2, "type": "VEC4" },
                { "bufferView": 5, "componentType": 5126, "count": 2, "type": "VEC3" }],
  "animations": [{ "name": "Spin",
    "channels": [{ "sampler": 0, "target": { "node": 0, "path": "translation" } },
                 { "sampler": 1, "target": { "node": 0, "path": "rotation" } },
                 { "sampler": 2, "target": { "node": 0, "path": "scale" } }],
    "samplers": [{ "input": 2, "output": 3, "interpolation": "LINEAR" },
                 { "input": 2, "output": 4, "interpolation": "LINEAR" },
                 { "input": 2, "output": 5, "interpolation": "LINEAR" }] }]
})";

std::string spinBin()
{
    const double half = 100.0015 / 2 * (M_PI / 180);
    return testutil::floatBytes({0, 0, 0, 32, 0, 0, 0, 32, 0}) + testutil::shortBytes({0, 1, 2, 0}) +
           testutil::floatBytes({0.0f, 0.1f}) + testutil::floatBytes({0, 0, 0, 0, 9.0018f, 0}) +
           testutil::floatBytes({0, 0, 0, 1, 0, (float)std::sin(half), 0, (float)std::cos(half)}) +
           testutil::floatBytes({1, 1, 1, 2.0018f, 2.0018f, 2.0018f});
}

// Worked by hand. One level per mesh (a transform animation), no
// connectors. The triangle (0,0,0), (32,0,0), (0,32,0) turned Z-up is (0,0,0),
// (32,0,0), (0,0,32), written (x, z, y); no material: flags 0.
const char kSpinModel[] =
    "ZYM 2\n"
    "TYPE 200\n"
    "NOTEXTURE 0 NOTEXTURE 0 0\n"
    "LEVELS 1\n"
    "LEVEL 1\n"
    "POINTS 3\n"
    "\t0 0 0\n"
    "\t32 0 0\n"
    "\t0 32 0\n"
    "POLYGONS 1\n"
    "\t0 3 2 1 0\n";

// Keys at 0 and 0.1 s, at 30 frames a second frames 0 to 3 (4 frames), a
// third of the way on at each: the rise (up is the modeller's Z) 3.0006 per
// frame, the turn about Z 33.33383 degrees per frame (spherical: the angle
// grows evenly), the scale 0.3339333 per frame; all in thousandths, cut
// toward zero.
const char kSpinAnimation[] =
    "/* header format: anim3d [filename] [frames][framerate] [num objects]            */\n"
    "/* anim line: [frame] [x] [y] [z] [xrot] [yrot] [zrot][xscale] [yscale] [zscale] */\n"
    "ANIM3DTRANS \"spin.zym\" 4 30 1\n"
    "{\n"
    "\tANIMOBJECT 0 \"Spinner\"\n"
    "\t{\n"
    "\t\t  0\t      0       0       0       0       0       0    1000    1000    1000\n"
    "\t\t  1\t      0       0    3000       0       0   33333    1333    1333    1333\n"
    "\t\t  2\t      0       0    6001       0       0   66667    1667    1667    1667\n"
    "\t\t  3\t      0       0    9001       0       0  100001    2001    2001    2001\n"
    "\t}\n"
    "}\n";

// ---------------------------------------------------------------- COLLADA

// A hull of a hexagon with a texture shown at half size in its top right
// quarter (the MAYA technique's repeat and offset) and two sides, and a glass
// quad whose material has no texture: two materials in one node. Z-up and
// in centimetres, exported with --scale 100: the centimetres become metres,
// times 100.
const char kHullDae[] = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="centimeter" meter="0.01"/><up_axis>Z_UP</up_axis></asset>
  <library_images><image id="skin-img"><init_from>skin.bmp</init_from></image></library_images>
  <library_effects>
    <effect id="skin-fx"><profile_COMMON>
      <newparam sid="skin-surf"><surface type="2D"><init_from>skin-img</init_from></surface></newparam>
      <newparam sid="skin-samp"><sampler2D><source>skin-surf</source></sampler2D></newparam>
      <technique sid="common"><lambert>
        <diffuse><texture texture="skin-samp" texcoord="UV">
          <extra><technique profile="MAYA"><repeatU>0.5</repeatU><repeatV>0.5</repeatV>
            <offsetU>0.5</offsetU><offsetV>0.5</offsetV></technique></extra>
        </texture></diffuse>
      </lambert></technique>
      <extra><technique profile="MAX3D"><double_sided>1</double_sided></technique></extra>
    </profile_COMMON></effect>
    <effect id="glass-fx"><profile_COMMON><technique sid="common"><lambert>
      <diffuse><color>0 0 1 1</color></diffuse><transparency><float>0.5</float></transparency>
    </lambert></technique></profile_COMMON></effect>
  </library_effects>
  <library_materials>
    <material id="skin-mat" name="Skin"><instance_effect url="#skin-fx"/></material>
    <material id="glass-mat" name="Glass"><instance_effect url="#glass-fx"/></material>
  </library_materials>
  <library_geometries>
    <geometry id="hull-geo" name="Hull"><mesh>
      <source id="hull-pos"><float_array id="hull-pos-a" count="30">
          0 0 0  40 0 0  60 20 0  40 40 0  0 40 0  -20 20 0
          0 0 50  10 0 50  10 10 50  0 10 50</float_array>
        <technique_common><accessor source="#hull-pos-a" count="10" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <source id="hull-uv"><float_array id="hull-uv-a" count="12">0 0  0.5 0  1 0.5  0.5 1  0 1  0 0.5</float_array>
        <technique_common><accessor source="#hull-uv-a" count="6" stride="2">
          <param name="S" type="float"/><param name="T" type="float"/>
        </accessor></technique_common></source>
      <vertices id="hull-v"><input semantic="POSITION" source="#hull-pos"/></vertices>
      <polylist material="skin" count="1">
        <input semantic="VERTEX" source="#hull-v" offset="0"/>
        <input semantic="TEXCOORD" source="#hull-uv" offset="1" set="0"/>
        <vcount>6</vcount><p>0 0 1 1 2 2 3 3 4 4 5 5</p>
      </polylist>
      <polylist material="glass" count="1">
        <input semantic="VERTEX" source="#hull-v" offset="0"/>
        <vcount>4</vcount><p>6 7 8 9</p>
      </polylist>
    </mesh></geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="scene" name="scene">
      <node id="hull" name="Hull" type="NODE">
        <instance_geometry url="#hull-geo"><bind_material><technique_common>
          <instance_material symbol="skin" target="#skin-mat">
            <bind_vertex_input semantic="UV" input_semantic="TEXCOORD" input_set="0"/></instance_material>
          <instance_material symbol="glass" target="#glass-mat"/>
        </technique_common></bind_material></instance_geometry>
      </node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";

// Worked by hand. Z-up: points as they stand, written (x, z, y). The
// hexagon's fan of four triangles becomes the quads 0 1 2 3 and 0 3 4 5
// (the third triangle's first invisible edge leads back to the second, its
// last one on to the fourth). A multi-material of two slots: Skin (two
// sided, flags 2200) and, for the glass quad, none (flags 0). Texels on the
// 128 x 128 bitmap with (u, v) -> (0.5 u + 0.5, 0.5 v + 0.5): u = 64 + 64 u,
// v = 64 - 64 v.
const char kHullModel[] =
    "ZYM 2\n"
    "TYPE 200\n"
    "TEXTURE 0 skin.pcx 256 256\n"
    "LEVELS 1\n"
    "LEVEL 1\n"
    "POINTS 10\n"
    "\t0 0 0\n"
    "\t40 0 0\n"
    "\t60 0 20\n"
    "\t40 0 40\n"
    "\t0 0 40\n"
    "\t-20 0 20\n"
    "\t0 50 0\n"
    "\t10 50 0\n"
    "\t10 50 10\n"
    "\t0 50 10\n"
    "POLYGONS 3\n"
    "\t2200 4 3 2 1 0 96 0 128 32 96 64 64 64\n"
    "\t2200 4 5 4 3 0 64 32 64 0 96 0 64 64\n"
    "\t0 4 9 8 7 6\n";

// ---------------------------------------------------------------- tests

struct ImportExport : ::testing::Test {
    testutil::TempDir dir;
    void SetUp() override
    {
        if (!hostImportAvailable()) GTEST_SKIP() << "built without Assimp";
        if (!testutil::fileExists(std::string(BIN_DIR) + "/Kestrel.dle"))
            GTEST_SKIP() << "Kestrel.dle is not built";
    }
    RunResult zymexport(const std::string &args) { return testutil::run(kZymexport + " " + args, dir.path); }

    // Exports the scene, compares the model (and the animation file, when
    // one is expected) and has Cleaver build the model's BSP tree.
    void exportAndBuild(const std::string &scene, const std::string &model, const char *expected,
                        const char *animation = nullptr)
    {
        RunResult r = zymexport(scene + " " + model);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(testutil::readFile(dir.file(model)), expected);
        std::string ani = model.substr(0, model.size() - 3) + "ani";
        if (animation) EXPECT_EQ(testutil::readFile(dir.file(ani)), animation);
        else EXPECT_FALSE(testutil::fileExists(dir.file(ani)));

        RunResult cleaver = testutil::run(std::string(CLEAVER_BIN) + " " + model, dir.path);
        EXPECT_EQ(cleaver.status, 0) << cleaver.out << cleaver.err;
        EXPECT_NE(cleaver.out.find("Generating BSP"), std::string::npos) << cleaver.out;
        EXPECT_NE(cleaver.out.find("1 files processed"), std::string::npos) << cleaver.out;
        EXPECT_NE(testutil::readFile(dir.file(model)).find("\nBSP "), std::string::npos);
    }
};

TEST_F(ImportExport, ObjWithMtlPolygonTexturedAndUntextured)
{
    ASSERT_EQ(testutil::run("mkdir maps", dir.path).status, 0);
    testutil::writeFile(dir.file("maps/plate.bmp"), testutil::bmpFile(128, 64));
    testutil::writeFile(dir.file("plate.obj"), kPlateObj);
    testutil::writeFile(dir.file("plate.mtl"), kPlateMtl);
    exportAndBuild("--up z plate.obj", "plate.zym", kPlateModel);
}

TEST_F(ImportExport, SameSceneAsDescriptionAndAsObj)
{
    ASSERT_EQ(testutil::run("mkdir maps", dir.path).status, 0);
    testutil::writeFile(dir.file("maps/plate.bmp"), testutil::bmpFile(128, 64));
    testutil::writeFile(dir.file("plate.obj"), kPlateObj);
    testutil::writeFile(dir.file("plate.mtl"), kPlateMtl);
    testutil::writeFile(dir.file("plate.json"), kPlateJson);
    for (const char *scale : {"", "--scale 2 "}) {
        SCOPED_TRACE(scale);
        RunResult a = zymexport(std::string(scale) + "--up z plate.obj from-obj.zym");
        RunResult b = zymexport(std::string(scale) + "plate.json from-json.zym");
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(testutil::readFile(dir.file("from-obj.zym")), testutil::readFile(dir.file("from-json.zym")));
    }
    // Twice the size: every point doubled, the texels as they were.
    std::string doubled = testutil::readFile(dir.file("from-obj.zym"));
    EXPECT_NE(doubled.find("POINTS 9\n\t0 0 0\n\t128 0 0\n\t128 0 64\n\t64 0 96\n"), std::string::npos) << doubled;
    EXPECT_NE(doubled.find("\ta00 4 3 2 1 0 64 0 128 32 128 64 0 64\n"), std::string::npos) << doubled;
}

TEST_F(ImportExport, GltfWithConnectorEmptiesAndTiling)
{
    testutil::writeFile(dir.file("pad.bmp"), testutil::bmpFile(64, 64));
    testutil::writeFile(dir.file("pad.gltf"), padGltf());
    exportAndBuild("pad.gltf", "pad.zym", kPadModel);
}

TEST_F(ImportExport, GltfAnimatedWithSideBuffer)
{
    testutil::writeFile(dir.file("spin.gltf"), kSpinGltf);
    testutil::writeFile(dir.file("spin.bin"), spinBin());
    exportAndBuild("spin.gltf", "spin.zym", kSpinModel, kSpinAnimation);
}

TEST_F(ImportExport, ColladaPolygonsMultiMaterialAndTiling)
{
    testutil::writeFile(dir.file("skin.bmp"), testutil::bmpFile(128, 128));
    testutil::writeFile(dir.file("hull.dae"), kHullDae);
    exportAndBuild("--scale 100 hull.dae", "hull.zym", kHullModel);
}

TEST_F(ImportExport, BadScenesFailAndWriteNothing)
{
    testutil::writeFile(dir.file("lines.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3\np 1\n");
    testutil::writeFile(dir.file("broken.gltf"), "{ \"asset\": { \"version\": \"2.0\" }, \"nodes\": [");
    testutil::writeFile(dir.file("notes.txt"), "nothing a modeller writes\n");
    testutil::writeFile(dir.file("gone.obj"), "mtllib gone.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nusemtl Gone\nf 1/1 2/1 3/1\n");
    testutil::writeFile(dir.file("gone.mtl"), "newmtl Gone\nmap_Kd missing.bmp\n");
    testutil::writeFile(dir.file("crash.obj"),
                        testutil::readFile(std::string(SOURCE_DIR) +
                                           "/fuzz/regressions/scene_import/obj-face-index-crashes-importer"));
    struct Case {
        const char *scene;
        std::string err; // the start of standard error
        size_t lines;    // how many lines it has: nothing of Assimp's log
    } cases[] = {
        {"absent.obj", "zymexport: absent.obj: No such file or directory\n", 1},
        {"lines.obj", "zymexport: lines.obj: the scene has no mesh with faces\n", 1},
        {"broken.gltf", "zymexport: broken.gltf: cannot be imported: ", 1},
        {"notes.txt", "zymexport: notes.txt: cannot be imported: ", 1},
        // The exporter's refusal, then the texture named with the reason.
        {"gone.obj", "ZYMEXP: Texture Bitmap missing or format unsupported\nzymexport: export failed", 3},
        // A file on which the importer itself may crash (it did in a fuzz
        // run): refused with a reason either way.
        {"crash.obj", "zymexport: crash.obj: cannot be imported: ", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scene);
        testutil::writeFile(dir.file("old.zym"), "the user's old model\n");
        RunResult r = zymexport(std::string(c.scene) + " old.zym");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_EQ((size_t)std::count(r.err.begin(), r.err.end(), '\n'), c.lines) << r.err;
        if (c.lines == 3) {
            EXPECT_NE(r.err.find("\nzymexport: the texture missing.bmp is missing: its file cannot be found\n"),
                      std::string::npos)
                << r.err;
        }
        if (c.err.back() == ' ') {
            EXPECT_GT(r.err.size(), c.err.size() + 1) << "no reason given";
        }
        EXPECT_EQ(testutil::readFile(dir.file("old.zym")), "the user's old model\n");
        EXPECT_FALSE(testutil::fileExists(dir.file("old.ani")));
    }
}

TEST_F(ImportExport, MissingMaterialFileIsQuiet)
{
    // Assimp warns of the material library it cannot find; its log stays quiet.
    testutil::writeFile(dir.file("bare.obj"), "mtllib nowhere.mtl\nv 0 0 0\nv 10 0 0\nv 0 10 0\nusemtl X\nf 1 2 3\n");
    RunResult r = zymexport("bare.obj bare.zym");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "zymexport: wrote bare.zym\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testutil::readFile(dir.file("bare.zym")),
              "ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\nLEVELS 1\nLEVEL 1\nPOINTS 3\n"
              "\t0 0 0\n\t10 0 0\n\t0 10 0\nPOLYGONS 1\n\t0 3 2 1 0\n"); // OBJ is Y-up
}

TEST_F(ImportExport, ExamplesExportAndBuild)
{
    ASSERT_EQ(testutil::run(std::string("cp ") + SOURCE_DIR + "/examples/imported/* " + dir.path + "/").status, 0);
    for (const char *scene : {"crate.obj", "rotor.gltf"}) {
        SCOPED_TRACE(scene);
        std::string model = std::string(scene).substr(0, std::string(scene).find('.')) + ".zym";
        RunResult r = zymexport(std::string(scene) + " " + model);
        EXPECT_EQ(r.status, 0) << r.err;
        RunResult cleaver = testutil::run(std::string(CLEAVER_BIN) + " " + model, dir.path);
        EXPECT_EQ(cleaver.status, 0) << cleaver.out << cleaver.err;
        EXPECT_NE(cleaver.out.find("1 files processed"), std::string::npos) << cleaver.out;
    }
    EXPECT_TRUE(testutil::fileExists(dir.file("rotor.ani")));
    EXPECT_FALSE(testutil::fileExists(dir.file("crate.ani")));
}

TEST(ZymexportScale, RefusesWhatIsNoScale)
{
    for (const char *value : {"0", "-1", "two", "1e999", "nan", ""}) {
        SCOPED_TRACE(value);
        RunResult r = testutil::run(kZymexport + " --scale '" + value + "' scene.json out.zym");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind(std::string("zymexport: --scale needs a number above 0 (is \"") + value + "\")\n", 0), 0u)
            << r.err;
    }
    RunResult r = testutil::run(kZymexport + " --scale");
    EXPECT_EQ(r.status, 2);
    RunResult help = testutil::run(kZymexport + " --help");
    EXPECT_NE(help.out.find("Model units are small integers"), std::string::npos) << help.out;
}

} // namespace
