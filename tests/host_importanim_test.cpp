// Animation of imported and described scenes: the frame rate an imported
// glTF file's key times lie on (glTF states none) and the range from its
// first key to its last, and zymexport --anim none|transform|frames, which
// decides a scene's animation whatever its ANIM_TYPE properties say. Models
// and animation files are worked out by hand.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostimport.h"
#include "hostscene.h"
#include "scenefiles.h"
#include "testutil.h"

namespace {

using testutil::RunResult;

std::string floats(const std::vector<float> &values)
{
    std::string s;
    for (float f : values) s += testutil::floatBytes({f});
    return s;
}

// A glTF scene: the triangle "Cube" (0,0,0), (32,0,0), (0,32,0), its
// translation keyed at the times (seconds) with the moves (three numbers a
// key), and a "connector" empty at (0, 50, 0). extras is the Cube node's
// extras object, or empty for none.
std::string movingTriangle(const std::vector<float> &times, const std::vector<float> &moves,
                           const std::string &extras = "")
{
    size_t n = times.size();
    std::string buffer = floats({0, 0, 0, 32, 0, 0, 0, 32, 0}) + testutil::shortBytes({0, 1, 2, 0}) +
                         floats(times) + floats(moves);
    std::string extra = extras.empty() ? "" : ", \"extras\": " + extras;
    return R"({
  "asset": { "version": "2.0" },
  "scene": 0, "scenes": [{ "nodes": [0, 1] }],
  "nodes": [{ "name": "Cube", "mesh": 0)" + extra + R"( },
            { "name": "connector", "translation": [0, 50, 0] }],
  "meshes": [{ "primitives": [{ "attributes": { "POSITION": 0 }, "indices": 1 }] }],
  "buffers": [{ "byteLength": )" + std::to_string(buffer.size()) + R"(, "uri": ")" + testutil::dataUri(buffer) +
           R"(" }],
  "bufferViews": [{ "buffer": 0, "byteOffset": 0, "byteLength": 36 },
                  { "buffer": 0, "byteOffset": 36, "byteLength": 6 },
                  { "buffer": 0, "byteOffset": 44, "byteLength": )" + std::to_string(4 * n) + R"( },
                  { "buffer": 0, "byteOffset": )" + std::to_string(44 + 4 * n) + R"(, "byteLength": )" +
           std::to_string(12 * n) + R"( }],
  "accessors": [{ "bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                  "min": [0, 0, 0], "max": [32, 32, 0] },
                { "bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR" },
                { "bufferView": 2, "componentType": 5126, "count": )" + std::to_string(n) + R"(, "type": "SCALAR",
                  "min": [)" + std::to_string(times.front()) + "], \"max\": [" + std::to_string(times.back()) + R"(] },
                { "bufferView": 3, "componentType": 5126, "count": )" + std::to_string(n) + R"(, "type": "VEC3" }],
  "animations": [{ "channels": [{ "sampler": 0, "target": { "node": 0, "path": "translation" } }],
                   "samplers": [{ "input": 2, "output": 3, "interpolation": "LINEAR" }] }]
})";
}

// The moves of n keys, each the same.
std::vector<float> still(size_t n)
{
    return std::vector<float>(3 * n, 0.0f);
}

struct ImportAnim : ::testing::Test {
    testutil::TempDir dir;
    void SetUp() override
    {
        if (!hostImportAvailable()) GTEST_SKIP() << "built without Assimp";
    }
    RunResult zymexport(const std::string &args)
    {
        return testutil::run(std::string(ZYMEXPORT_BIN) + " " + args, dir.path);
    }
};

TEST_F(ImportAnim, FrameRateFromTheKeyTimesAndRangeFromFirstKeyToLast)
{
    struct Case {
        const char *what;
        std::vector<float> times; // seconds
        int rate, ticksPerFrame;
        long long start, end; // ticks
    } cases[] = {
        // Blender's: frames 1 to 10 at 24 a second, times k / 24.
        {"Blender's 24 from frame 1",
         {1 / 24.f, 2 / 24.f, 3 / 24.f, 4 / 24.f, 5 / 24.f, 6 / 24.f, 7 / 24.f, 8 / 24.f, 9 / 24.f, 10 / 24.f}, 24, 200,
         200, 2000},
        {"on 25's frames 0, 1, 5", {0, 0.04f, 0.2f}, 25, 192, 0, 5 * 192},
        // Halves of a second are frames of 24 as well as of 30: 30 stays.
        {"on 30's and 24's frames", {0, 0.5f, 1}, 30, 160, 0, 30 * 160},
        {"on 48's odd frames", {1 / 48.f, 3 / 48.f}, 48, 100, 100, 300},
        {"on 50's frames 1 and 3", {0.02f, 0.06f}, 50, 96, 96, 3 * 96},
        {"on 60's frames 1 and 5", {1 / 60.f, 5 / 60.f}, 60, 80, 80, 400},
        // Quarters: frames of 24 (and 48, 60), not of 30.
        {"quarters, from a quarter on", {0.25f, 0.5f, 1.25f}, 24, 200, 6 * 200, 30 * 200},
        // On no common rate's frames: 30, from the frame at or before the
        // first key (0.39) to the one at or after the last (9.3).
        {"off every rate's frames", {0.013f, 0.31f}, 30, 160, 0, 10 * 160},
        // Frame 95999 at 24 is 3999.958 s, stored to within a few ten
        // thousandths of a second in single precision.
        {"a long one at 24", {1 / 24.f, 95999 / 24.f}, 24, 200, 200, 95999LL * 200},
        // A short animation late in the file's time line keeps its times.
        {"late and short", {100000, 100000.5f}, 30, 160, 3000000LL * 160, 3000015LL * 160},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> moves;
        for (size_t i = 0; i < c.times.size(); i++) moves.insert(moves.end(), {(float)i, 0, 0});
        testutil::writeFile(dir.file("keys.gltf"), movingTriangle(c.times, moves));
        std::string error;
        HostScene *scene = hostSceneLoad(dir.file("keys.gltf").c_str(), error);
        ASSERT_NE(scene, nullptr) << error;
        EXPECT_EQ(GetFrameRate(), c.rate);
        EXPECT_EQ(GetTicksPerFrame(), c.ticksPerFrame);
        Interval range = hostSceneInterface(scene)->GetAnimRange();
        EXPECT_EQ(range.Start(), c.start);
        EXPECT_EQ(range.End(), c.end);
        hostSceneRelease(scene);
    }

    struct Refusal {
        const char *what;
        std::vector<float> times;
        const char *reason;
    } refusals[] = {
        {"120001 frames at 30", {0, 4000}, "the first animation runs for more than 100000 frames"},
        {"keys beyond the ticks an int holds", {10000000, 10000001},
         "the first animation's keys lie beyond the modeller's time line"},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        testutil::writeFile(dir.file("keys.gltf"), movingTriangle(r.times, still(r.times.size())));
        std::string error;
        EXPECT_EQ(hostSceneLoad(dir.file("keys.gltf").c_str(), error), nullptr);
        EXPECT_EQ(error, dir.file("keys.gltf") + ": " + r.reason);
    }
}

// The cube's moves: at frame k (1 to 10) it stands at (4 + 2 (k - 1),
// k - 1, 0), glTF's Y up.
std::vector<float> cubeMoves()
{
    std::vector<float> moves;
    for (int f = 0; f < 10; f++) moves.insert(moves.end(), {4.0f + 2 * f, (float)f, 0});
    return moves;
}
std::vector<float> cubeTimes()
{
    std::vector<float> times;
    for (int k = 1; k <= 10; k++) times.push_back(k / 24.f);
    return times;
}

// Worked by hand. At time 0 the cube stands where the first key puts it,
// (4, 0, 0); glTF's (x, y, z) is the modeller's (x, -z, y), points are
// written (x, z, y): (0,0,0), (32,0,0), (0,32,0) become 4 0 0, 36 0 0, 4 32
// 0. One level per mesh, no connectors.
const char kCubeModel[] =
    "ZYM 2\n"
    "TYPE 200\n"
    "NOTEXTURE 0 NOTEXTURE 0 0\n"
    "LEVELS 1\n"
    "LEVEL 1\n"
    "POINTS 3\n"
    "\t4 0 0\n"
    "\t36 0 0\n"
    "\t4 32 0\n"
    "POLYGONS 1\n"
    "\t0 3 2 1 0\n";

// Ten frames at 24 a second, frame 1 of the file the first line: frame n
// moved by (2n, 0, n) (the rise is the modeller's Z) from where it stood at
// the first, in thousandths.
std::string cubeAnimation()
{
    std::string lines;
    for (int n = 0; n < 10; n++) {
        char line[128];
        snprintf(line, sizeof line, "\t\t%3d\t%7d %7d %7d       0       0       0    1000    1000    1000\n", n,
                 2000 * n, 0, 1000 * n);
        lines += line;
    }
    return "/* header format: anim3d [filename] [frames][framerate] [num objects]            */\n"
           "/* anim line: [frame] [x] [y] [z] [xrot] [yrot] [zrot][xscale] [yscale] [zscale] */\n"
           "ANIM3DTRANS \"cube.zym\" 10 24 1\n"
           "{\n"
           "\tANIMOBJECT 0 \"Cube\"\n"
           "\t{\n" +
           lines + "\t}\n}\n";
}

TEST_F(ImportAnim, BlenderKeysGiveTenFramesAtTwentyFour)
{
    // 30 a second from time 0 made 13 frames of this, two of them at rest,
    // and none at the last key.
    testutil::writeFile(dir.file("cube.gltf"),
                        movingTriangle(cubeTimes(), cubeMoves(), R"({ "ANIM_TYPE": "ANIM_TRANSFORM" })"));
    RunResult r = zymexport("cube.gltf cube.zym");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testutil::readFile(dir.file("cube.zym")), kCubeModel);
    EXPECT_EQ(testutil::readFile(dir.file("cube.ani")), cubeAnimation());
}

TEST_F(ImportAnim, AnimOptionOnAFileWithoutTheProperty)
{
    // Blender's default glTF: the animation, no custom property.
    testutil::writeFile(dir.file("cube.gltf"), movingTriangle(cubeTimes(), cubeMoves()));

    // Without the option the moving scene is refused, even as a still model.
    RunResult plain = zymexport("cube.gltf cube.zym");
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err.rfind("ZYMEXP: Anim data present with no anim flag specified!\n", 0), 0u) << plain.err;
    EXPECT_FALSE(testutil::fileExists(dir.file("cube.zym")));

    // transform: as if the property were there.
    RunResult transform = zymexport("--anim transform cube.gltf cube.zym");
    ASSERT_EQ(transform.status, 0) << transform.err;
    EXPECT_EQ(transform.out, "zymexport: wrote cube.zym and cube.ani\n");
    EXPECT_EQ(transform.err, "zymexport: --anim transform: ANIM_TYPE = ANIM_TRANSFORM given to \"Cube\"\n");
    EXPECT_EQ(testutil::readFile(dir.file("cube.zym")), kCubeModel);
    EXPECT_EQ(testutil::readFile(dir.file("cube.ani")), cubeAnimation());

    // frames: as the property would, refused, for the cube moves.
    RunResult frames = zymexport("--anim frames cube.gltf frames.zym");
    EXPECT_EQ(frames.status, 1);
    EXPECT_EQ(frames.err.rfind("zymexport: --anim frames: ANIM_TYPE = ANIM_FRAMES given to \"Cube\"\n"
                               "ZYMEXP: Anim data present with no anim flag specified!\n", 0),
              0u)
        << frames.err;
    EXPECT_FALSE(testutil::fileExists(dir.file("frames.zym")));
    EXPECT_FALSE(testutil::fileExists(dir.file("frames.ani")));

    // none: the still scene at the first frame, with its connector (glTF's
    // (0, 50, 0) is the modeller's (0, 0, 50), written in its axes).
    ASSERT_EQ(testutil::run("rm cube.zym cube.ani", dir.path).status, 0);
    RunResult none = zymexport("--anim none cube.gltf cube.zym");
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "zymexport: wrote cube.zym\n");
    EXPECT_EQ(none.err, "zymexport: --anim none: the animation is dropped; the scene is exported as it stands at "
                        "the first frame\n");
    EXPECT_EQ(testutil::readFile(dir.file("cube.zym")), std::string(kCubeModel) + "CONNECTORS 1\n\t0 0 50\n");
    EXPECT_FALSE(testutil::fileExists(dir.file("cube.ani")));
}

// Blender 3.4's own FBX and glTF (GLB) exports, default settings, of its
// default cube keyed on frames 0 to 10 at x = 1.7 m + 0.2 m per frame
// (host/testdata/moving-cube/make.py). At --scale 50 frame k has moved
// 0.2 k m * 50 * 1000 = 10000 k thousandths; single precision leaves some
// of these a hair short (19999.998 for 20000), which the cut must not make
// 19999.
TEST_F(ImportAnim, BlenderExportsOfAMovingCubeMoveByWholeThousandths)
{
    std::string lines;
    for (int k = 0; k <= 10; k++) {
        char line[128];
        snprintf(line, sizeof line, "\t\t%3d\t%7d       0       0       0       0       0    1000    1000    1000\n",
                 k, 10000 * k);
        lines += line;
    }
    const std::string expected =
        "/* header format: anim3d [filename] [frames][framerate] [num objects]            */\n"
        "/* anim line: [frame] [x] [y] [z] [xrot] [yrot] [zrot][xscale] [yscale] [zscale] */\n"
        "ANIM3DTRANS \"cube.zym\" 11 24 1\n{\n\tANIMOBJECT 0 \"Cube\"\n\t{\n" +
        lines + "\t}\n}\n";
    for (const char *file : {"moving-cube.fbx", "moving-cube.glb"}) {
        SCOPED_TRACE(file);
        RunResult r = zymexport(std::string("--scale 50 --anim transform ") + SOURCE_DIR +
                                "/host/testdata/moving-cube/" + file + " cube.zym");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "zymexport: wrote cube.zym and cube.ani\n");
        EXPECT_EQ(testutil::readFile(dir.file("cube.ani")), expected);
    }
}

// A described scene: a still "Base", an "Arm" that stands at x = 0 at time
// 0 and moves from 10 to 40 over the range (ticks 160 to 480, three frames),
// and a helper whose ANIM_FRAMES property the option overrides.
const char kArmScene[] = R"({
  "time": { "start": 160, "end": 480 },
  "nodes": [
    { "name": "Base", "kind": "mesh", "mesh": { "verts": [[0, 0, 0], [8, 0, 0], [0, 8, 0]], "faces": [[0, 1, 2]] } },
    { "name": "Arm", "kind": "mesh", "mesh": { "verts": [[0, 0, 0], [4, 0, 0], [0, 0, 4]], "faces": [[0, 1, 2]] },
      "transform": [{ "tick": 0, "position": [0, 0, 0] }, { "tick": 160, "position": [10, 0, 0] },
                    { "tick": 480, "position": [40, 0, 0] }] },
    { "name": "Pivot", "kind": "helper", "userProps": "ANIM_TYPE = ANIM_FRAMES" }]})";

// Two still meshes.
const char kStackScene[] = R"({
  "nodes": [
    { "name": "Base", "kind": "mesh", "mesh": { "verts": [[0, 0, 0], [8, 0, 0], [0, 8, 0]], "faces": [[0, 1, 2]] } },
    { "name": "Top", "kind": "mesh", "mesh": { "verts": [[0, 0, 10], [8, 0, 10], [0, 8, 10]], "faces": [[0, 1, 2]] } }]})";

TEST_F(ImportAnim, AnimOptionOnDescribedScenes)
{
    testutil::writeFile(dir.file("arm.json"), kArmScene);
    testutil::writeFile(dir.file("stack.json"), kStackScene);
    const std::string anim = "/* header format: anim3d [filename] [frames][framerate] [num objects]            */\n"
                             "/* anim line: [frame] [x] [y] [z] [xrot] [yrot] [zrot][xscale] [yscale] [zscale] */\n";
    const std::string rest = "      0       0       0       0       0    1000    1000    1000\n";

    struct Case {
        const char *what;
        std::string args;
        int status;
        std::string err;   // standard error, whole, or its start when the export fails
        std::string model; // empty: none written
        std::string ani;   // empty: none written
    } cases[] = {
        {"the helper's ANIM_FRAMES refuses the moving arm", "arm.json arm.zym", 1,
         "ZYMEXP: Anim data present with no anim flag specified!\n", "", ""},
        // The property goes to the moving Arm, not the first mesh; the
        // helper's is gone. Arm's moves from where it stands at time 0.
        {"transform", "--anim transform arm.json arm.zym", 0,
         "zymexport: --anim transform: ANIM_TYPE = ANIM_TRANSFORM given to \"Arm\"\n",
         "ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\nLEVELS 2\n"
         "LEVEL 1\nPOINTS 3\n\t0 0 0\n\t8 0 0\n\t0 0 8\nPOLYGONS 1\n\t0 3 2 1 0\n"
         "LEVEL 2\nPOINTS 3\n\t0 0 0\n\t4 0 0\n\t0 4 0\nPOLYGONS 1\n\t0 3 2 1 0\n",
         anim + "ANIM3DTRANS \"arm.zym\" 3 30 2\n{\n"
                "\tANIMOBJECT 0 \"Base\"\n\t{\n"
                "\t\t  0\t      0 " + rest + "\t\t  1\t      0 " + rest + "\t\t  2\t      0 " + rest +
             "\t}\n"
             "\n\tANIMOBJECT 1 \"Arm\"\n\t{\n" // each object opens with a line end
             "\t\t  0\t  10000 " + rest + "\t\t  1\t  25000 " + rest + "\t\t  2\t  40000 " + rest +
             "\t}\n}\n"},
        // The still scene as at tick 160, the range's first frame: the arm
        // at x = 10, merged into one level after the base's points.
        {"none", "--anim none arm.json arm.zym", 0,
         "zymexport: --anim none: the animation is dropped; the scene is exported as it stands at the first frame\n",
         "ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\nLEVELS 1\nLEVEL 1\n"
         "POINTS 6\n\t0 0 0\n\t8 0 0\n\t0 0 8\n\t10 0 0\n\t14 0 0\n\t10 4 0\n"
         "POLYGONS 2\n\t0 3 2 1 0\n\t0 3 5 4 3\n",
         ""},
        // Nothing moves: the property goes to the first mesh; each mesh a
        // frame of its own.
        {"frames on still meshes", "--anim frames stack.json stack.zym", 0,
         "zymexport: --anim frames: ANIM_TYPE = ANIM_FRAMES given to \"Base\"\n",
         "ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\nLEVELS 2\n"
         "LEVEL 1\nPOINTS 3\n\t0 0 0\n\t8 0 0\n\t0 0 8\nPOLYGONS 1\n\t0 3 2 1 0\n"
         "LEVEL 2\nPOINTS 3\n\t0 10 0\n\t8 10 0\n\t0 10 8\nPOLYGONS 1\n\t0 3 2 1 0\n",
         anim + "ANIM3DFRAMES \"stack.zym\" 2 30\n{\n"
                "\t  0\t0 0 0 0 0 0 1000 1000 1000\n"
                "\t  1\t0 0 0 0 0 0 1000 1000 1000\n"
                "}\n"},
        {"transform on still meshes, refused as the property would be", "--anim transform stack.json stack.zym", 1,
         "zymexport: --anim transform: ANIM_TYPE = ANIM_TRANSFORM given to \"Base\"\n"
         "ZYMEXP: Anim flag specified but no anim data present!\n",
         "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(testutil::run("rm -f arm.zym arm.ani stack.zym stack.ani", dir.path).status, 0);
        RunResult r = zymexport(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) EXPECT_EQ(r.err, c.err);
        else EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        std::string out = c.args.substr(c.args.rfind(' ') + 1), ani = out.substr(0, out.size() - 3) + "ani";
        if (c.model.empty()) EXPECT_FALSE(testutil::fileExists(dir.file(out)));
        else EXPECT_EQ(testutil::readFile(dir.file(out)), c.model);
        if (c.ani.empty()) EXPECT_FALSE(testutil::fileExists(dir.file(ani)));
        else EXPECT_EQ(testutil::readFile(dir.file(ani)), c.ani);
    }
}

TEST(ZymexportAnim, UsageErrors)
{
    struct Case {
        const char *args;
        const char *err; // the first line of standard error
    } cases[] = {
        {"--anim sideways scene.json out.zym", "zymexport: --anim needs none, transform or frames (is \"sideways\")\n"},
        {"--anim", "zymexport: --anim needs none, transform or frames (is \"\")\n"},
        {"--anim none --anim frames scene.json out.zym", "zymexport: --anim given twice\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        RunResult r = testutil::run(std::string(ZYMEXPORT_BIN) + " " + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    }
    RunResult help = testutil::run(std::string(ZYMEXPORT_BIN) + " --help");
    EXPECT_NE(help.out.find("--anim none|transform|frames"), std::string::npos) << help.out;
}

} // namespace
