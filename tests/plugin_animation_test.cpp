// Kestrel.dle, animation: the kind chosen by ANIM_TYPE checked against the
// scene's motion, the transform and frame file forms, the model's levels
// beside them, and the refusals. Expected files are worked out by hand.
#include "plugin_harness.h"

using plugin::Outcome;
using plugin::Scratch;

namespace {

// Both kinds of animation file open with these two lines, so the transform and the frame tests put
// them before their expected text. The comparison covers the whole file, spacing included.
const char *kComments = "/* header format: anim3d [filename] [frames][framerate] [num objects]            */\n"
                        "/* anim line: [frame] [x] [y] [z] [xrot] [yrot] [zrot][xscale] [yscale] [zscale] */\n";

// A triangle mesh node at the origin; more = further node members.
std::string mesh(const std::string &name, const std::string &more = "")
{
    // more is spliced in right after the kind member, so it must be empty or begin with a comma,
    // as kTransform, kFrames and the result of moves() do. The triangle lies in the host's x-z
    // plane; the model swaps y and z, so its third corner 0,0,10 is written as 0 10 0.
    return "{\"name\": \"" + name + "\", \"kind\": \"mesh\"" + more +
           ", \"mesh\": {\"verts\": [[0,0,0],[10,0,0],[0,0,10]], \"faces\": [[0,1,2]]}}";
}

// Position keys at ticks 0 and tick: from a to b.
std::string moves(const std::string &a, const std::string &b, int tick = 320)
{
    // a and b go into the JSON unquoted and unchecked, as three comma-separated values. That lets
    // a case pass a quoted "inf" as one coordinate. The default last key, tick 320, falls on the
    // default end of timed().
    return ", \"transform\": [{\"tick\": 0, \"position\": [" + a + "]}, {\"tick\": " + std::to_string(tick) +
           ", \"position\": [" + b + "]}]";
}

// These are plain character pointers, so a + needs a std::string on its other side: either wrap
// the flag in std::string or join it to a string such as moving.
const char *kTransform = ", \"userProps\": \"ANIM_TYPE = ANIM_TRANSFORM\"";
const char *kFrames = ", \"userProps\": \"ANIM_TYPE = ANIM_FRAMES\"";

// Time settings: frames of 160 ticks at 30 per second over [start, end].
std::string timed(const std::string &nodes, int start = 0, int end = 320)
{
    // Both ends of the range count as frames: 0 to 320 gives ticks 0, 160 and 320, so 3 frames,
    // and 160 to 160 gives a single one.
    return "{\"time\": {\"start\": " + std::to_string(start) + ", \"end\": " + std::to_string(end) +
           "}, \"nodes\": [" + nodes + "]}";
}

// A frame line: frame number and the nine numbers.
std::string frame(int n, const std::vector<int> &v)
{
    // The numbers are in thousandths: a move of 10 units is 10000, a turn of 10 degrees 10000, a
    // scale of 1 is 1000. v must hold at least nine entries, since the indexing is unchecked. The
    // buffer has room even for ten ints of 11 characters each.
    char buf[160];
    snprintf(buf, sizeof buf, "\t\t%3d\t%7d %7d %7d %7d %7d %7d %7d %7d %7d\n", n, v[0], v[1], v[2], v[3], v[4],
             v[5], v[6], v[7], v[8]);
    return buf;
}

// No move, no turn and a scale of 1 on the three axes: the line expected of an object that stands
// as it did at time 0.
const std::vector<int> kStill = {0, 0, 0, 0, 0, 0, 1000, 1000, 1000};

// One level of the triangle, with its points moved by (x, y, z) in host axes.
std::string triangleLevel(int n, int x = 0, int y = 0, int z = 0)
{
    char buf[200];
    // Points are given as x, z, y and the corners in reverse order, 2 1 0, as the model file has
    // them. With x, y and z all 5 the points are 5 5 5, 15 5 5 and 5 15 5.
    snprintf(buf, sizeof buf, "LEVEL %d\nPOINTS 3\n\t%d %d %d\n\t%d %d %d\n\t%d %d %d\nPOLYGONS 1\n\t0 3 2 1 0\n", n,
             x, z, y, x + 10, z, y, x, z + 10, y);
    return buf;
}

// Ends before the LEVELS line because the number of levels differs between cases, which add it
// themselves.
const char *kModelHead = "ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\n";

// Expected frames are the keys interpolated linearly and taken relative to the object's place at
// time 0, not at the start of the range. A move to 20,40,-60 at tick 320 is half done at frame 1,
// tick 160: 10000 20000 -30000, in host order x y z, unlike the model's points. With a range from
// 160 to 480 and 30 units by tick 480, frame 0 already shows 10000, while the model keeps the mesh
// where it stood at time 0. The turn of 20.0005 degrees comes to 20000.5 thousandths and is
// expected as 20000.
TEST(PluginAnimation, TransformAnimationFile)
{
    struct Case {
        const char *what;
        std::string scene;
        std::string anim;
        std::string model;
    } cases[] = {
        {"a moving mesh; frames 0 to 2",
         timed(mesh("Box", std::string(kTransform) + moves("0,0,0", "20,40,-60"))),
         std::string(kComments) + "ANIM3DTRANS \"out.zym\" 3 30 1\n{\n\tANIMOBJECT 0 \"Box\"\n\t{\n" +
             frame(0, kStill) + frame(1, {10000, 20000, -30000, 0, 0, 0, 1000, 1000, 1000}) +
             frame(2, {20000, 40000, -60000, 0, 0, 0, 1000, 1000, 1000}) + "\t}\n}\n",
         std::string(kModelHead) + "LEVELS 1\n" + triangleLevel(1)},
        {"motion from where it stands at time 0",
         timed(mesh("Box", std::string(kTransform) + moves("5,5,5", "25,5,5"))),
         std::string(kComments) + "ANIM3DTRANS \"out.zym\" 3 30 1\n{\n\tANIMOBJECT 0 \"Box\"\n\t{\n" +
             frame(0, kStill) + frame(1, {10000, 0, 0, 0, 0, 0, 1000, 1000, 1000}) +
             frame(2, {20000, 0, 0, 0, 0, 0, 1000, 1000, 1000}) + "\t}\n}\n",
         std::string(kModelHead) + "LEVELS 1\n" + triangleLevel(1, 5, 5, 5)},
        {"a range starting later",
         timed(mesh("Box", std::string(kTransform) + moves("0,0,0", "30,0,0", 480)), 160, 480),
         std::string(kComments) + "ANIM3DTRANS \"out.zym\" 3 30 1\n{\n\tANIMOBJECT 0 \"Box\"\n\t{\n" +
             frame(0, {10000, 0, 0, 0, 0, 0, 1000, 1000, 1000}) +
             frame(1, {20000, 0, 0, 0, 0, 0, 1000, 1000, 1000}) +
             frame(2, {30000, 0, 0, 0, 0, 0, 1000, 1000, 1000}) + "\t}\n}\n",
         std::string(kModelHead) + "LEVELS 1\n" + triangleLevel(1)},
        {"a turn and a scale; the flag on a helper, lower case; connectors not written",
         timed(mesh("Spin", ", \"transform\": [{\"tick\": 0}, {\"tick\": 320, \"rotation\": [0, 0, 20.0005]}]") + "," +
               mesh("Grow", ", \"transform\": [{\"tick\": 0}, {\"tick\": 320, \"scale\": [3, 1, 0.5]}]") +
               ",{\"name\": \"connector\", \"kind\": \"helper\", \"userProps\": \"anim_type = anim_transform\"}"),
         std::string(kComments) + "ANIM3DTRANS \"out.zym\" 3 30 2\n{\n\tANIMOBJECT 0 \"Spin\"\n\t{\n" +
             frame(0, kStill) + frame(1, {0, 0, 0, 0, 0, 10000, 1000, 1000, 1000}) +
             frame(2, {0, 0, 0, 0, 0, 20000, 1000, 1000, 1000}) + "\t}\n\n\tANIMOBJECT 1 \"Grow\"\n\t{\n" +
             frame(0, kStill) + frame(1, {0, 0, 0, 0, 0, 0, 2000, 1000, 750}) +
             frame(2, {0, 0, 0, 0, 0, 0, 3000, 1000, 500}) + "\t}\n}\n",
         std::string(kModelHead) + "LEVELS 2\n" + triangleLevel(1) + triangleLevel(2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        Outcome run = scratch.exportScene(c.scene);
        // The result is 1 for a refused export too, so it takes the empty message list and the
        // files below to show that this one succeeded.
        EXPECT_EQ(run.result, 1);
        EXPECT_TRUE(run.messages.empty());
        EXPECT_EQ(run.anim, testutil::asWritten(c.anim));
        EXPECT_EQ(run.model, testutil::asWritten(c.model));
        // The exact list of names also fails the test if the export leaves a temporary file
        // behind.
        EXPECT_EQ(run.files, (std::vector<std::string>{"out.ani", "out.zym"}));
    }
}

// Here a frame stands for a level of the model, not for a moment in time. The second case shows
// the difference: its range of 0 to 320 would make 3 frames, but two visible meshes give LEVELS 2
// and a header with 2 frames. The flag on one mesh holds for the whole scene, and the lines carry
// no motion because the shapes themselves are in the levels.
TEST(PluginAnimation, FrameAnimationFile)
{
    // Meshes whose faces are all hidden get no LEVEL section and no frame.
    std::string hidden = "{\"name\": \"Gone\", \"kind\": \"mesh\", \"mesh\": {\"verts\": [[0,0,0],[10,0,0],[0,0,10]], "
                         "\"faces\": [{\"v\": [0,1,2], \"hidden\": true}]}}";
    struct Case {
        const char *what;
        std::string scene;
        std::string anim;
        std::string model;
    } cases[] = {
        {"three meshes, the value in lower case; connectors not written",
         timed(mesh("A", ", \"userProps\": \"ANIM_TYPE = anim_frames\"") + "," +
               mesh("B", ", \"transform\": {\"position\": [100, 0, 0]}") + "," + mesh("C") +
               ",{\"name\": \"vtol\", \"kind\": \"helper\"}"),
         std::string(kComments) + "ANIM3DFRAMES \"out.zym\" 3 30\n{\n"
                                  "\t  0\t0 0 0 0 0 0 1000 1000 1000\n"
                                  "\t  1\t0 0 0 0 0 0 1000 1000 1000\n"
                                  "\t  2\t0 0 0 0 0 0 1000 1000 1000\n}\n",
         std::string(kModelHead) + "LEVELS 3\n" + triangleLevel(1) + triangleLevel(2, 100) + triangleLevel(3)},
        {"a hidden mesh between two; a later flag overrides an earlier one",
         timed(mesh("A", kTransform) + "," + hidden + "," + mesh("B", kFrames)),
         std::string(kComments) + "ANIM3DFRAMES \"out.zym\" 2 30\n{\n"
                                  "\t  0\t0 0 0 0 0 0 1000 1000 1000\n"
                                  "\t  1\t0 0 0 0 0 0 1000 1000 1000\n}\n",
         std::string(kModelHead) + "LEVELS 2\n" + triangleLevel(1) + triangleLevel(2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        Outcome run = scratch.exportScene(c.scene);
        EXPECT_EQ(run.result, 1);
        EXPECT_TRUE(run.messages.empty());
        EXPECT_EQ(run.anim, testutil::asWritten(c.anim));
        EXPECT_EQ(run.model, testutil::asWritten(c.model));
    }
}

TEST(PluginAnimation, StillSceneWritesNoAnimationFile)
{
    // An unknown value changes nothing and shows nothing.
    for (const char *props : {"", ", \"userProps\": \"ANIM_TYPE = ANIM_SPIN\"", ", \"userProps\": \"OTHER = 1\""}) {
        // The scene still has a time range of three frames, which by itself must not bring about
        // an animation file.
        SCOPED_TRACE(props);
        Scratch scratch;
        Outcome run = scratch.exportScene(timed(mesh("A", props)));
        EXPECT_EQ(run.result, 1);
        EXPECT_TRUE(run.messages.empty());
        EXPECT_EQ(run.files, std::vector<std::string>{"out.zym"});
        EXPECT_EQ(run.model, testutil::asWritten(std::string(kModelHead) + "LEVELS 1\n" + triangleLevel(1)));
    }
}

TEST(PluginAnimation, KindsThatDoNotMatchTheSceneAreRefused)
{
    // This message also answers ANIM_FRAMES on a moving scene, where a flag is present but is not
    // the one for motion.
    const std::string noFlag = "ZYMEXP: Anim data present with no anim flag specified!";
    const std::string noData = "ZYMEXP: Anim flag specified but no anim data present!";
    // The case adds the object's name. For a parent that cannot be inverted, the name is that of
    // the child mesh being exported, not the parent's.
    const std::string singular = "ZYMEXP: A transform cannot be inverted in object ";
    const std::string notFinite = "ZYMEXP: A value to be written is not a finite number or is too large in object Box";
    // Halfway, at tick 160, the box has moved 5 units. Even so, the range 160 to 160 counts as
    // having no animation data, as its one frame has no other to differ from.
    const std::string moving = moves("0,0,0", "10,0,0");
    struct Case {
        const char *what;
        std::string scene;
        std::string message;
    } cases[] = {
        {"motion without a flag", timed(mesh("Box", moving)), noFlag},
        {"only a helper moves", timed(mesh("Box") + ",{\"name\": \"h\", \"kind\": \"helper\"" + moving + "}"), noFlag},
        {"motion with ANIM_FRAMES", timed(mesh("Box", kFrames + moving)), noFlag},
        {"ANIM_TRANSFORM without motion", timed(mesh("Box", kTransform)), noData},
        {"ANIM_TRANSFORM over a range of one frame", timed(mesh("Box", kTransform + moving), 160, 160), noData},
        {"the same angle about another axis is no turn",
         timed(mesh("Box", std::string(kTransform) +
                               ", \"transform\": [{\"tick\": 0, \"rotation\": [90, 0, 0]}, "
                               "{\"tick\": 160, \"rotation\": [0, 90, 0]}]"),
               0, 160),
         noData},
        {"motion of a helper but no mesh level to animate",
         timed("{\"name\": \"h\", \"kind\": \"helper\"" + std::string(kTransform) + moving + "}"),
         "ZYMEXP: No data to export"},
        {"an object transform at time 0 that cannot be inverted",
         timed(mesh("Flat", std::string(kTransform) + moving +
                                ", \"offset\": {\"matrix\": [[0,0,0],[0,1,0],[0,0,1],[0,0,0]]}")),
         singular + "Flat"},
        {"a parent transform that cannot be inverted",
         timed("{\"name\": \"p\", \"kind\": \"helper\", \"transform\": {\"scale\": [0, 1, 1]}}," +
               mesh("Child", std::string(kTransform) + moving + ", \"parent\": 0")),
         singular + "Child"},
        {"a frame position that is not finite",
         timed(mesh("Box", std::string(kTransform) + moves("0,0,0", "\"inf\",0,0"))), notFinite},
        {"a frame position beyond int in thousandths",
         timed(mesh("Box", std::string(kTransform) + moves("0,0,0", "0,0,6000000"))), notFinite},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        // Old files of both kinds are put in place first, so the checks below can tell a refusal
        // that leaves them alone from one that empties, replaces or removes them.
        testutil::writeFile(scratch.path("out.zym"), "old model\n");
        testutil::writeFile(scratch.path("out.ani"), "old animation\n");
        Outcome run = scratch.exportScene(c.scene);
        // A refusal returns 1 just as a success does; the message and the unchanged files are what
        // set it apart. For the position 6000000, the value in thousandths would be 6000000000,
        // above the int limit of 2147483647.
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(run.model, "old model\n");
        EXPECT_EQ(run.anim, "old animation\n");
        EXPECT_EQ(run.files, (std::vector<std::string>{"out.ani", "out.zym"}));
    }
}

} // namespace
