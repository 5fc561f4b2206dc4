// Scene description files: what the modeller stand-in makes of them, the
// interpolated transforms, and the loader's refusals.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostscene.h"
#include "testutil.h"

namespace {

// A loaded scene, released at the end.
struct Scene {
    // Stays null when the text is refused, with the reason left in error. Each test that goes on
    // to use a scene asserts this pointer first and prints error if it is null.
    HostScene *scene = nullptr;
    std::string error;
    // The text goes over as pointer and length. The label "scene" stands where a file's path
    // would, which is why the messages expected in these tests begin with "scene: ".
    explicit Scene(const std::string &text, const char *baseDir = "")
    {
        scene = hostSceneParse(text.data(), text.size(), baseDir, "scene", error);
    }
    // Releasing also puts the tick and frame rates back to their defaults, as TimeSettings checks.
    // Pass a Scene by reference, as nodesOf does: a copy would hold the same pointer and release
    // it a second time.
    ~Scene() { hostSceneRelease(scene); }
    Interface *ip() { return hostSceneInterface(scene); }
    // Nodes are reached through the export interface's theScene, while ip() gives the current time
    // and the animation range.
    IScene *iscene() { return hostSceneExpInterface(scene)->theScene; }
};

// Collects the nodes of an enumeration, answering with a chosen value per node name.
struct Collect : ITreeEnumProc {
    // In the order visited, including the node that ends the walk or has its children skipped.
    std::vector<INode *> nodes;
    // An empty string turns the choice off, so a node with an empty name is not picked by
    // accident.
    std::string ignore, abortAt;
    int callback(INode *node) override
    {
        // Recorded before the answer is chosen, so the named node itself counts: stopping at "b"
        // after "a" leaves two nodes, not one.
        nodes.push_back(node);
        // Tested before ignore, so if both strings name the same node the walk stops there.
        if (!abortAt.empty() && abortAt == node->GetName()) return TREE_ABORT;
        if (!ignore.empty() && ignore == node->GetName()) return TREE_IGNORECHILDREN;
        return TREE_CONTINUE;
    }
};

// With neither name set, the callback answers TREE_CONTINUE throughout, so the result holds all
// nodes in file order. The tests rely on that and index it by a node's position in the "nodes"
// array. The pointers are the scene's own and must not be used after the Scene is gone.
std::vector<INode *> nodesOf(Scene &s)
{
    Collect c;
    s.iscene()->EnumTree(&c);
    return c.nodes;
}

// Compares each coordinate with an absolute tolerance, for results that pass through a sine, a
// square root or an inverse. Where the arithmetic is exact the tests compare with == instead, so
// that a rounding change shows. A failure is reported at these lines, not at the caller's.
void expectNear(const Point3 &got, const Point3 &want, float tol = 1e-5f)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// A member without braces around it, to be spliced into a node's object after its "kind". Used
// alone it is not a JSON text.
const char *const kTriangle = R"("mesh": {"verts": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]})";

// Each text is wrong in one place, and the message must give the path to it from the top of the
// file, with array positions counted from 0. The index cases also fix the wording of the count, "1
// vertex" against "3 vertices", and a face written as an object adds ".v" to the path where a
// plain array does not.
TEST(HostScene, RefusalsNameThePlace)
{
    // The text is a std::string because one case is put together from kTriangle at run time.
    struct Case {
        const char *what;
        std::string text;
        // The whole error, or only its beginning if it ends in a space.
        std::string message;
    } cases[] = {
        {"not JSON", "{\"nodes\": [", "scene: not a JSON text: "},
        {"top level not an object", "[]", "scene: must be an object (is array)"},
        {"unknown member", R"({"nodez": []})", "scene: nodez: unknown member"},
        {"tick rate 0", R"({"time": {"ticksPerFrame": 0}})",
         "scene: time.ticksPerFrame: must be more than 0 (is 0)"},
        {"tick rate negative", R"({"time": {"ticksPerFrame": -160}})",
         "scene: time.ticksPerFrame: must be more than 0 (is -160)"},
        {"frame rate 0", R"({"time": {"frameRate": 0}})", "scene: time.frameRate: must be more than 0 (is 0)"},
        {"end before start", R"({"time": {"start": 200, "end": 100}})",
         "scene: time.end: 100 is before the start 200"},
        {"tick not whole", R"({"time": {"current": 1.5}})", "scene: time.current: must be a whole number (is number)"},
        {"vertex index", R"({"nodes": [{"kind": "mesh", "mesh": {"verts": [[0,0,0],[1,0,0],[0,1,0]],
            "faces": [[0,1,2], {"v": [0, 3, 1]}]}}]})",
         "scene: nodes[0].mesh.faces[1].v[1]: vertex index 3 is out of range (3 vertices)"},
        {"negative vertex index", R"({"nodes": [{"kind": "mesh", "mesh": {"verts": [[0,0,0]],
            "faces": [[0,-1,0]]}}]})",
         "scene: nodes[0].mesh.faces[0][1]: vertex index -1 is out of range (1 vertex)"},
        {"texture vertex index", R"({"nodes": [{"kind": "mesh", "mesh": {"verts": [[0,0,0],[1,0,0],[0,1,0]],
            "faces": [[0,1,2]], "tverts": [[0,0],[1,1]], "tvfaces": [[0,1,2]]}}]})",
         "scene: nodes[0].mesh.tvfaces[0][2]: texture vertex index 2 is out of range (2 texture vertices)"},
        {"texture faces missing", R"({"nodes": [{"kind": "mesh", "mesh": {"verts": [[0,0,0]],
            "faces": [[0,0,0]], "tverts": [[0,0]]}}]})",
         "scene: nodes[0].mesh.tvfaces: is required with texture vertices"},
        {"texture faces miscounted", R"({"nodes": [{"kind": "mesh", "mesh": {"verts": [[0,0,0]],
            "faces": [[0,0,0]], "tverts": [[0,0]], "tvfaces": []}}]})",
         "scene: nodes[0].mesh.tvfaces: must be an array of one texture face per face (1)"},
        {"texture faces without vertices", R"({"nodes": [{"kind": "mesh", "mesh": {"verts": [[0,0,0]],
            "faces": [[0,0,0]], "tvfaces": [[0,0,0]]}}]})",
         "scene: nodes[0].mesh.tvfaces: given without texture vertices"},
        {"material id", R"({"nodes": [{"kind": "mesh", "mesh": {"verts": [[0,0,0]],
            "faces": [{"v": [0,0,0], "matId": 65536}]}}]})",
         "scene: nodes[0].mesh.faces[0].matId: 65536 is out of range (0 to 65535)"},
        {"material index", R"({"materials": [{"kind": "other"}], "nodes": [{"kind": "helper", "material": 1}]})",
         "scene: nodes[0].material: material index 1 is out of range (1 material)"},
        {"sub-material index", R"({"materials": [{"kind": "multi", "subMaterials": [null, 0, 2]}]})",
         "scene: materials[0].subMaterials[2]: material index 2 is out of range (1 material)"},
        {"parent is itself", R"({"nodes": [{"kind": "helper", "parent": 0}]})",
         "scene: nodes[0].parent: 0 is not an earlier node (0 before this one)"},
        {"parent later", R"({"nodes": [{"kind": "helper"}, {"kind": "helper", "parent": 2}, {"kind": "helper"}]})",
         "scene: nodes[1].parent: 2 is not an earlier node (1 before this one)"},
        {"node kind", R"({"nodes": [{"kind": "spline"}]})",
         "scene: nodes[0].kind: must be \"mesh\", \"helper\", \"unmeshable\", \"camera\" or \"light\" (is \"spline\")"},
        {"mesh missing", R"({"nodes": [{"kind": "mesh"}]})", "scene: nodes[0].mesh: is required for a mesh node"},
        {"mesh on a helper", std::string(R"({"nodes": [{"kind": "helper", )") + kTriangle + "}]}",
         "scene: nodes[0].mesh: is only for a mesh node"},
        {"keys out of order", R"({"nodes": [{"kind": "helper", "transform": [{"tick": 10}, {"tick": 10}]}]})",
         "scene: nodes[0].transform[1].tick: 10 is not after the key before (10)"},
        {"keys of two forms", R"({"nodes": [{"kind": "helper", "offset": [{"tick": 0},
            {"tick": 5, "matrix": [[1,0,0],[0,1,0],[0,0,1],[0,0,0]]}]}]})",
         "scene: nodes[0].offset[1]: all keys of a track must be of the same form"},
        {"bad float", R"({"nodes": [{"kind": "helper", "transform": {"position": [0, "x", 0]}}]})",
         "scene: nodes[0].transform.position[1]: must be a number, \"inf\", \"-inf\" or \"nan\" (is \"x\")"},
        {"bitmap name missing", R"({"materials": [{"kind": "standard", "map": {"kind": "bitmap"}}]})",
         "scene: materials[0].map.name: is required"},
        {"one name, two files", R"({"materials": [
            {"kind": "standard", "map": {"kind": "bitmap", "name": "C:\\a.bmp", "file": "a.bmp"}},
            {"kind": "standard", "map": {"kind": "bitmap", "name": "C:\\a.bmp", "file": "b.bmp"}}]})",
         "scene: materials[1].map.file: the bitmap C:\\a.bmp already reads another file (a.bmp)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new scene for each case, released at the end of the turn, so one case cannot affect
        // the next.
        Scene s(c.text);
        EXPECT_EQ(s.scene, nullptr);
        // What follows "not a JSON text: " is left open, so that case is compared as a prefix:
        // rfind from position 0 gives 0 only when the error starts with the message. back() needs
        // a message that is not empty.
        if (c.message.back() == ' ') EXPECT_EQ(s.error.rfind(c.message, 0), 0u) << s.error;
        else EXPECT_EQ(s.error, c.message);
    }
}

// The Scene helper parses text in memory, so this calls the file loader directly. The error begins
// with the path as given, and there is no scene to release afterwards.
TEST(HostScene, MissingFileIsNamed)
{
    std::string error;
    EXPECT_EQ(hostSceneLoad("/nonexistent/scene.json", error), nullptr);
    EXPECT_EQ(error, "/nonexistent/scene.json: cannot be read: No such file or directory");
}

// The tick and frame rates are read by free functions, not through a scene, so they outlast it
// unless the release resets them. The inner block ends the scene's life before the defaults are
// checked, and that check comes before the next scene is made, so the reset cannot be the work of
// a later load.
TEST(HostScene, TimeSettings)
{
    {
        // The values all differ from the defaults checked below, so a setting that was read but
        // not applied would fail here.
        Scene s(R"({"time": {"current": 480, "start": 320, "end": 960, "ticksPerFrame": 80, "frameRate": 60}})");
        ASSERT_NE(s.scene, nullptr) << s.error;
        EXPECT_EQ(s.ip()->GetTime(), 480);
        EXPECT_EQ(s.ip()->GetAnimRange().Start(), 320);
        EXPECT_EQ(s.ip()->GetAnimRange().End(), 960);
        EXPECT_EQ(GetTicksPerFrame(), 80);
        EXPECT_EQ(GetFrameRate(), 60);
    }
    // Released: back to the defaults, which an empty scene also has.
    EXPECT_EQ(GetTicksPerFrame(), 160);
    EXPECT_EQ(GetFrameRate(), 30);
    // No top-level member is required: an empty object is a valid scene with no nodes, at time 0
    // and with a range ending at 0.
    Scene empty("{}");
    ASSERT_NE(empty.scene, nullptr) << empty.error;
    EXPECT_EQ(empty.ip()->GetTime(), 0);
    EXPECT_EQ(empty.ip()->GetAnimRange().End(), 0);
    EXPECT_TRUE(nodesOf(empty).empty());
}

// The exporter samples every frame of the range: a range of more frames than
// an import may have is refused, one of exactly that many is not. Frames are
// (end - start) / ticksPerFrame + 1, worked out by hand.
TEST(HostScene, AnimationRangeIsCappedAtTheImportLimit)
{
    // The division drops the remainder: 15999999 / 160 is 99999, plus 1 makes 100000 frames and
    // loads, while one tick more gives 100001 and is refused. The last two cases need arithmetic
    // wider than 32 bits: 2147483647 + 1 frames, and a span of 4294967295 ticks, which over 160
    // gives 26843545 + 1.
    struct Case {
        long long start, end, ticksPerFrame;
        const char *message; // null: loads
    } cases[] = {
        {0, 99999, 1, nullptr},
        {-50, 99949, 1, nullptr},
        {0, 15999999, 160, nullptr},
        {0, 100000, 1, "scene: time: the animation range 0 to 100000 at 1 tick per frame is 100001 frames, "
                       "more than 100000"},
        {0, 16000000, 160, "scene: time: the animation range 0 to 16000000 at 160 ticks per frame is 100001 "
                           "frames, more than 100000"},
        {0, 2147483647, 1, "scene: time: the animation range 0 to 2147483647 at 1 tick per frame is "
                           "2147483648 frames, more than 100000"},
        {-2147483648LL, 2147483647, 160, "scene: time: the animation range -2147483648 to 2147483647 at 160 "
                                         "ticks per frame is 26843546 frames, more than 100000"},
    };
    for (const Case &c : cases) {
        // Built from the numbers so that the trace shows the very text that failed.
        std::string text = "{\"time\": {\"start\": " + std::to_string(c.start) + ", \"end\": " +
                           std::to_string(c.end) + ", \"ticksPerFrame\": " + std::to_string(c.ticksPerFrame) +
                           "}}";
        SCOPED_TRACE(text);
        Scene s(text);
        if (!c.message) {
            EXPECT_NE(s.scene, nullptr) << s.error;
        } else {
            EXPECT_EQ(s.scene, nullptr);
            EXPECT_EQ(s.error, c.message);
        }
    }
}

// The nodes form a chain a, b, c and a second root d, so file order here is also parents before
// children.
TEST(HostScene, EnumerationInFileOrderEveryTime)
{
    Scene s(R"({"nodes": [{"name": "a", "kind": "helper"}, {"name": "b", "kind": "helper", "parent": 0},
                          {"name": "c", "kind": "helper", "parent": 1}, {"name": "d", "kind": "helper"}]})");
    ASSERT_NE(s.scene, nullptr) << s.error;
    // The second walk must give the same pointers, not equal copies, so a node found in one walk
    // can be looked up in another.
    std::vector<INode *> first = nodesOf(s), second = nodesOf(s);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first[0]->GetName(), "a");
    EXPECT_STREQ(first[3]->GetName(), "d");
    EXPECT_EQ(first[2]->GetParentNode(), first[1]);
    EXPECT_EQ(first[0]->GetParentNode(), nullptr);

    Collect skip;
    skip.ignore = "b"; // c, its child, is skipped too
    // Skipping children is not stopping: the walk goes on to d and returns 0 as a full one does.
    // The nodes seen are a, b and d.
    EXPECT_EQ(s.iscene()->EnumTree(&skip), 0);
    ASSERT_EQ(skip.nodes.size(), 3u);
    EXPECT_STREQ(skip.nodes[2]->GetName(), "d");

    Collect stop;
    stop.abortAt = "b";
    // A walk cut short by TREE_ABORT returns 1, and neither c nor d is visited.
    EXPECT_EQ(s.iscene()->EnumTree(&stop), 1);
    EXPECT_EQ(stop.nodes.size(), 2u);
}

// A mesh and an unmeshable object have the same superclass, so that number alone does not tell
// whether an object gives triangles. Only the conversion test separates them.
TEST(HostScene, ObjectKinds)
{
    Scene s(std::string(R"({"nodes": [{"kind": "mesh", )") + kTriangle + R"(},
        {"kind": "helper"}, {"kind": "unmeshable"}, {"kind": "camera"}, {"kind": "light"}]})");
    ASSERT_NE(s.scene, nullptr) << s.error;
    // One row for each node, in file order.
    struct Want {
        SClass_ID super;
        bool converts;
    } want[] = {{0x10, true}, {0x50, false}, {0x10, false}, {0x20, false}, {0x30, false}};
    std::vector<INode *> nodes = nodesOf(s);
    ASSERT_EQ(nodes.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        Object *obj = nodes[i]->EvalWorldState(0, TRUE).obj;
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(obj->SuperClassID(), want[i].super);
        EXPECT_EQ(obj->CanConvertToType(triObjectClassID) != 0, want[i].converts);
        Object *tri = obj->ConvertToType(0, triObjectClassID);
        // A mesh converts to itself, not to a new object, so there is nothing extra to delete. The
        // other kinds give null, which a caller must check before reading a mesh.
        EXPECT_EQ(tri, want[i].converts ? obj : nullptr);
    }
}

// The first face is a plain array and takes the defaults; the second is an object that sets each
// of its members, with edges given both as numbers and as true.
TEST(HostScene, MeshFacesAndTextureFaces)
{
    Scene s(R"({"nodes": [{"kind": "mesh", "mesh": {
        "verts": [[0,0,0],[1.5,0,0],[0,2,0],[0,0,-3]],
        "faces": [[0,1,2], {"v": [2,1,3], "edges": [1,0,true], "hidden": true, "matId": 5, "smGroup": 3}],
        "tverts": [[0,0],[1,0.5],[0.25,1,0.75]],
        "tvfaces": [[0,1,2],[2,1,0]]}},
      {"kind": "mesh", "mesh": {"verts": [[0,0,0]], "faces": [[0,0,0]]}}]})");
    ASSERT_NE(s.scene, nullptr) << s.error;
    std::vector<INode *> nodes = nodesOf(s);
    // The cast needs no conversion call because a mesh node's object is itself the TriObject, as
    // ObjectKinds checks.
    Mesh &m = static_cast<TriObject *>(nodes[0]->EvalWorldState(0).obj)->mesh;
    ASSERT_EQ(m.numVerts, 4);
    ASSERT_EQ(m.numFaces, 2);
    ASSERT_EQ(m.numTVerts, 3);
    EXPECT_EQ(m.verts[3], Point3(0, 0, -3));
    // The three edge bits 1, 2 and 4: a face given only by its vertices shows all its edges, is
    // not hidden and has material id 0.
    EXPECT_EQ(m.faces[0].flags, 7u);
    EXPECT_EQ(m.faces[1].v[0], 2u);
    EXPECT_EQ(m.faces[1].v[2], 3u);
    // Edges 0 and 2 visible, hidden, material id 5 in the high half.
    EXPECT_EQ(m.faces[1].flags, 0x1u | 0x4u | 0x8u | (5u << 16));
    // The accessors read the same flags word: bit 2 is clear, so edge 1 is not shown, bit 8 is the
    // hidden mark, and the value shifted down by 16 gives 5.
    EXPECT_EQ(m.faces[1].getEdgeVis(1), 0u);
    EXPECT_TRUE(m.faces[1].Hidden());
    EXPECT_EQ(m.faces[1].getMatID(), 5);
    EXPECT_EQ(m.faces[1].smGroup, 3u);
    // A texture vertex of two numbers gets 0 as its third.
    EXPECT_EQ(m.tVerts[1], Point3(1, 0.5f, 0));
    EXPECT_EQ(m.tVerts[2], Point3(0.25f, 1, 0.75f));
    // Texture faces run parallel to the faces, but their indices point into tVerts. Face 1 has
    // vertex 2 and texture vertex 2 at its first corner only by coincidence.
    EXPECT_EQ(m.tvFace[1].t[0], 2u);

    // Without texture vertices both arrays are null, so code must look at numTVerts before it
    // reads either.
    Mesh &bare = static_cast<TriObject *>(nodes[1]->EvalWorldState(0).obj)->mesh;
    EXPECT_EQ(bare.numTVerts, 0);
    EXPECT_EQ(bare.tVerts, nullptr);
    EXPECT_EQ(bare.tvFace, nullptr);
}

// The strings "inf", "-inf" and "nan" are accepted where a number is, so that a scene can carry
// values JSON cannot write. A number too large for a float is not refused but becomes infinite:
// 1e39 is beyond the largest float, about 3.4e38.
TEST(HostScene, NonFiniteValuesOnRequest)
{
    Scene s(R"({"nodes": [{"kind": "mesh", "mesh": {"verts": [["inf", "-inf", "nan"], [1e39, 0, 0]],
        "faces": [[0,1,0]]}}]})");
    ASSERT_NE(s.scene, nullptr) << s.error;
    Mesh &m = static_cast<TriObject *>(nodesOf(s)[0]->EvalWorldState(0).obj)->mesh;
    // isinf does not tell the sign, so the sign is tested beside it.
    EXPECT_TRUE(std::isinf(m.verts[0].x) && m.verts[0].x > 0);
    EXPECT_TRUE(std::isinf(m.verts[0].y) && m.verts[0].y < 0);
    // A NaN is unequal even to itself, so an equality check could not be used here.
    EXPECT_TRUE(std::isnan(m.verts[0].z));
    EXPECT_TRUE(std::isinf(m.verts[1].x)); // beyond single precision
}

// The \r and \n stay as escapes in the raw string and become line ends when the JSON is read. The
// lines mix both kinds of line end, spaces around key and value, and two spellings of one key.
TEST(HostScene, UserPropertiesAreKeyValueLines)
{
    Scene s(R"({"nodes": [{"kind": "helper", "userProps":
        "no equals sign here\r\n  anim_type =  ANIM_TRANSFORM \r\nANIM_TYPE = ANIM_FRAMES\nEmpty =\n"}]})");
    ASSERT_NE(s.scene, nullptr) << s.error;
    INode *node = nodesOf(s)[0];
    // A marker that no line contains, to show whether a lookup has written to value.
    CStr value("unchanged");
    EXPECT_TRUE(node->GetUserPropString("ANIM_TYPE", value));
    EXPECT_STREQ(value, "ANIM_TRANSFORM"); // the first line with the key, trimmed
    // A key with nothing after its equals sign is found, with an empty value, which differs from a
    // key that is missing. The lookup ignores case here too.
    EXPECT_TRUE(node->GetUserPropString("empty", value));
    EXPECT_STREQ(value, "");
    // Set again because the lookup before emptied it; the two failing lookups below must leave it
    // alone.
    value = "unchanged";
    // The whole key must match: "ANIM" only begins one.
    EXPECT_FALSE(node->GetUserPropString("ANIM", value));
    // A line without an equals sign is no key, even when asked for by its full text.
    EXPECT_FALSE(node->GetUserPropString("no equals sign here", value));
    EXPECT_STREQ(value, "unchanged");
}

TEST(HostScene, TransformsAreInterpolatedBetweenKeys)
{
    Scene s(R"({"time": {"start": 320, "end": 640},
      "nodes": [{"kind": "helper", "transform": [
        {"tick": 320, "position": [0, 0, 0]},
        {"tick": 640, "position": [10, 20, -40], "rotation": [0, 0, 90], "scale": [3, 3, 3]}]}]})");
    ASSERT_NE(s.scene, nullptr) << s.error;
    INode *n = nodesOf(s)[0];
    // Before the first key (time 0 included) the first key holds.
    EXPECT_TRUE(n->GetNodeTM(0) == Matrix3(TRUE));
    EXPECT_TRUE(n->GetNodeTM(320) == Matrix3(TRUE));
    // Half way: moved (5, 10, -20), turned 45 degrees about Z, scaled 2.
    Matrix3 half = n->GetNodeTM(480);
    // Tick 480 is (480 - 320) / (640 - 320) = 0.5 of the way. The first key gives no rotation or
    // scale, so those start from 0 degrees and 1, and half way to 3 the scale is 2.
    expectNear(half.GetTrans(), Point3(5, 10, -20));
    // Taking off the translation leaves the turned and scaled X axis, 2 * (cos 45, sin 45, 0),
    // which is the square root of 2 in x and in y.
    expectNear(Point3(1, 0, 0) * half - half.GetTrans(), Point3(std::sqrt(2.0f), std::sqrt(2.0f), 0));
    // At and after the last key, exactly it: a quarter turn about Z is exact.
    Matrix3 last = n->GetNodeTM(640);
    // Beyond the last key the transform is held, not carried on along the same slope.
    EXPECT_TRUE(last == n->GetNodeTM(10000));
    // Points are row vectors on the left: scaled to (3, 0, 0), turned to (0, 3, 0), then moved by
    // (10, 20, -40). In the next check Z is only scaled and moved, -40 + 3 = -37.
    EXPECT_EQ(Point3(1, 0, 0) * last, Point3(10, 23, -40));
    EXPECT_EQ(Point3(0, 0, 1) * last, Point3(10, 20, -37));
}

// Keys given as matrices are not split into position, rotation and scale. The second key mirrors X
// and flattens Z, and the values between are simply blended, so the result need not be a rotation
// with a scale.
TEST(HostScene, MatrixKeysAreInterpolatedValueByValue)
{
    Scene s(R"({"nodes": [{"kind": "helper", "transform": [
        {"tick": 0, "matrix": [[1,0,0],[0,1,0],[0,0,1],[0,0,0]]},
        {"tick": 100, "matrix": [[-1,0,0],[0,1,0],[0,0,0],[4,0,0]]}]}]})");
    ASSERT_NE(s.scene, nullptr) << s.error;
    // A quarter of the way: 1 to -1 gives 0.5, 1 to 0 gives 0.75, and in the last row, the
    // translation, 0 to 4 gives 1. These are exact in binary, so == can be used.
    Matrix3 m = nodesOf(s)[0]->GetNodeTM(25);
    EXPECT_TRUE(m == Matrix3(Point3(0.5f, 0, 0), Point3(0, 1, 0), Point3(0, 0, 0.75f), Point3(1, 0, 0)));
}

// The base turns a quarter about Z between ticks 0 and 160 while the arm's own transform stays
// fixed, so a change in the arm's result comes from its parent alone.
TEST(HostScene, ParentAndObjectOffsetCompose)
{
    Scene s(R"({"nodes": [
      {"name": "base", "kind": "helper", "transform": [{"tick": 0, "position": [0, 0, 10]},
                                                       {"tick": 160, "position": [0, 0, 10], "rotation": [0, 0, 90]}]},
      {"name": "arm", "kind": "helper", "parent": 0, "transform": {"position": [1, 0, 0], "scale": [2, 2, 2]},
       "offset": {"position": [0, 0, 5]}}]})");
    ASSERT_NE(s.scene, nullptr) << s.error;
    std::vector<INode *> nodes = nodesOf(s);
    INode *arm = nodes[1];
    // Node: its own transform, then the parent's.
    EXPECT_EQ(arm->GetNodeTM(0).GetTrans(), Point3(1, 0, 10));
    // The arm's (1, 0, 0) is turned by the base to (0, 1, 0), then raised by 10. The offset does
    // not appear, because it belongs to the object and not to the node.
    EXPECT_EQ(arm->GetNodeTM(160).GetTrans(), Point3(0, 1, 10));
    // The parent transform is the parent node's.
    EXPECT_TRUE(arm->GetParentTM(160) == nodes[0]->GetNodeTM(160));
    // A node without a parent has the identity as its parent transform, so the same formula works
    // for roots.
    EXPECT_TRUE(nodes[0]->GetParentTM(160) == Matrix3(TRUE));
    // Object: the offset, scaled with the node, then placed: (0,0,5) * 2 + (1,0,10).
    EXPECT_EQ(arm->GetObjectTM(0).GetTrans(), Point3(1, 0, 20));
    // The offset scaled to (0, 0, 10) and moved to (1, 0, 10), then turned to (0, 1, 10) and
    // raised by the base to (0, 1, 20).
    EXPECT_EQ(Point3(0, 0, 0) * arm->GetObjectTM(160), Point3(0, 1, 20));
    // The node relative to its parent is its own transform again.
    Matrix3 local = arm->GetNodeTM(160) * Inverse(arm->GetParentTM(160));
    // Within a tolerance, since inverting the parent's matrix may round.
    expectNear(local.GetTrans(), Point3(1, 0, 0));
    // Row 0 is where the X axis goes: length 2 from the arm's scale, and back along X because the
    // parent's turn has cancelled out.
    expectNear(local.GetRow(0), Point3(2, 0, 0));
}

// Sub-materials are given by index into "materials": [2, null, 0, 4] puts Wall in slot 0, nothing
// in slot 1, Plain in slot 2 and Ray in slot 3. Glass is in none of them, so its settings are
// checked through a second scene.
TEST(HostScene, Materials)
{
    Scene s(R"({"materials": [
        {"name": "Plain", "kind": "standard"},
        {"name": "Glass", "kind": "standard", "opacity": 0.5, "twoSided": true, "diffuseMapOn": false,
         "opacityMapOn": true, "map": {"kind": "other"}},
        {"name": "Wall", "kind": "standard", "map": {"kind": "bitmap", "name": "C:\\maps\\Wall.bmp",
         "file": "wall.bmp", "startTime": 640, "playbackRate": 2.5, "crop": [0.25, 0.5, 0.5, 0.25],
         "tiling": [-1, 0.5], "offset": [0.125, -2], "angle": 0.75}},
        {"name": "Multi", "kind": "multi", "subMaterials": [2, null, 0, 4]},
        {"name": "Ray", "kind": "other"}],
      "nodes": [{"kind": "helper", "material": 3}, {"kind": "helper"}]})");
    ASSERT_NE(s.scene, nullptr) << s.error;
    std::vector<INode *> nodes = nodesOf(s);
    EXPECT_EQ(nodes[1]->GetMtl(), nullptr);
    Mtl *multi = nodes[0]->GetMtl();
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->ClassID(), Class_ID(MULTI_CLASS_ID, 0));
    // Only a standard material passes this cast, so it tells a StdMat from the other kinds without
    // comparing class ids.
    EXPECT_EQ(dynamic_cast<StdMat *>(multi), nullptr);
    // The empty slot counts, so slot numbers keep their places.
    ASSERT_EQ(multi->NumSubMtls(), 4);
    // An empty slot and a slot number out of range, on either side, give the same null.
    EXPECT_EQ(multi->GetSubMtl(1), nullptr);
    EXPECT_EQ(multi->GetSubMtl(4), nullptr);
    EXPECT_EQ(multi->GetSubMtl(-1), nullptr);

    StdMat *plain = dynamic_cast<StdMat *>(multi->GetSubMtl(2));
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain->GetName(), "Plain");
    EXPECT_EQ(plain->NumSubMtls(), 0);
    EXPECT_EQ(plain->GetOpacity(0), 1.0f);
    EXPECT_FALSE(plain->GetTwoSided());
    // The switch is on by default though Plain has no map. A caller must therefore also check that
    // a map is there, as the null active map shows.
    EXPECT_TRUE(plain->MapEnabled(ID_DI));
    EXPECT_FALSE(plain->MapEnabled(ID_OP));
    EXPECT_EQ(plain->GetActiveTexmap(), nullptr);

    Mtl *ray = multi->GetSubMtl(3);
    EXPECT_EQ(ray->ClassID(), Class_ID(OTHER_KIND_CLASS_ID, 0));
    EXPECT_EQ(dynamic_cast<StdMat *>(ray), nullptr);

    StdMat *wall = dynamic_cast<StdMat *>(multi->GetSubMtl(0));
    ASSERT_NE(wall, nullptr);
    Texmap *map = wall->GetActiveTexmap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->ClassID(), Class_ID(BMTEX_CLASS_ID, 0));
    // The one map of the description is both the active map and the one in the diffuse slot.
    EXPECT_EQ(wall->GetSubTexmap(ID_DI), map);
    // The class id was checked above, so the static cast is sound.
    BitmapTex *bm = static_cast<BitmapTex *>(map);
    EXPECT_STREQ(bm->GetMapName(), "C:\\maps\\Wall.bmp");
    EXPECT_EQ(bm->GetStartTime(), 640);
    EXPECT_EQ(bm->GetPlaybackRate(), 2.5f);
    float clip[4];
    Interval valid;
    // Entries 0 to 3 of the parameter block are the crop in file order, the same four values that
    // GetClipU, GetClipV, GetClipW and GetClipH return below.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(bm->GetParamBlock()->GetValue(i, 0, clip[i], valid));
    EXPECT_EQ(clip[0], 0.25f);
    EXPECT_EQ(clip[3], 0.25f);
    // An index past the crop values answers false; clip[0] is only somewhere to write, as it has
    // already been checked.
    EXPECT_FALSE(bm->GetParamBlock()->GetValue(4, 0, clip[0], valid));
    EXPECT_EQ(bm->GetClipU(0), 0.25f);
    EXPECT_EQ(bm->GetClipV(0), 0.5f);
    EXPECT_EQ(bm->GetClipW(0), 0.5f);
    EXPECT_EQ(bm->GetClipH(0), 0.25f);
    StdUVGen *uv = bm->GetUVGen();
    EXPECT_EQ(uv->GetUScl(0), -1.0f);
    EXPECT_EQ(uv->GetVScl(0), 0.5f);
    EXPECT_EQ(uv->GetUOffs(0), 0.125f);
    EXPECT_EQ(uv->GetVOffs(0), -2.0f);
    EXPECT_EQ(uv->GetAng(0), 0.75f);

    // The four settings are the reverse of the defaults seen on Plain, so each must really come
    // from the file.
    Scene glassScene(R"({"materials": [{"kind": "standard", "opacity": 0.5, "twoSided": true,
        "diffuseMapOn": false, "opacityMapOn": true, "map": {"kind": "other"}}],
        "nodes": [{"kind": "helper", "material": 0}]})");
    ASSERT_NE(glassScene.scene, nullptr) << glassScene.error;
    StdMat *glass = dynamic_cast<StdMat *>(nodesOf(glassScene)[0]->GetMtl());
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(glass->GetOpacity(0), 0.5f);
    EXPECT_TRUE(glass->GetTwoSided());
    EXPECT_FALSE(glass->MapEnabled(ID_DI));
    EXPECT_TRUE(glass->MapEnabled(ID_OP));
    ASSERT_NE(glass->GetActiveTexmap(), nullptr);
    EXPECT_EQ(glass->GetActiveTexmap()->ClassID(), Class_ID(OTHER_KIND_CLASS_ID, 0));
    // A map of another kind is still present as a Texmap, so code must check its kind before it
    // asks for a bitmap's name or crop.
    EXPECT_EQ(dynamic_cast<BitmapTex *>(glass->GetActiveTexmap()), nullptr);
}

} // namespace
