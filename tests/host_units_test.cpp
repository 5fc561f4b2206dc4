// What the cut to whole model units does to a scene, worked out on the host
// before an export: the meshes as the exporter takes them, the points that
// fall together, the polygons that lose their area, the tidy scale that
// keeps everything, and the scene's largest extent. Every expected value is
// worked out by hand from the exporter's rule: a point is written as its
// world position's (x, z, y), each cut toward zero.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostscene.h"
#include "hostunits.h"
#include "testutil.h"

namespace {

struct Scene {
    HostScene *scene = nullptr;
    std::string error;
    explicit Scene(const std::string &text)
    {
        scene = hostSceneParse(text.data(), text.size(), "", "scene", error);
    }
    ~Scene() { hostSceneRelease(scene); }
    std::vector<HostExportMesh> meshes()
    {
        return hostExportMeshes(hostSceneExpInterface(scene), hostSceneInterface(scene));
    }
};

// A scene of one mesh node named "M" with the given mesh members (and other
// node members).
std::string oneMesh(const std::string &mesh, const std::string &node = "")
{
    return R"({"nodes": [{"name": "M", "kind": "mesh", )" + node + R"("mesh": {)" + mesh + "}}]}";
}

// Two triangles sharing the invisible diagonal 0-2: the exporter's quad.
const char kQuadFaces[] = R"("faces": [{"v": [0,1,2], "edges": [1,1,0]}, {"v": [2,3,0], "edges": [1,1,0]}])";

TEST(HostUnits, ModelPointsAreTheWorldsXZYCutTowardZero)
{
    struct Case {
        Point3 world;
        double factor;
        bool inRange;
        int x, y, z;
    } cases[] = {
        {Point3(-1.7f, 2.9f, -0.4f), 1, true, -1, 0, 2},
        {Point3(0.9f, -0.9f, 0.5f), 1, true, 0, 0, 0},
        {Point3(0.3f, 0.6f, -0.3f), 4, true, 1, -1, 2},
        {Point3(32767.5f, -32768.5f, 0), 1, true, 32767, 0, -32768},
        {Point3(32768, 0, 0), 1, false, 0, 0, 0},
        {Point3(0, -32769, 0), 1, false, 0, 0, 0},
        {Point3(0, 0, 20000), 2, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.world.x << " " << c.world.y << " " << c.world.z << " x" << c.factor);
        int got[3];
        ASSERT_EQ(hostModelPoint(c.world, c.factor, got), c.inRange);
        if (!c.inRange) continue;
        EXPECT_EQ(got[0], c.x);
        EXPECT_EQ(got[1], c.y);
        EXPECT_EQ(got[2], c.z);
    }
}

// A value within 1/1000 of a whole number, or within a relative 1e-6 of
// one, is that number before the cut: the prediction and the exporter's
// written points (zymexport, the plug-in) against the same cases, worked
// by hand. Each value is the float the scene holds.
TEST(HostUnits, NearWholeNumbersAsTheExporterTakesThem)
{
    struct Case {
        float value;
        int written;
    } cases[] = {
        {19999.998f, 20000},   // 19999.998047: 0.002 off, within 0.02
        {19999.9f, 19999},     // 19999.900391: 0.1 off, beyond 0.02
        {-19999.998f, -20000}, // cut toward zero from either side
        {29999.98f, 30000},    // 29999.980469: 0.0195 off, within 0.03
        {29999.95f, 29999},    // 29999.949219: 0.05 off, beyond 0.03
        {1999.998f, 2000},     // 1999.998047: 0.00195 off, within 0.002
        {999.998f, 999},       // 999.997986: 0.00201 off, beyond 0.001
        {-7.0000004f, -7},     // -7.0000005: within 1/1000
        {0.9995f, 1},          // 0.99949998: 0.0005 off
        {0.998f, 0},           // 0.002 off: beyond 1/1000 near 1
        {0.5f, 0},
    };
    // Case i is the triangle (v, 0, 10 i), (v, 5, 10 i), (v, 0, 10 i + 5):
    // model points (v, 10 i, 0), (v, 10 i, 5), (v, 10 i + 5, 0).
    std::string verts, faces;
    int n = 0;
    for (const Case &c : cases) {
        char text[200];
        snprintf(text, sizeof text, "%s[%.9g,0,%d],[%.9g,5,%d],[%.9g,0,%d]", n ? "," : "", c.value, 10 * n, c.value,
                 10 * n, c.value, 10 * n + 5);
        verts += text;
        faces += (n ? ",[" : "[") + std::to_string(3 * n) + "," + std::to_string(3 * n + 1) + "," +
                 std::to_string(3 * n + 2) + "]";
        n++;
    }
    std::string scene = oneMesh("\"verts\": [" + verts + "], \"faces\": [" + faces + "]");

    // Predicted.
    Scene s(scene);
    ASSERT_NE(s.scene, nullptr) << s.error;
    std::vector<HostExportMesh> meshes = s.meshes();
    ASSERT_EQ(meshes.size(), 1u);
    ASSERT_EQ(meshes[0].points.size(), 3u * n);
    std::vector<std::vector<int>> predicted;
    for (const Point3 &p : meshes[0].points) {
        int got[3];
        ASSERT_TRUE(hostModelPoint(p, 1.0, got));
        predicted.push_back({got[0], got[1], got[2]});
    }

    // Written.
    testutil::TempDir dir;
    testutil::writeFile(dir.file("near.json"), scene);
    testutil::RunResult r = testutil::run(std::string(ZYMEXPORT_BIN) + " near.json near.zym", dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream model(testutil::readFile(dir.file("near.zym")));
    std::string line;
    while (std::getline(model, line) && line.rfind("POINTS", 0) != 0) {
    }
    ASSERT_EQ(line, "POINTS " + std::to_string(3 * n));
    std::vector<std::vector<int>> written;
    for (int i = 0; i < 3 * n; i++) {
        std::vector<int> p(3);
        ASSERT_TRUE(model >> p[0] >> p[1] >> p[2]);
        written.push_back(p);
    }
    EXPECT_EQ(written, predicted);

    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << cases[i].value);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(predicted[3 * i + k][0], cases[i].written);
            EXPECT_EQ(written[3 * i + k][0], cases[i].written);
        }
        EXPECT_EQ(written[3 * i], (std::vector<int>{cases[i].written, 10 * i, 0}));
    }
}

TEST(HostUnits, MeshesAreTakenAsTheExporterTakesThem)
{
    // A helper, a geometric object that is no mesh, a mesh of two vertices,
    // a mesh whose only face is hidden, then a placed quad and a triangle.
    Scene s(R"({"nodes": [
      {"name": "h", "kind": "helper"},
      {"name": "u", "kind": "unmeshable"},
      {"name": "two", "kind": "mesh", "mesh": {"verts": [[0,0,0],[1,0,0]], "faces": [[0,1,1]]}},
      {"name": "hidden", "kind": "mesh", "mesh": {"verts": [[0,0,0],[9,0,0],[0,9,0]],
        "faces": [{"v": [0,1,2], "hidden": true}]}},
      {"name": "quad", "kind": "mesh", "transform": {"position": [100, 0, 0]}, "offset": {"position": [0, 0, 5]},
       "mesh": {"verts": [[0,0,0],[10,0,0],[10,10,0],[0,10,0]],)" + std::string(kQuadFaces) + R"(}},
      {"name": "tri", "kind": "mesh", "mesh": {"verts": [[1,1,1],[1,1,1],[2,1,1],[1,2,1],[7,7,7]],
        "faces": [[0,2,3], [1,3,2]]}}]})");
    ASSERT_NE(s.scene, nullptr) << s.error;
    std::vector<HostExportMesh> meshes = s.meshes();
    ASSERT_EQ(meshes.size(), 2u);

    // The quad: corners 0 1 2 3 (the partner's vertex 3 after corner 2),
    // placed by the offset and then the node's move.
    EXPECT_EQ(meshes[0].name, "quad");
    ASSERT_EQ(meshes[0].points.size(), 4u);
    EXPECT_EQ(meshes[0].points[2], Point3(110, 10, 5));
    ASSERT_EQ(meshes[0].polygons.size(), 1u);
    EXPECT_EQ(meshes[0].polygons[0], (std::vector<int>{0, 1, 2, 3}));

    // Vertices 0 and 1 are one point; vertex 4 is in no face and is not
    // written. The two faces share no invisible edge: two triangles.
    EXPECT_EQ(meshes[1].name, "tri");
    EXPECT_EQ(meshes[1].points.size(), 3u);
    ASSERT_EQ(meshes[1].polygons.size(), 2u);
    EXPECT_EQ(meshes[1].polygons[0], (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(meshes[1].polygons[1], (std::vector<int>{0, 2, 1}));
}

// A table of small meshes at the scene's own scale: what falls together,
// what loses its area, and the smallest tidy scale (from 1) that loses
// nothing.
TEST(HostUnits, LossAndTheScaleThatKeepsEverything)
{
    struct Case {
        const char *what;
        std::string scene;
        int points, modelPoints, polygons, flattened, flat;
        double tidy; // 0: nothing lost, no advice asked
    } cases[] = {
        // Every corner at 0 0 0. At 3 the corners are +-0.9, still 0; at 4
        // they are +-1.2: -1 and 1.
        {"the issue's +-0.3 quad", oneMesh(R"("verts": [[-0.3,-0.3,0],[0.3,-0.3,0],[0.3,0.3,0],[-0.3,0.3,0]],)" +
                                           std::string(kQuadFaces)),
         4, 1, 1, 1, 1, 4},
        {"a quad of whole units", oneMesh(R"("verts": [[0,0,0],[10,0,0],[10,10,0],[0,10,0]],)" +
                                          std::string(kQuadFaces)),
         0, 0, 1, 0, 0, 0},
        // (0 0 0), (10 0 0), (5 0 0): no two points alike, but on one line.
        // The apex's 0.5 needs 2 to become a whole unit.
        {"a thin triangle", oneMesh(R"("verts": [[0,0,0],[10,0,0],[5,0.5,0]], "faces": [[0,1,2]])"),
         0, 0, 1, 1, 1, 2},
        // -0.5 and 0.5 both cut to 0: they must differ by 2 to part, at 2.
        {"points either side of 0", oneMesh(R"("verts": [[-0.5,0,0],[0.5,0,0],[0,10,0]], "faces": [[0,1,2]])"),
         2, 1, 1, 1, 1, 2},
        // 0.2 and 0.7 both cut to 0, but at 1.5 they are 0.3 and 1.05: apart
        // with a difference of only 0.75.
        {"points on one side of 0", oneMesh(R"("verts": [[0.2,0,0],[0.7,0,0],[0,10,0]], "faces": [[0,1,2]])"),
         2, 1, 1, 1, 1, 1.5},
        // The tiny face is hidden: the exporter writes nothing of it.
        {"a hidden face", oneMesh(R"("verts": [[0,0,0],[10,0,0],[0,10,0],[5,5,0],[5.1,5,0],[5,5.1,0]],
                                     "faces": [[0,1,2], {"v": [3,4,5], "hidden": true}])"),
         0, 0, 1, 0, 0, 0},
        // Flattened by its transform, not by the cut: corners 0 and 2 are the
        // same position in the scene. Nothing to warn of, though the polygon
        // spans no area.
        {"flat in the scene", oneMesh(R"("verts": [[0,0,0],[10,0,0],[0,5,0]], "faces": [[0,1,2]])",
                                      R"("transform": {"scale": [1, 0, 1]}, )"),
         0, 0, 1, 0, 1, 0},
        // The visible face 0 1 2 alone would be flat ((10 0 0) twice), but
        // the exporter merges it with the hidden face 2 3 0 across the
        // invisible edge 2-0 into the quad 0 1 2 3, which keeps its area.
        {"a quad with a hidden partner",
         oneMesh(R"("verts": [[0,0,0],[10,0,0],[10,0.5,0],[0,10,0]],
                    "faces": [{"v": [0,1,2], "edges": [1,1,0]}, {"v": [2,3,0], "hidden": true}])"),
         2, 1, 1, 0, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scene s(c.scene);
        ASSERT_NE(s.scene, nullptr) << s.error;
        std::vector<HostExportMesh> meshes = s.meshes();
        ASSERT_EQ(meshes.size(), 1u);
        HostUnitsLoss loss = hostUnitsLoss(meshes[0]);
        EXPECT_TRUE(loss.inRange);
        EXPECT_EQ(loss.points, c.points);
        EXPECT_EQ(loss.modelPoints, c.modelPoints);
        EXPECT_EQ(loss.polygons, c.polygons);
        EXPECT_EQ(loss.flattened, c.flattened);
        EXPECT_EQ(loss.flat, c.flat);
        if (c.tidy > 0) {
            EXPECT_EQ(hostTidyValueWithoutLoss(meshes, 1.0), c.tidy);
            // At that scale, truly nothing is lost.
            EXPECT_FALSE(hostUnitsLoss(meshes[0], c.tidy).any());
        }
    }
}

TEST(HostUnits, TidyValuesStartAboveTheCurrentOne)
{
    // The +-0.3 quad loaded at scale 2.5 (corners +-0.75): the next tidy
    // values are 3 (+-0.9, still 0) and 4 (+-1.2).
    Scene s(oneMesh(R"("verts": [[-0.75,-0.75,0],[0.75,-0.75,0],[0.75,0.75,0],[-0.75,0.75,0]],)" +
                    std::string(kQuadFaces)));
    ASSERT_NE(s.scene, nullptr) << s.error;
    EXPECT_EQ(hostTidyValueWithoutLoss(s.meshes(), 2.5), 4);
    // A quad 0.5 by 0.25, as loaded by --fit 0.5 (scale 1): fits of 0.6 to
    // 1.5 leave its 0.25 side below 1 (0.75 at 1.5); at 2 it is 1.
    Scene fit(oneMesh(R"("verts": [[0,0,0],[0.5,0,0],[0.5,0.25,0],[0,0.25,0]],)" + std::string(kQuadFaces)));
    ASSERT_NE(fit.scene, nullptr) << fit.error;
    EXPECT_EQ(hostTidyValueWithoutLoss(fit.meshes(), 0.5), 2);

    // Points 0.001 apart at 30000 units from the origin: they would part
    // only beyond the 16-bit range, so there is no advice.
    Scene far(oneMesh(R"("verts": [[30000,0,0],[30000.001,0,0],[30000,10,0]], "faces": [[0,1,2]])"));
    ASSERT_NE(far.scene, nullptr) << far.error;
    std::vector<HostExportMesh> meshes = far.meshes();
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(hostUnitsLoss(meshes[0]).points, 2);
    EXPECT_EQ(hostTidyValueWithoutLoss(meshes, 1.0), 0);
}

// Meshes for the limits: n separate triangles (3 n points, n polygons), n
// separate quads (4 n points, n polygons), n copies of one triangle with
// every edge seen (3 points, n polygons), a strip of n quads (2 (n + 1)
// points, n polygons). more: other members of the node.
std::string limitMesh(const std::string &name, const std::string &shape, int n, const std::string &more = "")
{
    std::string verts, faces;
    auto add = [](std::string &to, const std::string &item) { to += (to.empty() ? "" : ",") + item; };
    auto p = [](int x, int y, int z) {
        return "[" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + "]";
    };
    auto f = [](int a, int b, int c, const char *edges) {
        return "{\"v\": [" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "]" + edges +
               "}";
    };
    const char *diagonal = ", \"edges\": [1,1,0]";
    for (int i = 0; i < n; i++) {
        if (shape == "triangles") {
            add(verts, p(i, 0, 0) + "," + p(i, 1, 0) + "," + p(i, 0, 1));
            add(faces, f(3 * i, 3 * i + 1, 3 * i + 2, ""));
        } else if (shape == "quads") {
            add(verts, p(i, 0, 0) + "," + p(i, 1, 0) + "," + p(i, 1, 1) + "," + p(i, 0, 1));
            add(faces, f(4 * i, 4 * i + 1, 4 * i + 2, diagonal) + "," + f(4 * i + 2, 4 * i + 3, 4 * i, diagonal));
        } else if (shape == "copies") {
            if (i == 0) verts = p(0, 0, 0) + "," + p(10, 0, 0) + "," + p(0, 10, 0);
            add(faces, f(0, 1, 2, ""));
        } else { // strip: bottom row 0..n, top row n+1..2n+1
            add(faces, f(i, i + 1, n + 2 + i, diagonal) + "," + f(n + 2 + i, n + 1 + i, i, diagonal));
        }
    }
    if (shape == "strip") {
        for (int i = 0; i <= n; i++) add(verts, p(i, 0, 0));
        for (int i = 0; i <= n; i++) add(verts, p(i, 0, 1));
    }
    return "{\"name\": \"" + name + "\", \"kind\": \"mesh\"" + more + ", \"mesh\": {\"verts\": [" + verts +
           "], \"faces\": [" + faces + "]}}";
}

TEST(HostUnits, WarningsNearAndBeyondTheLimits)
{
    // The exporter reads ANIM_TYPE in any letter case, the last collected
    // node's deciding; a camera is not collected.
    const std::string frames = R"({"kind": "helper", "userProps": "ANIM_TYPE = anim_frames"})";
    const std::string cameraFrames = R"({"kind": "camera", "userProps": "ANIM_TYPE = ANIM_FRAMES"})";
    const std::string unknown = R"({"kind": "helper", "userProps": "ANIM_TYPE = SPIN"})";
    struct Case {
        const char *what;
        std::vector<std::string> nodes;
        bool perMesh;
        std::vector<std::string> warnings;
    } cases[] = {
        // 90% of 256 is 230.4: 231 points warn, 230 do not.
        {"one level of 120 + 111 points",
         {limitMesh("Hull", "triangles", 40), limitMesh("Turret", "triangles", 37)},
         false,
         {"level 1 would have 231 of its 256 points (\"Hull\" 120, \"Turret\" 111); near the limit"}},
        {"one level of 120 + 110 points", {limitMesh("Hull", "triangles", 40), limitMesh("Turret", "strip", 54)},
         false, {}},
        {"a camera's property does not count",
         {limitMesh("Hull", "triangles", 40), limitMesh("Turret", "triangles", 37), cameraFrames},
         false,
         {"level 1 would have 231 of its 256 points (\"Hull\" 120, \"Turret\" 111); near the limit"}},
        // A level each: 120 and 111 are both far from 256.
        {"a level each of 120 and 111 points",
         {limitMesh("Hull", "triangles", 40), frames, limitMesh("Turret", "triangles", 37), unknown},
         true, {}},
        {"a level each, the second beyond",
         {limitMesh("Turret", "triangles", 10), limitMesh("Hull", "triangles", 86, R"(, "userProps": "ANIM_TYPE = ANIM_TRANSFORM")")},
         true,
         {"level 2 would have 258 points, more than its 256 (object \"Hull\")"}},
        // Polygons per object on 3 points: 899 do not warn, 900 do.
        {"899 polygons", {limitMesh("Fan", "copies", 899)}, false, {}},
        {"900 polygons", {limitMesh("Fan", "copies", 900)}, false,
         {"object \"Fan\" would have 900 of its 1000 polygons; near the limit"}},
        {"1001 polygons", {limitMesh("Fan", "copies", 1001)}, false,
         {"object \"Fan\" would have 1001 polygons, more than its 1000"}},
        // Points per object: 675 and 751 quads of their own points.
        {"2700 points in one object", {limitMesh("Quads", "quads", 675), frames}, true,
         {"level 1 would have 2700 points, more than its 256 (object \"Quads\")",
          "object \"Quads\" would have 2700 of its 3000 points; near the limit"}},
        {"3004 points in one object", {limitMesh("Quads", "quads", 751), frames}, true,
         {"level 1 would have 3004 points, more than its 256 (object \"Quads\")",
          "object \"Quads\" would have 3004 points, more than its 3000"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string nodes;
        for (const std::string &n : c.nodes) nodes += (nodes.empty() ? "" : ",") + n;
        Scene s("{\"nodes\": [" + nodes + "]}");
        ASSERT_NE(s.scene, nullptr) << s.error;
        bool perMesh = hostExportLevelPerMesh(hostSceneExpInterface(s.scene), hostSceneInterface(s.scene));
        EXPECT_EQ(perMesh, c.perMesh);
        EXPECT_EQ(hostLimitWarnings(s.meshes(), perMesh), c.warnings);
    }
}

TEST(HostUnits, LargestExtentOverEveryMesh)
{
    // Along z: the first mesh from 0 to 5, the second moved up by 30 and
    // scaled by 2 about its pivot, from 30 to 40; along x 0 to 12.
    Scene s(R"({"nodes": [
      {"kind": "mesh", "mesh": {"verts": [[0,0,0],[12,0,0],[0,1,5]], "faces": [[0,1,2]]}},
      {"kind": "mesh", "transform": {"position": [0, 0, 30], "scale": [2, 2, 2]},
       "mesh": {"verts": [[0,0,0],[1,0,0],[0,0,5]], "faces": [[0,1,2]]}},
      {"kind": "helper", "transform": {"position": [0, 0, 1000]}}]})");
    ASSERT_NE(s.scene, nullptr) << s.error;
    EXPECT_EQ(hostLargestExtent(s.meshes()), 40.0);
    Scene empty("{}");
    EXPECT_EQ(hostLargestExtent(empty.meshes()), 0.0);
}

} // namespace
