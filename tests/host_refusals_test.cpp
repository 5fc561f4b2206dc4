// zymexport's refusals end to end: a scene whose meshes give no polygon is
// refused before the export and writes nothing (it made a model of POINTS 0
// and POLYGONS 0 with status 0), while the exporter's own refusals keep
// their messages; the exporter's refusals of objects beyond the model's
// limits name the object and its count on the line after the message.
#include <string>

#include <gtest/gtest.h>

#include "hostimport.h"
#include "testutil.h"

namespace {

using testutil::RunResult;

struct Refusals : ::testing::Test {
    testutil::TempDir dir;
    void SetUp() override
    {
        if (!testutil::fileExists(std::string(BIN_DIR) + "/Kestrel.dle"))
            GTEST_SKIP() << "Kestrel.dle is not built";
    }
    RunResult zymexport(const std::string &args)
    {
        return testutil::run(std::string(ZYMEXPORT_BIN) + " " + args, dir.path);
    }

    // Exports the scene over an old model: refused with status 1, standard
    // error starting with err, the old model as it was, no animation file.
    void refused(const std::string &scene, const std::string &err)
    {
        testutil::writeFile(dir.file("old.zym"), "the user's old model\n");
        RunResult r = zymexport(scene + " old.zym");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(err, 0), 0u) << r.err;
        EXPECT_EQ(testutil::readFile(dir.file("old.zym")), "the user's old model\n");
        EXPECT_FALSE(testutil::fileExists(dir.file("old.ani")));
    }
};

const char kEmpty[] = ": no mesh of the scene gives a polygon of three or more distinct points, so the model "
                      "would be empty; nothing exported\n";

TEST_F(Refusals, NoMeshGivesAPolygon)
{
    struct Case {
        const char *what;
        const char *scene; // a description, written as scene.json
    } cases[] = {
        {"a connector and no mesh",
         R"({"nodes": [{"name": "connector", "kind": "helper", "transform": {"position": [1, 2, 3]}}]})"},
        {"every face hidden",
         R"({"nodes": [{"name": "Veiled", "kind": "mesh", "mesh": {"verts": [[0,0,0],[8,0,0],[0,8,0]],
             "faces": [{"v": [0,1,2], "hidden": true}]}}]})"},
        // Three vertices, but the one face uses two of them.
        {"a face on two points",
         R"({"nodes": [{"name": "Sliver", "kind": "mesh", "mesh": {"verts": [[0,0,0],[8,0,0],[0,8,0]],
             "faces": [[0,1,1]]}}, {"name": "vtol", "kind": "helper"}]})"},
        {"a mesh of two vertices and a camera",
         R"({"nodes": [{"name": "Pair", "kind": "mesh", "mesh": {"verts": [[0,0,0],[8,0,0]], "faces": [[0,1,1]]}},
                       {"name": "Cam", "kind": "camera"}]})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testutil::writeFile(dir.file("scene.json"), c.scene);
        refused("scene.json", std::string("zymexport: scene.json") + kEmpty);
    }

    // An OFF file whose face names points 4 to 6 of three: the importer
    // puts every corner on the last point.
    if (hostImportAvailable()) {
        SCOPED_TRACE("OFF file");
        ASSERT_EQ(testutil::run(std::string("cp ") + SOURCE_DIR + "/host/testdata/missing-points.off .", dir.path).status,
                  0);
        refused("missing-points.off", std::string("zymexport: missing-points.off") + kEmpty);
    }
}

TEST_F(Refusals, TheExportersOwnRefusalsStand)
{
    // No mesh or helper at all: the exporter's message, as before.
    testutil::writeFile(dir.file("scene.json"), R"({"nodes": [{"name": "Cam", "kind": "camera"}]})");
    refused("scene.json", "ZYMEXP: No data to export\n");
    // A polygon on a point that is not a number: a polygon all the same,
    // which the exporter refuses for its value.
    testutil::writeFile(dir.file("scene.json"), R"({"nodes": [{"name": "Far", "kind": "mesh",
        "mesh": {"verts": [[0,0,0],[1,0,0],["nan",0,0]], "faces": [[0,1,2]]}}]})");
    refused("scene.json", "ZYMEXP: A value to be written is not a finite number or is too large in object Far\n");
}

TEST_F(Refusals, LimitsNameTheObjectAndItsCount)
{
    // 1001 copies of one triangle, every edge seen: 1001 polygons on 3 points.
    std::string big = "o Big\nv 0 0 0\nv 10 0 0\nv 0 10 0\n";
    for (int i = 0; i < 1001; i++) big += "f 1 2 3\n";
    // 86 triangles of three points each, none shared: 258 points.
    std::string wide = "o Wide\n";
    for (int i = 0; i < 86; i++) {
        std::string x = std::to_string(2 * i);
        wide += "v " + x + " 0 0\nv " + x + " 10 0\nv " + x + " 0 10\n";
    }
    for (int i = 0; i < 86; i++)
        wide += "f " + std::to_string(3 * i + 1) + " " + std::to_string(3 * i + 2) + " " + std::to_string(3 * i + 3) + "\n";
    if (!hostImportAvailable()) GTEST_SKIP() << "built without Assimp";
    testutil::writeFile(dir.file("big.obj"), big);
    testutil::writeFile(dir.file("wide.obj"), wide);
    // zymexport's own warning with the counts comes first.
    refused("big.obj", "zymexport: warning: object \"Big\" would have 1001 polygons, more than its 1000\n"
                       "ZYMEXP: More than 1000 polygons in object Big\nBig: 1001 polygons\n"
                       "zymexport: export failed");
    refused("wide.obj", "zymexport: warning: level 1 would have 258 points, more than its 256 (\"Wide\" 258)\n"
                        "ZYMEXP: A level of the model would have more than 256 points\nWide: 258 points\n"
                        "zymexport: export failed");
}

} // namespace
