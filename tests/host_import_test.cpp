// The modeller stand-in on imported scenes: what an exporter sees of an
// OBJ, glTF or STL file (node order and kinds, faces and their edges, axes
// and scale, materials, user properties, animation) through the modeller's
// interfaces.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostimport.h"
#include "hostscene.h"
#include "scenefiles.h"
#include "testutil.h"

namespace {

struct Nodes : ITreeEnumProc {
    std::vector<INode *> all;
    int callback(INode *node) override
    {
        all.push_back(node);
        return TREE_CONTINUE;
    }
};

struct Import : ::testing::Test {
    testutil::TempDir dir;
    HostScene *scene = nullptr;
    std::vector<INode *> nodes;

    void SetUp() override
    {
        if (!hostImportAvailable()) GTEST_SKIP() << "built without Assimp";
    }
    void TearDown() override { hostSceneRelease(scene); }

    // Writes the scene file and loads it; the nodes in enumeration order.
    void load(const std::string &name, const std::string &text, double scale = 1.0)
    {
        testutil::writeFile(dir.file(name), text);
        std::string error;
        hostSceneRelease(scene);
        scene = hostSceneLoad(dir.file(name).c_str(), error, scale);
        ASSERT_NE(scene, nullptr) << error;
        Nodes walk;
        hostSceneExpInterface(scene)->theScene->EnumTree(&walk);
        nodes = walk.all;
    }
    INode *node(const char *name)
    {
        for (INode *n : nodes)
            if (std::string(n->GetName()) == name) return n;
        ADD_FAILURE() << "no node " << name;
        return nullptr;
    }
    Mesh &meshOf(INode *n)
    {
        Object *o = n->EvalWorldState(0).obj;
        EXPECT_TRUE(o->CanConvertToType(triObjectClassID));
        return static_cast<TriObject *>(o->ConvertToType(0, triObjectClassID))->mesh;
    }
};

// A glTF file with its buffer in a data URI; rest is the file after the
// buffers, up to its closing brace.
std::string gltf(const std::string &buffer, const std::string &rest)
{
    return R"({ "asset": { "version": "2.0" }, "buffers": [{ "byteLength": )" + std::to_string(buffer.size()) +
           R"(, "uri": ")" + testutil::dataUri(buffer) + "\" }], " + rest;
}

// One triangle (0,0,0), (1,2,3), (4,5,6) at buffer offset 0, with texture
// coordinates at 36 and indices at 60.
const std::string kTriangleBuffer = testutil::floatBytes({0, 0, 0, 1, 2, 3, 4, 5, 6}) +
                                    testutil::floatBytes({0, 0, 1, 0, 0, 1}) +
                                    testutil::shortBytes({0, 1, 2, 0});
const char kTriangleViews[] = R"(
  "bufferViews": [{ "buffer": 0, "byteOffset": 0, "byteLength": 36 },
                  { "buffer": 0, "byteOffset": 36, "byteLength": 24 },
                  { "buffer": 0, "byteOffset": 60, "byteLength": 6 }],
  "accessors": [{ "bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [4, 5, 6] },
                { "bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC2" },
                { "bufferView": 2, "componentType": 5123, "count": 3, "type": "SCALAR" }])";

TEST_F(Import, PolygonsBecomeFansWithInvisibleInnerEdges)
{
    load("shapes.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv -1 1 0\n"
                       "f 1 2 3\nf 1 2 3 4\nf 1 2 3 4 5\nl 1 2\np 3\n");
    ASSERT_EQ(nodes.size(), 1u);
    Mesh &mesh = meshOf(nodes[0]);
    struct Tri {
        DWORD v[3];
        DWORD edges;
    } expected[] = {
        {{0, 1, 2}, EDGE_ALL},                                            // triangle
        {{3, 4, 5}, EDGE_A | EDGE_B}, {{3, 5, 6}, EDGE_B | EDGE_C},       // quad
        {{7, 8, 9}, EDGE_A | EDGE_B}, {{7, 9, 10}, EDGE_B}, {{7, 10, 11}, EDGE_B | EDGE_C}, // pentagon
    };
    ASSERT_EQ(mesh.numFaces, 6); // the line and the point are dropped
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(mesh.faces[i].v[c], expected[i].v[c]);
        EXPECT_EQ(mesh.faces[i].flags, expected[i].edges); // shown, material id 0
        EXPECT_EQ(mesh.verts[mesh.faces[i].v[1]].y, 0.0f);
    }
    EXPECT_EQ(mesh.verts[11], Point3(-1, 0, 1)); // OBJ is Y-up: (x, y, z) becomes (x, -z, y)
}

TEST_F(Import, NodesDepthFirstWithKindsAndParents)
{
    load("tree.gltf", gltf(kTriangleBuffer, std::string(kTriangleViews) + R"(,
      "meshes": [{ "primitives": [{ "attributes": { "POSITION": 0 }, "indices": 2 }] }],
      "cameras": [{ "type": "perspective", "perspective": { "yfov": 1, "znear": 1 } }],
      "scene": 0, "scenes": [{ "nodes": [0, 3] }],
      "nodes": [{ "name": "Body", "mesh": 0, "children": [1, 2] },
                { "name": "connector", "children": [4] },
                { "name": "Eye", "camera": 0 },
                { "name": "Wing", "mesh": 0 },
                { "name": "vtol" }]})"));
    const char *names[] = {"Body", "connector", "vtol", "Eye", "Wing"};
    SClass_ID kinds[] = {GEOMOBJECT_CLASS_ID, HELPER_CLASS_ID, HELPER_CLASS_ID, CAMERA_CLASS_ID,
                         GEOMOBJECT_CLASS_ID};
    int parents[] = {-1, 0, 1, 0, -1};
    ASSERT_EQ(nodes.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(nodes[i]->GetName(), names[i]);
        EXPECT_EQ(nodes[i]->EvalWorldState(0).obj->SuperClassID(), kinds[i]);
        EXPECT_EQ(nodes[i]->GetParentNode(), parents[i] < 0 ? nullptr : nodes[(size_t)parents[i]]);
    }

    // A file of one top node: that node is in the scene too.
    load("one.gltf", gltf(kTriangleBuffer, std::string(kTriangleViews) + R"(,
      "meshes": [{ "primitives": [{ "attributes": { "POSITION": 0 }, "indices": 2 }] }],
      "scene": 0, "scenes": [{ "nodes": [0] }],
      "nodes": [{ "name": "Only", "mesh": 0, "translation": [1, 0, 0], "children": [1] }, { "name": "Kid" }]})"));
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_STREQ(nodes[0]->GetName(), "Only");
    EXPECT_EQ(nodes[1]->GetNodeTM(0).GetTrans(), Point3(1, 0, 0));

    // A format of one mesh without nodes (STL): the mesh is the scene's node.
    load("part.stl", "solid part\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 5 0 0\n"
                     "vertex 0 5 0\nendloop\nendfacet\nendsolid part\n");
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(meshOf(nodes[0]).numFaces, 1);
}

TEST_F(Import, YUpTurnedZUpAndScaled)
{
    // Y-up: (x, y, z) becomes (x, -z, y), for points and transforms alike;
    // a turn of 90 degrees about Y becomes one about Z.
    const std::string members = std::string(kTriangleViews) + R"(,
      "meshes": [{ "primitives": [{ "attributes": { "POSITION": 0 }, "indices": 2 }] }],
      "scene": 0, "scenes": [{ "nodes": [0, 1] }],
      "nodes": [{ "name": "Part", "mesh": 0, "translation": [4, 5, 6],
                  "rotation": [0, 0.70710678, 0, 0.70710678] },
                { "name": "Other", "mesh": 0 }]})";
    for (double scale : {1.0, 2.5}) {
        SCOPED_TRACE(scale);
        load("part.gltf", gltf(kTriangleBuffer, members), scale);
        float s = (float)scale;
        Mesh &mesh = meshOf(node("Part"));
        EXPECT_EQ(mesh.verts[1], Point3(1 * s, -3 * s, 2 * s));
        EXPECT_EQ(mesh.verts[2], Point3(4 * s, -6 * s, 5 * s));
        Matrix3 tm = node("Part")->GetNodeTM(0);
        EXPECT_EQ(tm.GetTrans(), Point3(4 * s, -6 * s, 5 * s));
        // X goes to Y, Y to -X, Z stays: the turn about Z, not scaled.
        Point3 rows[3] = {Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1)};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(tm.m[i][j], rows[i][j], 1e-6) << i << j;
        EXPECT_EQ(node("Other")->GetNodeTM(0), Matrix3(TRUE));
    }
}

TEST_F(Import, MaterialsAsTheModellerShowsThem)
{
    testutil::writeFile(dir.file("a.bmp"), testutil::bmpFile(32, 16));
    testutil::writeFile(dir.file("b.bmp"), testutil::bmpFile(8, 8));
    // Primitives of one node: meshes of one node, each with its material.
    auto prim = [](int material, bool uv) {
        return std::string(R"({ "attributes": { "POSITION": 0)") + (uv ? R"(, "TEXCOORD_0": 1)" : "") +
               R"( }, "indices": 2, "material": )" + std::to_string(material) + " }";
    };
    std::string members = std::string(kTriangleViews) + R"(,
      "images": [{ "uri": "a.bmp" }, { "uri": "b.bmp" }],
      "textures": [{ "source": 0 }, { "source": 1 }],
      "materials": [
        { "name": "A", "pbrMetallicRoughness": { "baseColorTexture": { "index": 0 } } },
        { "name": "B", "doubleSided": true, "alphaMode": "BLEND",
          "pbrMetallicRoughness": { "baseColorFactor": [1, 1, 1, 0.25], "baseColorTexture": { "index": 1 } } },
        { "name": "Plain", "pbrMetallicRoughness": { "baseColorFactor": [1, 0, 0, 1] } }],
      "meshes": [{ "primitives": [)" + prim(0, true) + "," + prim(1, true) + "," + prim(0, true) + R"(] },
                 { "primitives": [)" + prim(0, true) + "," + prim(0, true) + R"(] },
                 { "primitives": [)" + prim(2, true) + "," + prim(0, false) + R"(] },
                 { "primitives": [)" + prim(0, true) + "," + prim(2, true) + R"(] }],
      "scene": 0, "scenes": [{ "nodes": [0, 1, 2, 3] }],
      "nodes": [{ "name": "Multi", "mesh": 0 }, { "name": "Single", "mesh": 1 },
                { "name": "None", "mesh": 2 }, { "name": "Partly", "mesh": 3 }]})";
    load("materials.gltf", gltf(kTriangleBuffer, members));

    // Several materials: a multi-material with the meshes' materials in order,
    // each face with its mesh's index.
    Mtl *multi = node("Multi")->GetMtl();
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->ClassID(), Class_ID(MULTI_CLASS_ID, 0));
    ASSERT_EQ(multi->NumSubMtls(), 3);
    EXPECT_STREQ(multi->GetSubMtl(0)->GetName(), "A");
    EXPECT_STREQ(multi->GetSubMtl(1)->GetName(), "B");
    EXPECT_EQ(multi->GetSubMtl(2), multi->GetSubMtl(0));
    Mesh &joined = meshOf(node("Multi"));
    ASSERT_EQ(joined.numFaces, 3);
    ASSERT_EQ(joined.numVerts, 9);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(joined.faces[i].getMatID(), i);
        EXPECT_EQ(joined.faces[i].v[0], (DWORD)(3 * i));
    }
    EXPECT_EQ(joined.numTVerts, 9);

    StdMat *a = static_cast<StdMat *>(multi->GetSubMtl(0));
    StdMat *b = static_cast<StdMat *>(multi->GetSubMtl(1));
    EXPECT_EQ(a->GetOpacity(0), 1.0f);
    EXPECT_FALSE(a->GetTwoSided());
    EXPECT_FALSE(a->MapEnabled(ID_OP));
    EXPECT_TRUE(a->MapEnabled(ID_DI));
    EXPECT_EQ(b->GetOpacity(0), 0.25f);
    EXPECT_TRUE(b->GetTwoSided());
    EXPECT_TRUE(b->MapEnabled(ID_OP)); // blended: the texture's alpha is its opacity
    // The bitmap is named by its path with the modeller's separators; its
    // size comes from the image.
    BitmapTex *map = static_cast<BitmapTex *>(a->GetActiveTexmap());
    std::string name = dir.path + "/a.bmp";
    for (char &c : name)
        if (c == '/') c = '\\';
    EXPECT_EQ(map->GetMapName(), name);
    BitmapInfo info;
    info.SetName(map->GetMapName());
    Bitmap *bitmap = TheManager->Load(&info);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 32);
    EXPECT_EQ(bitmap->Height(), 16);
    bitmap->DeleteThis();

    // One material: a standard one.
    Mtl *single = node("Single")->GetMtl();
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->ClassID(), Class_ID(DMTL_CLASS_ID, 0));
    EXPECT_EQ(single, multi->GetSubMtl(0));

    // A material without texture and a mesh without texture coordinates
    // give no material at all, and no texture vertices.
    EXPECT_EQ(node("None")->GetMtl(), nullptr);
    EXPECT_EQ(meshOf(node("None")).numTVerts, 0);

    // Partly textured: the untextured mesh's slot is empty.
    Mtl *partly = node("Partly")->GetMtl();
    ASSERT_NE(partly, nullptr);
    ASSERT_EQ(partly->NumSubMtls(), 2);
    EXPECT_NE(partly->GetSubMtl(0), nullptr);
    EXPECT_EQ(partly->GetSubMtl(1), nullptr);
}

TEST_F(Import, UvTransformAsTilingAndOffset)
{
    testutil::writeFile(dir.file("t.bmp"), testutil::bmpFile(8, 8));
    struct Case {
        const char *transform;
        float uScl, vScl, uOffs, vOffs, angle;
    } cases[] = {
        // uv' = 2 uv: the modeller's tiling about the middle, moved back by a
        // quarter of a tile.
        {R"("scale": [2, 2])", 2, 2, -0.25f, -0.25f, 0},
        // The top right quarter: scale 0.5, glTF offset (0.5, 0).
        {R"("scale": [0.5, 0.5], "offset": [0.5, 0])", 0.5f, 0.5f, -0.5f, 0.5f, 0},
        {R"("offset": [0.25, 0.5])", 1, 1, -0.25f, -0.5f, 0},
        // A turned map (the exporter places no texels of one): the angle,
        // turned the modeller's way.
        {R"("rotation": 0.5)", 1, 1, NAN, NAN, -0.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.transform);
        load("tiled.gltf", gltf(kTriangleBuffer, std::string(kTriangleViews) + R"(,
          "extensionsUsed": ["KHR_texture_transform"],
          "images": [{ "uri": "t.bmp" }], "textures": [{ "source": 0 }],
          "materials": [{ "pbrMetallicRoughness": { "baseColorTexture": { "index": 0,
              "extensions": { "KHR_texture_transform": { )" + c.transform + R"( } } } } }],
          "meshes": [{ "primitives": [{ "attributes": { "POSITION": 0, "TEXCOORD_0": 1 }, "indices": 2, "material": 0 }] }],
          "scene": 0, "scenes": [{ "nodes": [0, 1] }], "nodes": [{ "name": "T", "mesh": 0 }, { "name": "U" }]})"));
        Mtl *m = node("T")->GetMtl();
        ASSERT_NE(m, nullptr);
        StdUVGen *uv = static_cast<BitmapTex *>(m->GetActiveTexmap())->GetUVGen();
        EXPECT_FLOAT_EQ(uv->GetUScl(0), c.uScl);
        EXPECT_FLOAT_EQ(uv->GetVScl(0), c.vScl);
        if (!std::isnan(c.uOffs)) {
            EXPECT_NEAR(uv->GetUOffs(0), c.uOffs, 1e-6);
            EXPECT_NEAR(uv->GetVOffs(0), c.vOffs, 1e-6);
        }
        EXPECT_NEAR(uv->GetAng(0), c.angle, 1e-6);
    }
}

TEST_F(Import, MetadataGivesUserProperties)
{
    load("props.gltf", gltf(kTriangleBuffer, std::string(kTriangleViews) + R"(,
      "meshes": [{ "primitives": [{ "attributes": { "POSITION": 0 }, "indices": 2 }] }],
      "scene": 0, "scenes": [{ "nodes": [0, 1] }],
      "nodes": [{ "name": "Body", "mesh": 0,
                  "extras": { "ANIM_TYPE": "anim_transform", "count": 3, "heavy": true, "mass": 1.5 } },
                { "name": "Bare" }]})"));
    CStr value;
    EXPECT_TRUE(node("Body")->GetUserPropString("ANIM_TYPE", value));
    EXPECT_STREQ(value.data(), "anim_transform");
    CStr buffer;
    node("Body")->GetUserPropBuffer(buffer);
    EXPECT_STREQ(buffer.data(), "ANIM_TYPE = anim_transform\ncount = 3\nheavy = true\nmass = 1.5\n");
    EXPECT_FALSE(node("Bare")->GetUserPropString("ANIM_TYPE", value));
}

TEST_F(Import, FirstAnimationSampledAtTheFrames)
{
    // Keys at 1/30 s and 4/30 s (frames 1 and 4): a move of 30 along X and a
    // turn of 120 degrees about Y; a second animation that is not used.
    const double half = 60 * M_PI / 180;
    std::string buffer = kTriangleBuffer + testutil::floatBytes({1 / 30.0f, 4 / 30.0f}) +
                         testutil::floatBytes({0, 0, 0, 30, 0, 0}) +
                         testutil::floatBytes({0, 0, 0, 1, 0, (float)std::sin(half), 0, (float)std::cos(half)}) +
                         testutil::floatBytes({0, 9.0f}) + testutil::floatBytes({0, 0, 0, 0, 0, 0});
    load("anim.gltf", gltf(buffer, R"(
      "bufferViews": [{ "buffer": 0, "byteOffset": 0, "byteLength": 36 },
                      { "buffer": 0, "byteOffset": 60, "byteLength": 6 },
                      { "buffer": 0, "byteOffset": 68, "byteLength": 8 },
                      { "buffer": 0, "byteOffset": 76, "byteLength": 24 },
                      { "buffer": 0, "byteOffset": 100, "byteLength": 32 },
                      { "buffer": 0, "byteOffset": 132, "byteLength": 8 },
                      { "buffer": 0, "byteOffset": 140, "byteLength": 24 }],
      "accessors": [{ "bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [4, 5, 6] },
                    { "bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR" },
                    { "bufferView": 2, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0.0333333], "max": [0.1333334] },
                    { "bufferView": 3, "componentType": 5126, "count": 2, "type": "VEC3" },
                    { "bufferView": 4, "componentType": 5126, "count": 2, "type": "VEC4" },
                    { "bufferView": 5, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [9] },
                    { "bufferView": 6, "componentType": 5126, "count": 2, "type": "VEC3" }],
      "meshes": [{ "primitives": [{ "attributes": { "POSITION": 0 }, "indices": 1 }] }],
      "animations": [
        { "channels": [{ "sampler": 0, "target": { "node": 0, "path": "translation" } },
                       { "sampler": 1, "target": { "node": 0, "path": "rotation" } }],
          "samplers": [{ "input": 2, "output": 3 }, { "input": 2, "output": 4 }] },
        { "channels": [{ "sampler": 0, "target": { "node": 0, "path": "translation" } }],
          "samplers": [{ "input": 5, "output": 6 }] }],
      "scene": 0, "scenes": [{ "nodes": [0, 1] }],
      "nodes": [{ "name": "Mover", "mesh": 0 }, { "name": "Still", "translation": [1, 2, 3] }]})"));
    // 30 frames a second (the keys lie on its frames), 160 ticks a frame,
    // from the first key to the last.
    EXPECT_EQ(GetFrameRate(), 30);
    EXPECT_EQ(GetTicksPerFrame(), 160);
    Interval range = hostSceneInterface(scene)->GetAnimRange();
    EXPECT_EQ(range.Start(), 160);
    EXPECT_EQ(range.End(), 4 * 160);

    struct Frame {
        int frame;
        float x;       // the move, along the modeller's X
        double degrees; // the turn, about the modeller's Z (glTF's Y)
    } frames[] = {
        {0, 0, 0},   // held before the first key
        {1, 0, 0},
        {2, 10, 40}, // spherical: a third of the angle (blending the quaternion's numbers gives 38.2)
        {3, 20, 80},
        {4, 30, 120},
        {6, 30, 120}, // held after the last
    };
    INode *mover = node("Mover");
    for (const Frame &f : frames) {
        SCOPED_TRACE(f.frame);
        Matrix3 tm = mover->GetNodeTM(f.frame * 160);
        EXPECT_NEAR(tm.GetTrans().x, f.x, 1e-4);
        EXPECT_NEAR(tm.GetTrans().y, 0, 1e-6);
        EXPECT_NEAR(tm.GetTrans().z, 0, 1e-6);
        double angle = std::atan2(tm.m[0][1], tm.m[0][0]) * 180 / M_PI;
        EXPECT_NEAR(angle, f.degrees, 1e-4);
        EXPECT_NEAR(tm.m[2][2], 1, 1e-6);
    }
    EXPECT_EQ(node("Still")->GetNodeTM(320).GetTrans(), Point3(1, -3, 2));
}

TEST_F(Import, WhatCannotBeImported)
{
    std::string description, error;
    EXPECT_FALSE(hostImportDescribeMemory("", 0, "obj", "empty.obj", 1.0, description, error));
    EXPECT_EQ(error, "empty.obj: cannot be imported: the file is empty");
    const char points[] = "# no faces\nv 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\np 3\n";
    EXPECT_FALSE(hostImportDescribeMemory(points, sizeof points - 1, "obj", "point.obj", 1.0, description, error));
    EXPECT_EQ(error, "point.obj: the scene has no mesh with faces");
    EXPECT_EQ(description, "");
    // A scene loaded with a description's name is read as one, whatever it holds.
    testutil::writeFile(dir.file("scene.JSON"), "v 0 0 0\n");
    EXPECT_EQ(hostSceneLoad(dir.file("scene.JSON").c_str(), error), nullptr);
    EXPECT_NE(error.find("not a JSON text"), std::string::npos) << error;
}

} // namespace
