// Quads that triangle-only files split in two: the modeller shows the inner
// edge of a quad as invisible, and the exporter merges two triangles across
// such an edge. An imported pair of triangles gets that edge when they lie
// in one plane, share material and mapping, and make a convex quad; each
// triangle pairs at most once, in face order. The cases are OBJ files of
// triangles; what counts is which edges the modeller's mesh shows.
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

// The edge flags of a triangle whose edges are all shown, and of one whose
// edge 2 (corner 2 to corner 0) or 0 (corner 0 to 1) is hidden.
const DWORD kAll = EDGE_ALL, kNo2 = EDGE_A | EDGE_B, kNo0 = EDGE_B | EDGE_C;

// A 2 x 2 square in the plane z = 0 and what lies around it, for the cases.
const char kSquare[] = "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\n";

// Two materials with their textures, for the cases with texture coordinates.
const char kMaterials[] = "newmtl A\nmap_Kd a.bmp\nnewmtl B\nmap_Kd b.bmp\n";

struct Quads : ::testing::Test {
    testutil::TempDir dir;
    HostScene *scene = nullptr;

    void SetUp() override
    {
        if (!hostImportAvailable()) GTEST_SKIP() << "built without Assimp";
        testutil::writeFile(dir.file("a.bmp"), testutil::bmpFile(8, 8));
        testutil::writeFile(dir.file("b.bmp"), testutil::bmpFile(8, 8));
        testutil::writeFile(dir.file("two.mtl"), kMaterials);
    }
    void TearDown() override { hostSceneRelease(scene); }

    // The mesh of the file's one object.
    Mesh *load(const std::string &obj)
    {
        testutil::writeFile(dir.file("tris.obj"), obj);
        std::string error;
        hostSceneRelease(scene);
        scene = hostSceneLoad(dir.file("tris.obj").c_str(), error);
        EXPECT_NE(scene, nullptr) << error;
        if (!scene) return nullptr;
        Nodes walk;
        hostSceneExpInterface(scene)->theScene->EnumTree(&walk);
        EXPECT_EQ(walk.all.size(), 1u);
        if (walk.all.empty()) return nullptr;
        Object *o = walk.all[0]->EvalWorldState(0).obj;
        return &static_cast<TriObject *>(o->ConvertToType(0, triObjectClassID))->mesh;
    }
};

TEST_F(Quads, TrianglesThatMakeAQuadShareAnInvisibleEdge)
{
    struct Case {
        const char *what;
        std::string obj;
        std::vector<DWORD> edges; // each face's shown edges
    } cases[] = {
        {"a square in two triangles", std::string(kSquare) + "f 1 2 3\nf 1 3 4\n", {kNo2, kNo0}},
        {"split along the other diagonal", std::string(kSquare) + "f 1 2 4\nf 2 3 4\n",
         {EDGE_A | EDGE_C, EDGE_A | EDGE_B}},
        {"a fold: the fourth corner 0.1 off the plane",
         "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0.1\nf 1 2 3\nf 1 3 4\n", {kAll, kAll}},
        {"off the plane by 1e-5, within 1e-5 of the quad's 2.8 across",
         "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0.00001\nf 1 2 3\nf 1 3 4\n", {kNo2, kNo0}},
        {"a dart: concave at (2, 2)", "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 3 3.5 0\nf 1 2 3\nf 1 3 4\n", {kAll, kAll}},
        {"the second turned over", std::string(kSquare) + "f 1 2 3\nf 1 4 3\n", {kAll, kAll}},
        {"three triangles on one edge", std::string(kSquare) + "v 1 1 1\nf 1 2 3\nf 1 3 4\nf 3 1 5\n",
         {kAll, kAll, kAll}},
        // A convex pentagon's fan: the first two pair, the third is left.
        {"each pairs once, in face order",
         "v 0 0 0\nv 2 0 0\nv 3 2 0\nv 1 3 0\nv -1 2 0\nf 1 2 3\nf 1 3 4\nf 1 4 5\n", {kNo2, kNo0, kAll}},
        {"in the other face order", "v 0 0 0\nv 2 0 0\nv 3 2 0\nv 1 3 0\nv -1 2 0\nf 1 4 5\nf 1 3 4\nf 1 2 3\n",
         {kNo0, kNo2, kAll}},
        // Only triangles of the file pair: a polygon's pieces keep theirs.
        {"a quad's pieces beside a triangle", std::string(kSquare) + "v 1 3 0\nf 1 2 3 4\nf 3 5 4\n",
         {kNo2, kNo0, kAll}},
        {"textured, one mapping",
         std::string("mtllib two.mtl\n") + kSquare + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl A\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\n",
         {kNo2, kNo0}},
        {"textured, two materials",
         std::string("mtllib two.mtl\n") + kSquare +
             "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl A\nf 1/1 2/2 3/3\nusemtl B\nf 1/1 3/3 4/4\n",
         {kAll, kAll}},
        {"textured, a seam along the edge",
         std::string("mtllib two.mtl\n") + kSquare +
             "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\nusemtl A\nf 1/1 2/2 3/3\nf 1/1 3/5 4/4\n",
         {kAll, kAll}},
        {"textured, the fourth corner mapped elsewhere",
         std::string("mtllib two.mtl\n") + kSquare +
             "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 0.5\nusemtl A\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\n",
         {kAll, kAll}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Mesh *mesh = load(c.obj);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ((size_t)mesh->numFaces, c.edges.size());
        for (size_t i = 0; i < c.edges.size(); ++i) EXPECT_EQ(mesh->faces[i].flags & EDGE_ALL, c.edges[i]) << i;
    }
}

TEST_F(Quads, PartnersShareTheEdgesVertices)
{
    // The OBJ reader gives every corner a vertex of its own; the exporter
    // finds a triangle's partner by the vertex numbers of the hidden edge,
    // so the later triangle takes the earlier one's there.
    Mesh *mesh = load(std::string(kSquare) + "f 1 2 3\nf 1 3 4\n");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->numFaces, 2);
    EXPECT_EQ(mesh->faces[1].v[0], mesh->faces[0].v[0]);
    EXPECT_EQ(mesh->faces[1].v[1], mesh->faces[0].v[2]);
    EXPECT_EQ(mesh->verts[mesh->faces[1].v[2]], Point3(0, 0, 2)); // (0, 2, 0) turned Z-up

    // And so the exporter writes the pair as one quad: the square turned
    // Z-up, (x, y, 0) becoming (x, 0, y), times 10, written (x, z, y).
    if (!testutil::fileExists(std::string(BIN_DIR) + "/Kestrel.dle")) GTEST_SKIP() << "Kestrel.dle is not built";
    testutil::RunResult r = testutil::run(std::string(ZYMEXPORT_BIN) + " --scale 10 tris.obj tris.zym", dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testutil::readFile(dir.file("tris.zym")),
              "ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\nLEVELS 1\nLEVEL 1\nPOINTS 4\n"
              "\t0 0 0\n\t20 0 0\n\t20 20 0\n\t0 20 0\nPOLYGONS 1\n\t0 4 3 2 1 0\n");
}

} // namespace
