// The host program end to end: zymexport loads Kestrel.dle, exports scene
// description files, and what it writes loads in Cleaver and goes through its
// BSP build. Its exit status tells whether this export wrote the model.
#include <string>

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

TEST(Zymexport, HelpAndUsage)
{
    RunResult help = testutil::run(kZymexport + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(asWritten("Usage: zymexport [--scale F] SCENE OUT.zym\n"), 0), 0u)
        << help.out;
    EXPECT_EQ(help.err, "");
    for (const char *args : {"", " one", " one two three"}) {
        RunResult r = testutil::run(kZymexport + args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, help.out);
    }
}

TEST(Zymexport, SceneThatCannotBeLoaded)
{
    testutil::TempDir dir;
    testutil::writeFile(dir.file("bad.json"), R"({"time": {"ticksPerFrame": 0}})");
    RunResult r = testutil::run(kZymexport + " bad.json out.zym", dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, asWritten("zymexport: bad.json: time.ticksPerFrame: must be more than 0 (is 0)\n"));
    EXPECT_FALSE(testutil::fileExists(dir.file("out.zym")));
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

TEST_F(Export, OutputThatCannotBeWritten)
{
    testutil::writeFile(dir.file("square.json"), kSquare);
    RunResult r = zymexport("square.json nofolder/square.zym");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(asWritten("ZYMEXP: Can't create output file\n"), 0), 0u) << r.err;

    r = zymexport("square.json square.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("offers no scene exporter for \"txt\" files"), std::string::npos) << r.err;
    EXPECT_FALSE(testutil::fileExists(dir.file("square.txt")));
}

} // namespace
