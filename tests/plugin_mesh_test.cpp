// Kestrel.dle, collection and model writing: triangles merged into quads,
// shared points, hidden faces, material ids, merged meshes, the axis exchange,
// the fixed tables and the values the model reader could not read back.
// Expected files are worked out by hand from the scenes.
#include "plugin_harness.h"

#include "Imd.h"

using plugin::Outcome;
using plugin::Scratch;
using plugin::stillHeader;

namespace {

// A scene of the given nodes (JSON array members), time settings default.
std::string scene(const std::string &nodes, const std::string &extra = "")
{
    // The text in extra stands directly before "nodes", so it must bring its own comma at the end.
    return "{" + extra + "\"nodes\": [" + nodes + "]}";
}

// A mesh node without material.
std::string meshNode(const std::string &name, const std::string &verts, const std::string &faces,
                     const std::string &more = "")
{
    // Here more follows another member, so it must begin with a comma. The texts for verts and
    // faces are bare array members, without the outer brackets.
    return "{\"name\": \"" + name + "\", \"kind\": \"mesh\"" + more + ", \"mesh\": {\"verts\": [" + verts +
           "], \"faces\": [" + faces + "]}}";
}

// n triangles over 3n distinct vertices (3i, 0, 0), (3i+1, 0, 0), (3i+2, 0, 0),
// then extra triangles (0, 1, v) over one new vertex v each.
std::string separateTriangles(const std::string &name, int n, int extra = 0)
{
    // All points lie on the X axis, so the triangles have no area; these scenes are about counts,
    // and the points need only differ. With n = 85 and extra = 2 there are 255 + 2 = 257 points
    // and 87 triangles. n must be at least 1, because the extra triangles start with a comma and
    // use vertices 0 and 1.
    std::string verts, faces;
    for (int i = 0; i < n; i++) {
        for (int c = 0; c < 3; c++) verts += (i || c ? "," : "") + ("[" + std::to_string(3 * i + c) + ",0,0]");
        faces += (i ? "," : "") + ("[" + std::to_string(3 * i) + "," + std::to_string(3 * i + 1) + "," +
                                   std::to_string(3 * i + 2) + "]");
    }
    for (int e = 0; e < extra; e++) {
        // The number is both the index of the new vertex and its X value, carrying on after the
        // last triangle: for n = 85 the first is 255.
        std::string v = std::to_string(3 * n + e);
        verts += ",[" + v + ",0,0]";
        faces += ",[0,1," + v + "]";
    }
    return meshNode(name, verts, faces);
}

// The square stands in the scene's XZ plane with Y at 0. Since Z is written second, vertex 2,
// [64,0,64], appears in the files as "64 64 0".
const char *kSquareVerts = "[0,0,0],[64,0,0],[64,0,64],[0,0,64]";

TEST(PluginMesh, BoxOfSixQuadsWithInvisibleDiagonals)
{
    // Each side a, b, c, d is (a, b, c) and (c, d, a), the diagonal c-a unseen.
    const char *verts = "[0,0,0],[10,0,0],[10,10,0],[0,10,0],[0,0,10],[10,0,10],[10,10,10],[0,10,10]";
    std::string faces;
    // The corners of each side run round it in order, so that q[2]-q[0] is its diagonal. In both
    // triangles that diagonal is the third edge, the one marked 0 in "edges".
    const int sides[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (int s = 0; s < 6; s++) {
        const int *q = sides[s];
        char buf[160];
        snprintf(buf, sizeof buf,
                 "%s{\"v\":[%d,%d,%d],\"edges\":[1,1,0]},{\"v\":[%d,%d,%d],\"edges\":[1,1,0]}", s ? "," : "",
                 q[0], q[1], q[2], q[2], q[3], q[0]);
        faces += buf;
    }
    Scratch scratch;
    Outcome run = scratch.exportScene(scene(meshNode("Box", verts, faces)));
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(run.messages.empty());
    // Points are numbered as the polygons first use them, not in vertex order: side 0 is 0, 3, 2,
    // 1, so vertex 3 becomes point 1 and is written "0 0 10". Corners are written last to first.
    // Side 2 is vertices 0, 1, 5, 4, which are points 0, 3, 5, 4, and its line therefore ends in
    // "4 5 3 0".
    EXPECT_EQ(run.model, testutil::asWritten(stillHeader() +
                             "POINTS 8\n"
                             "\t0 0 0\n\t0 0 10\n\t10 0 10\n\t10 0 0\n"
                             "\t0 10 0\n\t10 10 0\n\t10 10 10\n\t0 10 10\n"
                             "POLYGONS 6\n"
                             "\t0 4 3 2 1 0\n"
                             "\t0 4 7 6 5 4\n"
                             "\t0 4 4 5 3 0\n"
                             "\t0 4 5 6 2 3\n"
                             "\t0 4 6 7 1 2\n"
                             "\t0 4 7 4 0 1\n"));
    EXPECT_FALSE(run.hasAnim);

    // The model reader takes the file as it is.
    ImdShape *shape = (ImdShape *)gm_IMDLoad(scratch.path("out.zym").c_str(), 0);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->npoints, 8);
    EXPECT_EQ(shape->npolys, 6);
    gm_IMDRelease(shape);
}

struct FaceCase {
    const char *what;
    const char *verts;
    const char *faces;
    const char *expected; // POINTS and POLYGONS sections
};

// An edge marked 0 makes a face look for a partner that holds both ends of that edge. The
// partner's remaining corner goes in between those ends and makes a quad, and the partner gets no
// polygon of its own. For (0,1,2) with edge 2-0 unseen and (2,3,0), corner 3 is added after 2,
// giving 0, 1, 2, 3, written as "3 2 1 0". A differing material id, or a partner without a fourth
// corner, leaves two triangles.
TEST(PluginMesh, FacesBecomeTrianglesAndQuads)
{
    // In the fan, (1,2,3) serves two faces. Face (0,1,2) has edge 1-2 unseen and becomes 0, 1, 3,
    // 2; face (2,4,3) has edge 3-2 unseen and becomes 2, 4, 3, 1. In the last row, unseen edge 0-1
    // turns (0,1,2) into 0, 3, 1, 2, and unseen edge 4-5 turns (2,4,5) into 2, 4, 3, 5. Vertex 3
    // is the second one met there, so it is point 1 in both quads.
    const FaceCase cases[] = {
        {"all edges seen: two triangles", kSquareVerts, "[0,1,2],[2,3,0]",
         "POINTS 4\n\t0 0 0\n\t64 0 0\n\t64 64 0\n\t0 64 0\n"
         "POLYGONS 2\n\t0 3 2 1 0\n\t0 3 0 3 2\n"},
        {"unseen diagonal: one quad", kSquareVerts,
         "{\"v\":[0,1,2],\"edges\":[1,1,0]},{\"v\":[2,3,0],\"edges\":[1,1,0]}",
         "POINTS 4\n\t0 0 0\n\t64 0 0\n\t64 64 0\n\t0 64 0\n"
         "POLYGONS 1\n\t0 4 3 2 1 0\n"},
        {"unseen diagonal, material ids differ: two triangles", kSquareVerts,
         "{\"v\":[0,1,2],\"edges\":[1,1,0]},{\"v\":[2,3,0],\"edges\":[1,1,0],\"matId\":1}",
         "POINTS 4\n\t0 0 0\n\t64 0 0\n\t64 64 0\n\t0 64 0\n"
         "POLYGONS 2\n\t0 3 2 1 0\n\t0 3 0 3 2\n"},
        {"hidden first face: no polygon, and no partner for a later face", kSquareVerts,
         "{\"v\":[0,1,2],\"edges\":[1,1,0],\"hidden\":true},{\"v\":[2,3,0],\"edges\":[1,1,0]}",
         "POINTS 3\n\t64 64 0\n\t0 64 0\n\t0 0 0\n"
         "POLYGONS 1\n\t0 3 2 1 0\n"},
        {"hidden second face still partners the first", kSquareVerts,
         "{\"v\":[0,1,2],\"edges\":[1,1,0]},{\"v\":[2,3,0],\"edges\":[1,1,0],\"hidden\":true}",
         "POINTS 4\n\t0 0 0\n\t64 0 0\n\t64 64 0\n\t0 64 0\n"
         "POLYGONS 1\n\t0 4 3 2 1 0\n"},
        {"every face hidden: the mesh is not written", kSquareVerts,
         "{\"v\":[0,1,2],\"hidden\":true},{\"v\":[2,3,0],\"hidden\":true}", "POINTS 0\nPOLYGONS 0\n"},
        {"two vertices only: not a mesh level", "[0,0,0],[1,0,0]", "[0,1,1]", "POINTS 0\nPOLYGONS 0\n"},
        {"equal positions become one point", "[0,0,0],[64,0,0],[0,0,64],[0,0,0]", "[0,1,2],[3,1,2]",
         "POINTS 3\n\t0 0 0\n\t64 0 0\n\t0 64 0\n"
         "POLYGONS 2\n\t0 3 2 1 0\n\t0 3 2 1 0\n"},
        {"positions a last bit apart stay two points", "[0,0,0],[64,0,0],[0,0,64],[64.00000762939453,0,0]",
         "[0,1,2],[0,3,2]",
         "POINTS 4\n\t0 0 0\n\t64 0 0\n\t0 64 0\n\t64 0 0\n"
         "POLYGONS 2\n\t0 3 2 1 0\n\t0 3 2 3 0\n"},
        {"partner made of the face's own corners: no merge", "[0,0,0],[64,0,0],[0,0,64]",
         "{\"v\":[0,1,2],\"edges\":[0,1,1]},[1,0,2]",
         "POINTS 3\n\t0 0 0\n\t64 0 0\n\t0 64 0\n"
         "POLYGONS 2\n\t0 3 2 1 0\n\t0 3 2 0 1\n"},
        {"fan: one face in two quads", "[0,0,0],[1,0,0],[2,0,0],[3,0,0],[4,0,0]",
         "{\"v\":[0,1,2],\"edges\":[1,0,1]},{\"v\":[2,4,3],\"edges\":[1,1,0]},[1,2,3]",
         "POINTS 5\n\t0 0 0\n\t1 0 0\n\t3 0 0\n\t2 0 0\n\t4 0 0\n"
         "POLYGONS 2\n\t0 4 3 2 1 0\n\t0 4 1 2 4 3\n"},
        {"unseen edge 0 and edge 1 place the partner's corner after corner 0 and 1",
         "[0,0,0],[1,0,0],[2,0,0],[3,0,0],[4,0,0],[5,0,0]",
         "{\"v\":[0,1,2],\"edges\":[0,1,1]},[1,0,3],{\"v\":[2,4,5],\"edges\":[1,0,1]},[4,5,3]",
         "POINTS 6\n\t0 0 0\n\t3 0 0\n\t1 0 0\n\t2 0 0\n\t4 0 0\n\t5 0 0\n"
         "POLYGONS 2\n\t0 4 3 2 1 0\n\t0 4 5 1 4 3\n"},
    };
    // Hiding is not symmetric: a hidden face makes no polygon of its own, yet it can still
    // complete an earlier visible face. Points are shared only when their positions are equal
    // before truncation. 64.00000762939453 is the next float after 64, so that row has two
    // separate points that are both written "64 0 0".
    for (const FaceCase &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        Outcome run = scratch.exportScene(scene(meshNode("M", c.verts, c.faces)));
        // The result is 1 even in the rows that end in "POINTS 0": a mesh with nothing to write is
        // not an error as long as the scene has a mesh.
        EXPECT_EQ(run.result, 1);
        EXPECT_TRUE(run.messages.empty());
        EXPECT_EQ(run.model, testutil::asWritten(stillHeader() + c.expected));
    }
}

TEST(PluginMesh, MeshesOfAStillSceneMergeIntoOneLevel)
{
    // The second mesh's indices follow the first's points; the helper, the
    // camera and the object that cannot become triangles add nothing.
    const char *tri = "[0,0,0],[10,0,0],[0,0,10]";
    // B repeats A's triangle at another position, so its points cannot be shared with A's. Its
    // third vertex, (0,0,10), moves to (100,200,310) and is written "100 310 200". The nodes
    // between the two meshes would shift B's indices if one of them added points.
    std::string nodes = meshNode("A", tri, "[0,1,2]") + ",{\"name\": \"h\", \"kind\": \"helper\"}" +
                        ",{\"name\": \"cam\", \"kind\": \"camera\"},{\"name\": \"u\", \"kind\": \"unmeshable\"}," +
                        meshNode("B", tri, "[0,1,2]", ", \"transform\": {\"position\": [100, 200, 300]}");
    Scratch scratch;
    Outcome run = scratch.exportScene(scene(nodes));
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.model, testutil::asWritten(stillHeader() +
                             "POINTS 6\n\t0 0 0\n\t10 0 0\n\t0 10 0\n"
                             "\t100 300 200\n\t110 300 200\n\t100 310 200\n"
                             "POLYGONS 2\n\t0 3 2 1 0\n\t0 3 5 4 3\n"));
}

// Truncation goes towards zero: [1.9,-2.7,3.5] is written "1 3 -2", not "1 3 -3". The offset is
// applied before the node's transform: [5,6,7] becomes [6,6,7], doubled [12,12,14], moved
// [22,32,44], and is written "22 44 32". The other order would give a different X.
TEST(PluginMesh, PointsAreTheWorldPositionsXZYTruncated)
{
    struct Case {
        const char *what;
        const char *node; // extra node members
        const char *verts;
        const char *points;
    } cases[] = {
        {"no transform", "", "[64,64,64],[-50,-50,-50],[1.9,-2.7,3.5]",
         "\t64 64 64\n\t-50 -50 -50\n\t1 3 -2\n"},
        {"offset, then scale and move", ", \"offset\": {\"position\": [1,0,0]}, "
                                        "\"transform\": {\"scale\": [2,2,2], \"position\": [10,20,30]}",
         "[5,6,7],[0,0,0],[-1,0,0]", "\t22 44 32\n\t12 30 20\n\t10 30 20\n"},
        {"the transform at time 0, not at the current time",
         ", \"transform\": [{\"tick\": 0, \"position\": [0,0,0]}, {\"tick\": 160, \"position\": [100,0,0]}]",
         "[1,2,3],[4,5,6],[7,8,9]", "\t1 3 2\n\t4 6 5\n\t7 9 8\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        // The current time is 160 in every case, but only the last node moves. If its position
        // were taken at the current time, its first point would read "101 3 2".
        Outcome run = scratch.exportScene(
            scene(meshNode("M", c.verts, "[0,1,2]", c.node), "\"time\": {\"current\": 160},"));
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.model, testutil::asWritten(stillHeader() + "POINTS 3\n" + c.points + "POLYGONS 1\n\t0 3 2 1 0\n"));
    }
}

// A node that cannot be turned into triangles does not count as a mesh, so the second scene is as
// empty as the first.
TEST(PluginMesh, SceneWithoutMeshOrHelperWritesNoModel)
{
    const char *scenes[] = {
        "{}",
        "{\"nodes\": [{\"name\": \"cam\", \"kind\": \"camera\"}, {\"name\": \"sun\", \"kind\": \"light\"},"
        " {\"name\": \"u\", \"kind\": \"unmeshable\"}]}",
    };
    for (const char *text : scenes) {
        SCOPED_TRACE(text);
        Scratch scratch;
        Outcome run = scratch.exportScene(text);
        EXPECT_EQ(run.result, 1);
        // The same message is expected twice, and comparing the whole list fixes that number. The
        // result is still 1, so only the messages and the missing files show that nothing was
        // exported.
        EXPECT_EQ(run.messages,
                  (std::vector<std::string>{"ZYMEXP: No data to export", "ZYMEXP: No data to export"}));
        EXPECT_TRUE(run.files.empty());
    }
}

// Each scene goes one step past one limit while staying inside the others, so that the message can
// come only from the limit under test.
TEST(PluginMesh, ScenesBeyondTheFixedTablesAreRefused)
{
    std::string helpers200, quads751;
    for (int i = 0; i < 200; i++) helpers200 += (i ? "," : "") + std::string("{\"kind\": \"helper\"}");
    std::string verts, faces;
    // Every quad has four points of its own: 751 * 4 = 3004 points, but only 751 polygons, which
    // keeps the scene under the limit of 1000 polygons. 750 quads would give exactly 3000 points.
    for (int q = 0; q < 751; q++) {
        int a = 4 * q;
        for (int c = 0; c < 4; c++) verts += (q || c ? "," : "") + ("[" + std::to_string(a + c) + ",0,0]");
        char buf[128];
        snprintf(buf, sizeof buf, "%s{\"v\":[%d,%d,%d],\"edges\":[1,1,0]},{\"v\":[%d,%d,%d],\"edges\":[1,1,0]}",
                 q ? "," : "", a, a + 1, a + 2, a + 2, a + 3, a);
        faces += buf;
    }
    std::string oneTri1001, oneTri1000;
    for (int i = 0; i < 1001; i++) oneTri1001 += (i ? "," : "") + std::string("[0,1,2]");
    // Dropping the first eight characters, "[0,1,2],", leaves 1000 faces and no comma at the
    // start.
    oneTri1000 = oneTri1001.substr(8);
    // One null stands before the loop and 50 are added in it, which makes 51 slots.
    std::string slots51 = "null";
    for (int i = 1; i < 51; i++) slots51 += ",null";
    // These user properties make each mesh a level of its own instead of part of one merged level,
    // which changes what the limit of 256 points is measured against.
    const std::string framesHelper = "{\"kind\": \"helper\", \"userProps\": \"ANIM_TYPE = ANIM_FRAMES\"}";
    std::string multi51 = "\"materials\": [{\"kind\": \"multi\", \"subMaterials\": [" + slots51 + "]}],";
    // The mesh has a texture vertex because a material on a mesh without any is refused with a
    // different message.
    std::string textured = "{\"name\": \"Multi\", \"kind\": \"mesh\", \"material\": 0, \"mesh\": {\"verts\": [" +
                           std::string(kSquareVerts) + "], \"faces\": [[0,1,2]], \"tverts\": [[0,0]], "
                           "\"tvfaces\": [[0,0,0]]}}";

    struct Case {
        const char *what;
        std::string scene;
        std::vector<std::string> messages;
        int result;
    } cases[] = {
        {"201 objects", scene(helpers200 + ",{\"kind\": \"helper\"}"),
         {"ZYMEXP: Too many objects to export: at most 200 mesh and helper objects"}, -1},
        {"1001 polygons", scene(meshNode("Big", "[0,0,0],[1,0,0],[0,1,0]", oneTri1001)),
         {"ZYMEXP: More than 1000 polygons in object Big\nBig: 1001 polygons"}, -1},
        {"3004 points", scene(meshNode("Wide", verts, faces)), {"ZYMEXP: More than 3000 points in object Wide"}, -1},
        {"51 sub-materials", "{" + multi51 + "\"nodes\": [" + textured + "]}",
         {"ZYMEXP: More than 50 sub-materials in object Multi"}, -1},
        {"257 points in the still model", scene(separateTriangles("T", 85, 2)),
         {"ZYMEXP: A level of the model would have more than 256 points\nT: 257 points"}, 1},
        {"two meshes of 129 points merged", scene(separateTriangles("A", 43) + "," + separateTriangles("B", 43)),
         {"ZYMEXP: A level of the model would have more than 256 points\nA: 129 of the level's 258 points"}, 1},
        {"257 points in one frame level", scene(separateTriangles("T", 85, 2) + "," + framesHelper),
         {"ZYMEXP: A level of the model would have more than 256 points\nT: 257 points"}, 1},
    };
    // The result tells two kinds of refusal apart. Too many objects, polygons, points in one
    // object or sub-materials give -1, while a level with too many points gives 1 and is known
    // only by its message. Neither leaves a file. In the merged case both meshes have 43 * 3 = 129
    // points, and the first of the two is named.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        Outcome run = scratch.exportScene(c.scene);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.messages, c.messages);
        EXPECT_TRUE(run.files.empty());
    }

    // At the limits the scene goes through; frame levels count one by one.
    const std::string fits[] = {
        scene(separateTriangles("A", 43) + "," + separateTriangles("B", 43) + "," + framesHelper),
        scene(helpers200),
        scene(meshNode("Big", "[0,0,0],[1,0,0],[0,1,0]", oneTri1000)),
        scene(separateTriangles("T", 85, 1)),
    };
    for (const std::string &text : fits) {
        Scratch scratch;
        Outcome run = scratch.exportScene(text);
        EXPECT_EQ(run.result, 1);
        EXPECT_TRUE(run.messages.empty());
        EXPECT_TRUE(run.hasModel);
    }
}

// The range is checked on the truncated value: 32767.9 becomes 32767 and -32768.9 becomes -32768,
// so both pass, while 32768 and -32769 do not. Values that are not finite have a message of their
// own.
TEST(PluginMesh, PointsTheReaderCannotHoldAreRefused)
{
    struct Case {
        const char *vert; // third vertex
        const char *message;
    } cases[] = {
        {"[32768,0,0]", "ZYMEXP: A point lies outside -32768 to 32767 in object Far"},
        {"[-32769,0,0]", "ZYMEXP: A point lies outside -32768 to 32767 in object Far"},
        {"[0,32768,0]", "ZYMEXP: A point lies outside -32768 to 32767 in object Far"},
        {"[\"nan\",0,0]", "ZYMEXP: A value to be written is not a finite number or is too large in object Far"},
        {"[0,0,\"-inf\"]", "ZYMEXP: A value to be written is not a finite number or is too large in object Far"},
        {"[32767.9,-32768.9,0]", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vert);
        Scratch scratch;
        // An older model is put at the output path first, to show that a refused export leaves it
        // as it was and does not empty or shorten it.
        testutil::writeFile(scratch.path("out.zym"), "old model\n");
        Outcome run = scratch.exportScene(scene(meshNode("Far", std::string("[0,0,0],[1,0,0],") + c.vert, "[0,1,2]")));
        // The result is 1 whether or not the model was written, so the branches below tell the two
        // apart by the messages and the file's content.
        EXPECT_EQ(run.result, 1);
        if (c.message) {
            EXPECT_EQ(run.messages, std::vector<std::string>{c.message});
            EXPECT_EQ(run.model, "old model\n");
        } else {
            EXPECT_TRUE(run.messages.empty());
            EXPECT_EQ(run.model, testutil::asWritten(stillHeader() + "POINTS 3\n\t0 0 0\n\t1 0 0\n\t32767 0 -32768\n"
                                                  "POLYGONS 1\n\t0 3 2 1 0\n"));
        }
        // Only the model may be there afterwards: no partly written file is left beside it, in the
        // refused cases either.
        EXPECT_EQ(run.files, std::vector<std::string>{"out.zym"});
    }
}

} // namespace
