// The host program end to end: zymexport loads Kestrel.dle, exports scene
// description files, and what it writes loads in Cleaver and goes through its
// BSP build. Its exit status tells whether this export wrote the model.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scenefiles.h"
#include "testutil.h"

namespace {

using testutil::RunResult;
using testutil::asWritten;

// The build's own programs, or another build's (ZYMEXPORT_BIN, KESTREL_DLE
// and CLEAVER_BIN; the Windows build's, run through CLEAVER_RUNNER, from
// scripts/test-windows.sh).
const std::string kZymexportPath = testutil::programPath("ZYMEXPORT_BIN", ZYMEXPORT_BIN);
const std::string kZymexport = testutil::programCommand(kZymexportPath);
const std::string kCleaver = testutil::programCommand(testutil::programPath("CLEAVER_BIN", CLEAVER_BIN));
const std::string kKestrel = testutil::programPath("KESTREL_DLE", std::string(BIN_DIR) + "/Kestrel.dle");

// A folder as a program of the build under test names it: a Windows program
// under wine sees the root of this system as drive Z:.
std::string shownFolder(const std::string &path)
{
    if (!testutil::windowsTarget()) return path;
    std::string shown = "Z:" + path;
    for (char &c : shown)
        if (c == '/') c = '\\';
    return shown;
}
const char kSeparator = testutil::windowsTarget() ? '\\' : '/';

// The small example of the scene format: a textured square of two triangles
// sharing an invisible diagonal, and a connector helper.
const char kSquare[] = R"({
  "materials": [{ "name": "Wall", "kind": "standard",
                  "map": { "kind": "bitmap", "name": "C:\\maps\\Wall.bmp", "file": "wall.bmp" } }],
  "nodes": [
    { "name": "Square", "kind": "mesh", "material": 0,
      "mesh": { "verts": [[0, 0, 0], [64, 0, 0], [64, 0, 64], [0, 0, 64]],
                "faces": [{ "v": [0, 1, 2], "edges": [1, 1, 0] }, { "v": [2, 3, 0], "edges": [1, 1, 0] }],
                "tverts": [[0, 0], [1, 0], [1, 1], [0, 1]],
                "tvfaces": [[0, 1, 2], [2, 3, 0]] } },
    { "name": "connector", "kind": "helper", "transform": { "position": [10, 0, 32] } }]})";

// Worked by hand: points as (x, z, y); the quad 0 1 2 3 (the partner's extra
// vertex 3 after corner 2), written in reverse order; texels on the 64 x 64
// bitmap with v running down the page; the connector in the host's axes.
const char kSquareModel[] =
    "ZYM 2\n"
    "TYPE 200\n"
    "TEXTURE 0 Wall.pcx 256 256\n"
    "LEVELS 1\n"
    "LEVEL 1\n"
    "POINTS 4\n"
    "\t0 0 0\n"
    "\t64 0 0\n"
    "\t64 64 0\n"
    "\t0 64 0\n"
    "POLYGONS 1\n"
    "\t200 4 3 2 1 0 0 0 64 0 64 64 0 64\n"
    "CONNECTORS 1\n"
    "\t10 0 32\n";

using testutil::bmpFile;

struct Export : ::testing::Test {
    testutil::TempDir dir;
    void SetUp() override
    {
        if (!testutil::fileExists(kKestrel))
            GTEST_SKIP() << "Kestrel.dle is not built";
        testutil::writeFile(dir.file("wall.bmp"), bmpFile(64, 64));
    }
    RunResult zymexport(const std::string &args) { return testutil::run(kZymexport + " " + args, dir.path); }
};

// Whether the build under test imports scene files of modelling tools: one
// without the importer refuses a triangle in an OBJ file saying so.
bool importsSceneFiles()
{
    testutil::TempDir dir;
    testutil::writeFile(dir.file("tri.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    RunResult r = testutil::run(kZymexport + " tri.obj out.zym", dir.path);
    return r.err.find("this build reads only scene description files") == std::string::npos;
}

// What closes every usage error: the usage in one line, as far as the build
// can, and where the help is.
std::string usageClose(bool import)
{
    return asWritten(std::string("Usage: zymexport [--scale F | --fit N] ") + (import ? "[--up y|z|auto] " : "") +
                     "[--anim none|transform|frames] " + (import ? "[--import-limit MB,SECONDS] " : "") +
                     "[--pages] [--depfile FILE] SCENE OUT.zym\nTry 'zymexport --help' for more information.\n");
}

// The help offers what the build can do: the options and the scene files of
// the importer only with it.
TEST(Zymexport, HelpAndUsage)
{
    RunResult help = testutil::run(kZymexport + " --help");
    EXPECT_EQ(help.status, 0);
    bool import = importsSceneFiles();
    SCOPED_TRACE(import ? "a build with the importer" : "a build without the importer");
    EXPECT_EQ(help.out.rfind(asWritten(import ? "Usage: zymexport [--scale F | --fit N] [--up y|z|auto] "
                                                "[--anim none|transform|frames]\n"
                                                "                 [--import-limit MB,SECONDS] [--pages] [--depfile FILE] SCENE OUT.zym\n"
                                              : "Usage: zymexport [--scale F | --fit N] [--anim none|transform|frames]\n"
                                                "                 [--pages] [--depfile FILE] SCENE OUT.zym\n"),
                             0),
              0u)
        << help.out;
    for (const char *offer : {"--up", "--import-limit", "OBJ, FBX, glTF", "a scene file of a modelling tool"})
        EXPECT_EQ(help.out.find(offer) != std::string::npos, import) << offer;
    EXPECT_NE(help.out.find("--pages    packs the images"), std::string::npos);
    EXPECT_EQ(help.err, "");
    // Each usage error says in one line what was wrong, then the usage in
    // one, then where the help is; never the whole help.
    struct Case {
        const char *args, *first;
    } cases[] = {
        {"", "zymexport: no SCENE given\n"},
        {" one", "zymexport: no OUT.zym given\n"},
        {" one two three", "zymexport: The following argument was not expected: three\n"},
        {" --bogus one two", "zymexport: The following argument was not expected: --bogus\n"},
    };
    for (const Case &c : cases) {
        RunResult r = testutil::run(kZymexport + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, asWritten(c.first) + usageClose(import));
    }
    RunResult version = testutil::run(kZymexport + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, asWritten("zymexport 4.3.0\n"));
}

TEST_F(Export, OptionsTakeEitherFormAndMayFollowTheFiles)
{
    testutil::writeFile(dir.file("square.json"), kSquare);
    RunResult plain = zymexport("--scale 2 square.json a.zym");
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const char *args : {"--scale=2 square.json b.zym", "square.json b.zym --scale 2",
                             "square.json --scale=2 b.zym"}) {
        SCOPED_TRACE(args);
        RunResult r = zymexport(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(testutil::readFile(dir.file("b.zym")), testutil::readFile(dir.file("a.zym")));
    }
}

TEST(Zymexport, SceneThatCannotBeLoaded)
{
    struct Case {
        const char *scene, *message;
    } cases[] = {
        {R"({"time": {"ticksPerFrame": 0}})", "zymexport: bad.json: time.ticksPerFrame: must be more than 0 (is 0)\n"},
        // Two billion frames of a moving mesh: refused at once, not after
        // hours of sampling and a file of billions of lines.
        {R"({"time": {"start": 0, "end": 2147483647, "ticksPerFrame": 1},
            "nodes": [{"kind": "mesh", "userProps": "ANIM_TYPE = ANIM_TRANSFORM",
                       "transform": [{"tick": 0}, {"tick": 2147483647, "position": [5, 0, 0]}],
                       "mesh": {"verts": [[0,0,0],[10,0,0],[0,10,0]], "faces": [[0,1,2]]}}]})",
         "zymexport: bad.json: time: the animation range 0 to 2147483647 at 1 tick per frame is 2147483648 "
         "frames, more than 100000\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scene);
        testutil::TempDir dir;
        testutil::writeFile(dir.file("bad.json"), c.scene);
        RunResult r = testutil::run(kZymexport + " bad.json out.zym", dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, asWritten(c.message));
        EXPECT_FALSE(testutil::fileExists(dir.file("out.zym")));
        EXPECT_FALSE(testutil::fileExists(dir.file("out.ani")));
    }
}

TEST(Zymexport, PluginMissingOrNotAPlugin)
{
    // A copy of the program finds its plug-in in its own folder. A Windows
    // program needs the modeller's library beside it, and that library is a
    // module without a plug-in's exports; elsewhere the string module is.
    testutil::TempDir dir;
    ASSERT_EQ(testutil::run("cp '" + kZymexportPath + "' " + dir.path + "/").status, 0);
    std::string copy = dir.file(kZymexportPath.substr(kZymexportPath.find_last_of('/') + 1));
    std::string notAPlugin = STRINGMODULE;
    if (testutil::windowsTarget()) {
        notAPlugin = kZymexportPath.substr(0, kZymexportPath.find_last_of('/')) + "/maxsdk.dll";
        ASSERT_EQ(testutil::run("cp '" + notAPlugin + "' " + dir.path + "/").status, 0);
    }
    testutil::writeFile(dir.file("scene.json"), "{}");
    std::string plugin = shownFolder(dir.path) + kSeparator + "Kestrel.dle";
    RunResult r = testutil::run(testutil::programCommand(copy) + " scene.json out.zym", dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("zymexport: cannot load " + plugin + ": ", 0), 0u) << r.err;

    ASSERT_EQ(testutil::run("cp '" + notAPlugin + "' " + dir.file("Kestrel.dle")).status, 0);
    r = testutil::run(testutil::programCommand(copy) + " scene.json out.zym", dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, asWritten("zymexport: " + plugin +
                               " lacks LibVersion, LibNumberClasses, LibClassDesc or LibDescription\n"));
    EXPECT_FALSE(testutil::fileExists(dir.file("out.zym")));
}

TEST_F(Export, WritesTheModelThatCleaverBuilds)
{
    testutil::writeFile(dir.file("square.json"), kSquare);
    RunResult r = zymexport("square.json square.zym");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, asWritten("zymexport: wrote square.zym\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testutil::readFile(dir.file("square.zym")), asWritten(kSquareModel));
    EXPECT_FALSE(testutil::fileExists(dir.file("square.ani")));

    RunResult cleaver = testutil::run(kCleaver + " square.zym", dir.path);
    EXPECT_EQ(cleaver.status, 0) << cleaver.out << cleaver.err;
    EXPECT_NE(cleaver.out.find("Generating BSP"), std::string::npos) << cleaver.out;
    EXPECT_NE(cleaver.out.find("1 files processed"), std::string::npos) << cleaver.out;
    EXPECT_NE(testutil::readFile(dir.file("square.zym")).find("\nBSP "), std::string::npos);
}

TEST_F(Export, ExamplesExportAndBuild)
{
    for (const char *name : {"tank", "spinner"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(testutil::run(std::string("cp ") + SOURCE_DIR + "/examples/" + name + ".json " +
                                SOURCE_DIR + "/examples/*.bmp " + dir.path + "/")
                      .status,
                  0);
        RunResult r = zymexport(std::string(name) + ".json " + name + ".zym");
        EXPECT_EQ(r.status, 0) << r.err;
        RunResult cleaver = testutil::run(kCleaver + " " + name + ".zym", dir.path);
        EXPECT_EQ(cleaver.status, 0) << cleaver.out << cleaver.err;
        EXPECT_NE(cleaver.out.find("1 files processed"), std::string::npos) << cleaver.out;
    }
    // The animated one has its animation file beside the model.
    EXPECT_TRUE(testutil::fileExists(dir.file("spinner.ani")));
    EXPECT_FALSE(testutil::fileExists(dir.file("tank.ani")));
}

TEST_F(Export, RefusalFailsAndLeavesTheOldModel)
{
    struct Case {
        const char *what;
        std::string scene;
        std::string message;
    } cases[] = {
        {"motion flag without motion",
         R"({"nodes": [{"kind": "mesh", "userProps": "ANIM_TYPE = ANIM_TRANSFORM", "mesh": {
             "verts": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}}]})",
         "ZYMEXP: Anim flag specified but no anim data present!\n"},
        {"bitmap that cannot be loaded",
         R"({"materials": [{"kind": "standard", "map": {"kind": "bitmap", "name": "C:\\maps\\Gone.bmp",
             "file": "gone.bmp"}}],
           "nodes": [{"kind": "mesh", "material": 0, "mesh": {"verts": [[0,0,0],[1,0,0],[0,1,0]],
             "faces": [[0,1,2]], "tverts": [[0,0]], "tvfaces": [[0,0,0]]}}]})",
         "ZYMEXP: Texture Bitmap missing or format unsupported\n"},
        {"no node", "{}", "ZYMEXP: No data to export\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testutil::writeFile(dir.file("scene.json"), c.scene);
        testutil::writeFile(dir.file("old.zym"), "the user's old model\n");
        RunResult r = zymexport("scene.json old.zym");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(asWritten(c.message), 0), 0u) << r.err;
        EXPECT_NE(r.err.find("zymexport: export failed"), std::string::npos) << r.err;
        EXPECT_EQ(testutil::readFile(dir.file("old.zym")), "the user's old model\n");
    }
}

// ---------------------------------------------------------------- whole units

// The issue's scene modelled in metres: a quad of +-0.3 (two triangles
// sharing an invisible diagonal). Every corner is cut to 0 0 0; at scale 3
// the corners are +-0.9, still 0, at 4 they are +-1.2, so -1 and 1.
const char kSmallQuad[] = R"({ "name": "Small", "kind": "mesh",
  "mesh": { "verts": [[-0.3, -0.3, 0], [0.3, -0.3, 0], [0.3, 0.3, 0], [-0.3, 0.3, 0]],
            "faces": [{ "v": [0, 1, 2], "edges": [1, 1, 0] }, { "v": [2, 3, 0], "edges": [1, 1, 0] }] } })";
// A plate 0.5 by 0.25 (exact in binary, so its scaled corners are too).
const char kPlate[] = R"({ "name": "Plate", "kind": "mesh",
  "mesh": { "verts": [[0, 0, 0], [0.5, 0, 0], [0.5, 0.25, 0], [0, 0.25, 0]],
            "faces": [{ "v": [0, 1, 2], "edges": [1, 1, 0] }, { "v": [2, 3, 0], "edges": [1, 1, 0] }] } })";
const char kBig[] = R"({ "name": "Big", "kind": "mesh",
  "mesh": { "verts": [[0, 0, 0], [10, 0, 0], [0, 10, 0]], "faces": [[0, 1, 2]] } })";

std::string nodes(const std::string &list)
{
    return "{\"nodes\": [" + list + "]}";
}

const char kRefusal[] = "zymexport: every polygon of the export would lose its area to the cut toward whole "
                        "model units, so the model would show nothing; nothing exported; ";

TEST_F(Export, DetailLostToWholeUnitsIsWarnedOf)
{
    struct Case {
        const char *what;
        std::string scene, options;
        int status;
        std::string err, model; // model empty: none written, the old one kept
    } cases[] = {
        {"the issue's quad, alone: refused", nodes(kSmallQuad), "", 1,
         "zymexport: warning: object \"Small\": 4 points that differ in the scene fall on 1 model point and "
         "1 polygon of 1 loses its area to the cut toward whole model units; try --scale 4\n" +
             std::string(kRefusal) + "try --scale 4\n",
         ""},
        // Big keeps its triangle, so the export goes on, with the warning.
        // Small's four points are all 0 0 0, its quad's corners 3 2 1 0 +
        // Big's 3 points.
        {"the quad beside a whole triangle: written", nodes(std::string(kBig) + ", " + kSmallQuad), "", 0,
         "zymexport: warning: object \"Small\": 4 points that differ in the scene fall on 1 model point and "
         "1 polygon of 1 loses its area to the cut toward whole model units; try --scale 4\n",
         "ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\nLEVELS 1\nLEVEL 1\nPOINTS 7\n"
         "\t0 0 0\n\t10 0 0\n\t0 0 10\n\t0 0 0\n\t0 0 0\n\t0 0 0\n\t0 0 0\n"
         "POLYGONS 2\n\t0 3 2 1 0\n\t0 4 6 5 4 3\n"},
        {"the quad at the scale advised", nodes(kSmallQuad), "--scale 4", 0, "",
         "ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\nLEVELS 1\nLEVEL 1\nPOINTS 4\n"
         "\t-1 0 -1\n\t1 0 -1\n\t1 0 1\n\t-1 0 1\nPOLYGONS 1\n\t0 4 3 2 1 0\n"},
        // Extent 0.5 along x: scale 16, the plate becomes 8 by 4 (z up as
        // the model's second coordinate, y as its third).
        {"the plate fitted to 8", nodes(kPlate), "--fit 8", 0,
         "zymexport: --fit 8: the largest extent 0.5 scaled by 16\n",
         "ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\nLEVELS 1\nLEVEL 1\nPOINTS 4\n"
         "\t0 0 0\n\t8 0 0\n\t8 0 4\n\t0 0 4\nPOLYGONS 1\n\t0 4 3 2 1 0\n"},
        // Fitted to 1 (scale 2) the plate is 1 by 0.5: its corners fall on
        // 0 0 0 and 1 0 0. Fits of 1.5 leave the short side at 0.75; 2 makes it 1.
        {"the plate fitted to 1: refused", nodes(kPlate), "--fit 1", 1,
         "zymexport: --fit 1: the largest extent 0.5 scaled by 2\n"
         "zymexport: warning: object \"Plate\": 4 points that differ in the scene fall on 2 model points and "
         "1 polygon of 1 loses its area to the cut toward whole model units; try --fit 2\n" +
             std::string(kRefusal) + "try --fit 2\n",
         ""},
        {"nothing to fit", nodes(R"({"name": "connector", "kind": "helper"})"), "--fit 8", 1,
         "zymexport: --fit: scene.json has no mesh points that span an extent to fit\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testutil::writeFile(dir.file("scene.json"), c.scene);
        testutil::writeFile(dir.file("out.zym"), "the user's old model\n");
        RunResult r = zymexport(c.options + " scene.json out.zym");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, asWritten(c.err));
        if (c.model.empty()) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(testutil::readFile(dir.file("out.zym")), "the user's old model\n");
        } else {
            EXPECT_EQ(r.out, asWritten("zymexport: wrote out.zym\n"));
            EXPECT_EQ(testutil::readFile(dir.file("out.zym")), asWritten(c.model));
        }
    }
}

TEST(Zymexport, ScaleAndFitAreUsageErrorsTogetherOrTwice)
{
    RunResult help = testutil::run(kZymexport + " --help");
    struct Case {
        const char *args, *message;
    } cases[] = {
        {"--fit 4 --scale 2 scene.json out.zym", "zymexport: --fit and --scale cannot be given together\n"},
        {"--scale 2 --fit 4 scene.json out.zym", "zymexport: --scale and --fit cannot be given together\n"},
        {"--fit 4 --fit 4 scene.json out.zym", "zymexport: --fit given twice\n"},
        {"--fit 0 scene.json out.zym", "zymexport: --fit needs a number above 0 (is \"0\")\n"},
        {"--fit inf scene.json out.zym", "zymexport: --fit needs a number above 0 (is \"inf\")\n"},
        {"--fit", "zymexport: --fit needs a number above 0 (is \"\")\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        RunResult r = testutil::run(kZymexport + " " + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, asWritten(c.message) + usageClose(importsSceneFiles()));
    }
}

// ---------------------------------------------------------------- signals

// Every name in a folder and its subfolder "sub", with the start of each
// file's contents (links shown as "-> target").
std::vector<std::string> listing(const std::string &dir)
{
    std::vector<std::string> names;
    for (const std::string &sub : {std::string(), std::string("sub/")}) {
        DIR *d = opendir((dir + "/" + sub).c_str());
        if (!d) continue;
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == ".." || (sub.empty() && name == "sub")) continue;
            std::string path = dir + "/" + sub + name;
            char link[4096];
            ssize_t n = readlink(path.c_str(), link, sizeof link);
            names.push_back(sub + name + ": " +
                            (n >= 0 ? "-> " + std::string(link, (size_t)n) : testutil::readFile(path).substr(0, 40)));
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An animated scene whose export runs long enough to be caught while it
// writes: eight moving meshes over 100000 frames (the largest range a scene
// may have), a line each per frame.
std::string slowScene()
{
    std::string list;
    for (int i = 0; i < 8; i++) {
        if (i) list += ", ";
        list += R"({"name": "n)" + std::to_string(i) + R"(", "kind": "mesh", "userProps": "ANIM_TYPE = ANIM_TRANSFORM",
          "transform": [{"tick": 0}, {"tick": 99999, "position": [100, 0, 0], "rotation": [0, 0, 90], "scale": [2, 2, 2]}],
          "mesh": {"verts": [[0, 0, 0], [10, 0, 0], [0, 10, 0]], "faces": [[0, 1, 2]]}})";
    }
    return R"({"time": {"start": 0, "end": 99999, "ticksPerFrame": 1}, "nodes": [)" + list + "]}";
}

// A signal ends an export while the plug-in writes the animation file: the
// run ends with 128 + the signal's number, and the folder holds exactly what
// it held before (the old model and animation file, other programs' files
// under the temporaries' names, links), no temporary of this export.
// Deterministic: once the temporary shows, the program is stopped, the
// temporary checked to be still there, and only then signalled and resumed.
TEST_F(Export, SignalDuringTheExportLeavesNoTemporary)
{
    if (testutil::windowsTarget()) GTEST_SKIP() << "signals are sent to Linux programs only";
    struct Case {
        int signal;
        std::vector<std::string> taken; // names another program holds
        bool links;                     // out.zym and out.ani are links into sub/
        std::string watched;            // the export's temporary of the animation file
    } cases[] = {
        {SIGINT, {}, false, "out.ani.tmp"},
        {SIGTERM, {"out.ani.tmp"}, false, "out.ani.tmp1"},
        {SIGHUP, {"out.zym.tmp", "out.ani.tmp", "out.ani.tmp1"}, false, "out.ani.tmp2"},
        {SIGTERM, {}, true, "sub/real.ani.tmp"},
    };
    testutil::writeFile(dir.file("slow.json"), slowScene());
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << c.signal << " watching " << c.watched);
        ASSERT_EQ(testutil::run("rm -rf out.* sub && mkdir sub", dir.path).status, 0);
        std::string model = c.links ? "sub/real.zym" : "out.zym", anim = c.links ? "sub/real.ani" : "out.ani";
        testutil::writeFile(dir.file(model), "the user's old model\n");
        testutil::writeFile(dir.file(anim), "the user's old animation\n");
        if (c.links) {
            ASSERT_EQ(symlink("sub/real.zym", dir.file("out.zym").c_str()), 0);
            ASSERT_EQ(symlink("sub/real.ani", dir.file("out.ani").c_str()), 0);
        }
        for (const std::string &name : c.taken) testutil::writeFile(dir.file(name), "another program's " + name);
        std::vector<std::string> before = listing(dir.path);

        testutil::TempDir logs;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            int out = open(logs.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(logs.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(dir.path.c_str()) != 0) _exit(126);
            execl(kZymexportPath.c_str(), kZymexportPath.c_str(), "slow.json", "out.zym", (char *)nullptr);
            _exit(127);
        }
        int status = 0;
        bool caught = false, ended = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!caught && !ended && std::chrono::steady_clock::now() < deadline) {
            if (testutil::fileExists(dir.file(c.watched))) {
                kill(pid, SIGSTOP);
                ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
                if (WIFSTOPPED(status) && testutil::fileExists(dir.file(c.watched))) caught = true;
                else if (WIFSTOPPED(status)) kill(pid, SIGCONT);
                else ended = true;
            } else if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (!caught) {
            if (!ended) kill(pid, SIGKILL);
            if (!ended) waitpid(pid, &status, 0);
            FAIL() << "the export was not caught while writing (ended: " << ended << ")\n"
                   << testutil::readFile(logs.file("err"));
        }
        kill(pid, c.signal);
        kill(pid, SIGCONT);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
        EXPECT_EQ(testutil::readFile(logs.file("out")), "");
        EXPECT_EQ(listing(dir.path), before);
    }
}

TEST_F(Export, OutputThatCannotBeWritten)
{
    testutil::writeFile(dir.file("square.json"), kSquare);
    RunResult r = zymexport("square.json nofolder/square.zym");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(asWritten("ZYMEXP: Can't create output file\n"), 0), 0u) << r.err;
    // The next line names the file and the system's reason.
    EXPECT_NE(r.err.find("nofolder/square.zym: "), std::string::npos) << r.err;

    r = zymexport("square.json square.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("offers no scene exporter for \"txt\" files; it exports .zym files, so name the "
                         "model file NAME.zym"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.rfind("zymexport: square.txt: ", 0), 0u) << r.err;
    EXPECT_FALSE(testutil::fileExists(dir.file("square.txt")));
}

} // namespace
