// Kestrel.dle's refusals of objects beyond the model's limits name, on the
// line after the message, the object and its count: the polygons the object
// would have (quads counted once, hidden faces not at all) and the points of
// a level (for a merged level, the object with the most points and the
// level's total). Counts are worked out by hand from the scenes.
#include "plugin_harness.h"

using plugin::Outcome;
using plugin::Scratch;

namespace {

std::string list(const std::vector<std::string> &items)
{
    std::string s;
    for (const std::string &item : items) s += (s.empty() ? "" : ",") + item;
    return s;
}

std::string point(int x, int y, int z)
{
    return "[" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + "]";
}

std::string face(int a, int b, int c, const char *more = "")
{
    return "{\"v\":[" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "]" + more + "}";
}

std::string meshNode(const std::string &name, const std::vector<std::string> &verts,
                     const std::vector<std::string> &faces, const std::string &more = "")
{
    return "{\"name\": \"" + name + "\", \"kind\": \"mesh\"" + more + ", \"mesh\": {\"verts\": [" + list(verts) +
           "], \"faces\": [" + list(faces) + "]}}";
}

// A strip of quads over a 2 by (quads + 1) grid of points, each quad two
// triangles sharing an invisible diagonal; then extra copies of one triangle
// with every edge seen (each its own polygon, no new point), and hidden
// faces (no polygon).
std::string strip(const std::string &name, int quads, int triangles, int hidden)
{
    std::vector<std::string> verts, faces;
    int top = quads + 1;
    for (int i = 0; i <= quads; i++) verts.push_back(point(i, 0, 0));
    for (int i = 0; i <= quads; i++) verts.push_back(point(i, 0, 1));
    for (int k = 0; k < quads; k++) {
        faces.push_back(face(k, k + 1, top + k + 1, ", \"edges\": [1,1,0]"));
        faces.push_back(face(top + k + 1, top + k, k, ", \"edges\": [1,1,0]"));
    }
    for (int t = 0; t < triangles; t++) faces.push_back(face(0, 1, top));
    for (int h = 0; h < hidden; h++) faces.push_back(face(1, 2, top + 1, ", \"hidden\": true"));
    return meshNode(name, verts, faces);
}

// n separate triangles over 3n points of their own.
std::string triangles(const std::string &name, int n)
{
    std::vector<std::string> verts, faces;
    for (int i = 0; i < n; i++) {
        for (int c = 0; c < 3; c++) verts.push_back(point(i, c, c == 2 ? 1 : 0));
        faces.push_back(face(3 * i, 3 * i + 1, 3 * i + 2));
    }
    return meshNode(name, verts, faces);
}

std::string scene(const std::vector<std::string> &nodes)
{
    return "{\"nodes\": [" + list(nodes) + "]}";
}

const std::string kFramesHelper = "{\"kind\": \"helper\", \"userProps\": \"ANIM_TYPE = ANIM_FRAMES\"}";

TEST(PluginLimits, RefusalsNameTheObjectAndItsCount)
{
    struct Case {
        const char *what;
        std::string scene;
        const char *message;
        int result;
    } cases[] = {
        // 600 quads (1200 faces), 450 triangles and 10 hidden faces: 1660
        // faces, 1050 polygons; 1202 points, within the points table.
        {"quads count once, hidden faces not at all", scene({strip("Strip", 600, 450, 10)}),
         "ZYMEXP: More than 1000 polygons in object Strip\nStrip: 1050 polygons", -1},
        // The second object is the one beyond the table; the first is fine.
        {"the object beyond the table is named", scene({strip("Small", 2, 0, 0), strip("Large", 1001, 0, 0)}),
         "ZYMEXP: More than 1000 polygons in object Large\nLarge: 1001 polygons", -1},
        // Merged still level: 30 + 270 = 300 points; the larger object named.
        {"merged level: the object with the most points", scene({triangles("Turret", 10), triangles("Hull", 90)}),
         "ZYMEXP: A level of the model would have more than 256 points\nHull: 270 of the level's 300 points", 1},
        // One level per mesh: only Hull's 258 points pass the limit.
        {"frame levels: the level beyond the limit",
         scene({triangles("Turret", 10), triangles("Hull", 86), kFramesHelper}),
         "ZYMEXP: A level of the model would have more than 256 points\nHull: 258 points", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        Outcome run = scratch.exportScene(c.scene);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.messages, std::vector<std::string>{c.message});
        EXPECT_TRUE(run.files.empty());
    }
}

} // namespace
