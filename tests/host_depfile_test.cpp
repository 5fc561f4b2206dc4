// zymexport --depfile: the make rule of an export, its words escaped as make
// reads them, and end to end on small scenes: a scene description with two
// bitmaps, an OBJ with its MTL and a texture, --pages, an animated scene, a
// glTF file with its buffer, a failed export (nothing written, an old rule
// left as it was) and paths with a space, "$" and "#". Every expected rule
// is worked out by hand from the scene's files.
#include <dirent.h>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostdeps.h"
#include "scenefiles.h"
#include "testutil.h"

namespace {

using testutil::RunResult;

const std::string kZymexport =
    testutil::programCommand(testutil::programPath("ZYMEXPORT_BIN", ZYMEXPORT_BIN));
const std::string kKestrel = testutil::programPath("KESTREL_DLE", std::string(BIN_DIR) + "/Kestrel.dle");

// The plug-in as zymexport names it: a Windows program under wine sees the
// root of this system as drive Z: and joins its folder with a backslash.
std::string shownPlugin()
{
    if (!testutil::windowsTarget()) return kKestrel;
    std::string shown = "Z:" + kKestrel;
    for (char &c : shown)
        if (c == '/') c = '\\';
    return shown;
}

TEST(DepfileWord, EscapedAsMakeReadsIt)
{
    struct Case {
        const char *path, *word;
    } cases[] = {
        {"tank.zym", "tank.zym"},
        {"my scenes/a b.png", "my\\ scenes/a\\ b.png"},
        {"tab\there", "tab\\\there"},
        {"cost$1.bmp", "cost$$1.bmp"},
        {"$$", "$$$$"},
        {"#1.json", "\\#1.json"},
        {"a#b#", "a\\#b\\#"},
        // A backslash before a space stands for itself: doubled, then the
        // space escaped.
        {"a\\ b", "a\\\\\\ b"},
        {"a\\\\ b", "a\\\\\\\\\\ b"},
        // Other backslashes stay as they are.
        {"C:\\maps\\wall.bmp", "C:\\maps\\wall.bmp"},
        {"odd\\", "odd\\"},
    };
    for (const Case &c : cases) {
        std::string word;
        EXPECT_TRUE(hostDepfileWord(c.path, word)) << c.path;
        EXPECT_EQ(word, c.word) << c.path;
    }
    for (const char *path : {"line\nend", "carriage\rreturn", ""}) {
        std::string word;
        EXPECT_FALSE(hostDepfileWord(path, word)) << path;
    }
}

TEST(DepfileRule, TargetsThenOnePrerequisiteALineThenTheirEmptyRules)
{
    std::string text, error;
    ASSERT_TRUE(hostDepfileRule({"out/a.zym", "out/a.ani"}, {"a.json", "my maps/w.bmp", "/p/Kestrel.dle"}, text,
                                error));
    EXPECT_EQ(text, "out/a.zym out/a.ani: \\\n"
                    "  a.json \\\n"
                    "  my\\ maps/w.bmp \\\n"
                    "  /p/Kestrel.dle\n"
                    "\n"
                    "my\\ maps/w.bmp:\n"
                    "\n"
                    "/p/Kestrel.dle:\n");
    // The first prerequisite, the scene, gets no empty rule.
    ASSERT_TRUE(hostDepfileRule({"a.zym"}, {"a.json"}, text, error));
    EXPECT_EQ(text, "a.zym: \\\n  a.json\n");
    ASSERT_TRUE(hostDepfileRule({"a.zym"}, {}, text, error));
    EXPECT_EQ(text, "a.zym:\n");
    EXPECT_FALSE(hostDepfileRule({"a.zym"}, {"bad\nname.bmp"}, text, error));
    EXPECT_NE(error.find("bad\nname.bmp"), std::string::npos) << error;
    EXPECT_FALSE(hostDepfileRule({"bad\n.zym"}, {"a.json"}, text, error));
}

// A square of two triangles, upright in x and z, at x0 with the material.
std::string square(const char *name, int x0, int material)
{
    std::string a = std::to_string(x0), b = std::to_string(x0 + 64);
    return std::string("{ \"name\": \"") + name + "\", \"kind\": \"mesh\", \"material\": " +
           std::to_string(material) + ", \"mesh\": { \"verts\": [[" + a + ", 0, 0], [" + b + ", 0, 0], [" + b +
           ", 0, 64], [" + a + ", 0, 64]], \"faces\": [{ \"v\": [0, 1, 2], \"edges\": [1, 1, 0] }, "
           "{ \"v\": [2, 3, 0], \"edges\": [1, 1, 0] }], \"tverts\": [[0, 0], [1, 0], [1, 1], [0, 1]], "
           "\"tvfaces\": [[0, 1, 2], [2, 3, 0]] } }";
}

// Two squares, Wall showing wallFile and Floor floorFile (as the
// description names them, relative to its folder).
std::string twoBitmaps(const std::string &wallFile, const std::string &floorFile)
{
    return "{ \"materials\": [{ \"name\": \"Wall\", \"kind\": \"standard\", \"map\": { \"kind\": \"bitmap\", "
           "\"name\": \"C:\\\\maps\\\\wall.bmp\", \"file\": \"" + wallFile + "\" } }, "
           "{ \"name\": \"Floor\", \"kind\": \"standard\", \"map\": { \"kind\": \"bitmap\", "
           "\"name\": \"C:\\\\maps\\\\floor.bmp\", \"file\": \"" + floorFile + "\" } }], \"nodes\": [" +
           square("Wall", 0, 0) + ", " + square("Floor", 100, 1) + "] }";
}

// The same two squares as an OBJ whose MTL gives Wall and Floor their maps.
const char kTwoObj[] = "mtllib two.mtl\no Two\n"
                       "v 0 0 0\nv 64 0 0\nv 64 64 0\nv 0 64 0\n"
                       "v 100 0 0\nv 164 0 0\nv 164 64 0\nv 100 64 0\n"
                       "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                       "usemtl Wall\nf 1/1 2/2 3/3 4/4\nusemtl Floor\nf 5/1 6/2 7/3 8/4\n";
std::string twoMtl(const std::string &wallMap, const std::string &floorMap)
{
    return "newmtl Wall\nKd 1 1 1\nmap_Kd " + wallMap + "\nnewmtl Floor\nKd 1 1 1\nmap_Kd " + floorMap + "\n";
}

std::set<std::string> filesIn(const std::string &dir)
{
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
    return names;
}

class Depfile : public ::testing::Test {
protected:
    testutil::TempDir dir;
    std::string f(const std::string &name) const { return dir.file(name); }
    void write(const std::string &name, const std::string &text) { testutil::writeFile(f(name), text); }
    void mkdir(const std::string &name) { ASSERT_EQ(system(("mkdir -p '" + f(name) + "'").c_str()), 0); }
    RunResult run(const std::string &args) { return testutil::run(kZymexport + " " + args, dir.path); }
};

// Each scene exported with --depfile in the folder of its files: the rule's
// targets are what was written, its prerequisites the scene, what its import
// read and the plug-in.
TEST_F(Depfile, EachSceneGivesItsRule)
{
    const std::string plugin = shownPlugin();
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files; // name, contents
        const char *args, *depfile;
        std::string rule;
        std::set<std::string> written; // beyond the scene's own files and the rule
    } cases[] = {
        {"a scene description with two bitmaps",
         {{"two.json", twoBitmaps("wall.bmp", "maps/floor.bmp")},
          {"wall.bmp", testutil::bmpFile(64, 64)},
          {"maps/floor.bmp", testutil::bmpFile(32, 32)}},
         "--depfile two.d two.json two.zym", "two.d",
         "two.zym: \\\n  two.json \\\n  wall.bmp \\\n  maps/floor.bmp \\\n  " + plugin + "\n"
         "\nwall.bmp:\n\nmaps/floor.bmp:\n\n" + plugin + ":\n",
         {"two.zym"}},
        {"an OBJ with its MTL and textures",
         {{"two.obj", kTwoObj},
          {"two.mtl", twoMtl("wall.bmp", "floor.bmp")},
          {"wall.bmp", testutil::bmpFile(64, 64)},
          {"floor.bmp", testutil::bmpFile(32, 32)}},
         "--depfile two.d two.obj two.zym", "two.d",
         "two.zym: \\\n  two.obj \\\n  two.mtl \\\n  wall.bmp \\\n  floor.bmp \\\n  " + plugin + "\n"
         "\ntwo.mtl:\n\nwall.bmp:\n\nfloor.bmp:\n\n" + plugin + ":\n",
         {"two.zym"}},
        // The page and its BMP are targets too; the page's images are read,
        // the BMP the exporter measured is the page's own.
        {"--pages on an OBJ",
         {{"two.obj", kTwoObj},
          {"two.mtl", twoMtl("wall.bmp", "maps/floor.bmp")},
          {"wall.bmp", testutil::bmpFile(16, 16)},
          {"maps/floor.bmp", testutil::bmpFile(8, 8)}},
         "--pages --depfile two.d two.obj two.zym", "two.d",
         "two.zym two.pcx two.bmp: \\\n  two.obj \\\n  two.mtl \\\n  wall.bmp \\\n  maps/floor.bmp \\\n  " +
             plugin + "\n\ntwo.mtl:\n\nwall.bmp:\n\nmaps/floor.bmp:\n\n" + plugin + ":\n",
         {"two.zym", "two.pcx", "two.bmp"}},
        {"--pages on a scene description",
         {{"two.json", twoBitmaps("wall.bmp", "maps/floor.bmp")},
          {"wall.bmp", testutil::bmpFile(16, 16)},
          {"maps/floor.bmp", testutil::bmpFile(8, 8)}},
         "--pages --depfile two.d two.json page.zym", "two.d",
         "page.zym page.pcx page.bmp: \\\n  two.json \\\n  wall.bmp \\\n  maps/floor.bmp \\\n  " + plugin +
             "\n\nwall.bmp:\n\nmaps/floor.bmp:\n\n" + plugin + ":\n",
         {"page.zym", "page.pcx", "page.bmp"}},
        // The scenes of the examples: an animated description writes its
        // animation file; a glTF file reads its buffer.
        {"an animated scene description",
         {{"spinner.json", testutil::readFile(std::string(SOURCE_DIR) + "/examples/spinner.json")}},
         "--depfile spin.d spinner.json spin.zym", "spin.d",
         "spin.zym spin.ani: \\\n  spinner.json \\\n  " + plugin + "\n\n" + plugin + ":\n",
         {"spin.zym", "spin.ani"}},
        {"a glTF file and its buffer",
         {{"rotor.gltf", testutil::readFile(std::string(SOURCE_DIR) + "/examples/imported/rotor.gltf")},
          {"rotor.bin", testutil::readFile(std::string(SOURCE_DIR) + "/examples/imported/rotor.bin")}},
         "--depfile rotor.d rotor.gltf rotor.zym", "rotor.d",
         "rotor.zym rotor.ani: \\\n  rotor.gltf \\\n  rotor.bin \\\n  " + plugin + "\n\nrotor.bin:\n\n" + plugin +
             ":\n",
         {"rotor.zym", "rotor.ani"}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir scratch; // each case in a folder of its own
        std::swap(dir.path, scratch.path);
        std::set<std::string> before;
        for (const auto &file : c.files) {
            size_t slash = file.first.find('/');
            if (slash != std::string::npos) mkdir(file.first.substr(0, slash));
            write(file.first, file.second);
            before.insert(file.first.substr(0, slash));
        }
        RunResult r = run(c.args);
        const std::string depfile = c.depfile;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(testutil::readFile(f(depfile)), c.rule);
        std::set<std::string> now = filesIn(dir.path), expected = before;
        expected.insert(depfile);
        expected.insert(c.written.begin(), c.written.end());
        EXPECT_EQ(now, expected) << "only the written files and the rule, no temporary";
        std::swap(dir.path, scratch.path);
    }
}

// From another folder, with a space, "$" and "#" in the names: the rule
// names every file as it was opened, escaped.
TEST_F(Depfile, PathsAreEscapedAsMakeWants)
{
    mkdir("my scenes/maps");
    mkdir("out dir");
    write("my scenes/a#1.json", twoBitmaps("cost$.bmp", "maps/floor plan.bmp"));
    write("my scenes/cost$.bmp", testutil::bmpFile(64, 64));
    write("my scenes/maps/floor plan.bmp", testutil::bmpFile(32, 32));
    RunResult r = run("--depfile 'out dir/m #1.d' 'my scenes/a#1.json' 'out dir/m$.zym'");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string plugin;
    ASSERT_TRUE(hostDepfileWord(shownPlugin(), plugin));
    EXPECT_EQ(testutil::readFile(f("out dir/m #1.d")), "out\\ dir/m$$.zym: \\\n"
                                                      "  my\\ scenes/a\\#1.json \\\n"
                                                      "  my\\ scenes/cost$$.bmp \\\n"
                                                      "  my\\ scenes/maps/floor\\ plan.bmp \\\n"
                                                      "  " + plugin + "\n"
                                                      "\nmy\\ scenes/cost$$.bmp:\n"
                                                      "\nmy\\ scenes/maps/floor\\ plan.bmp:\n"
                                                      "\n" + plugin + ":\n");

    // An OBJ from another folder: its MTL and texture as joined to its folder.
    mkdir("obj scenes");
    write("obj scenes/two.obj", kTwoObj);
    write("obj scenes/two.mtl", twoMtl("wall.bmp", "wall.bmp"));
    write("obj scenes/wall.bmp", testutil::bmpFile(64, 64));
    r = run("--depfile 'out dir/two.d' 'obj scenes/two.obj' 'out dir/two.zym'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testutil::readFile(f("out dir/two.d")), "out\\ dir/two.zym: \\\n"
                                                      "  obj\\ scenes/two.obj \\\n"
                                                      "  obj\\ scenes/two.mtl \\\n"
                                                      "  obj\\ scenes/wall.bmp \\\n"
                                                      "  " + plugin + "\n"
                                                      "\nobj\\ scenes/two.mtl:\n"
                                                      "\nobj\\ scenes/wall.bmp:\n"
                                                      "\n" + plugin + ":\n");
}

// A failed export writes no rule, and leaves an old one as it was; so does
// a usage error.
TEST_F(Depfile, AFailedExportLeavesTheOldRule)
{
    const std::string old = "old.zym: old.json\n";
    struct Case {
        const char *what, *args;
        int status;
    } cases[] = {
        {"a missing texture", "--depfile two.d two.json two.zym", 1},
        {"a missing texture with --pages", "--pages --depfile two.d two.json two.zym", 1},
        {"a missing scene", "--depfile two.d none.json two.zym", 1},
        {"--depfile twice", "--depfile two.d --depfile other.d two.json two.zym", 2},
        {"an empty --depfile", "--depfile '' two.json two.zym", 2},
        {"--depfile without its value", "two.json two.zym --depfile", 2},
    };
    write("two.json", twoBitmaps("wall.bmp", "gone.bmp"));
    write("wall.bmp", testutil::bmpFile(64, 64));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (bool hadOne : {false, true}) {
            if (hadOne) write("two.d", old);
            else std::remove(f("two.d").c_str());
            RunResult r = run(c.args);
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_EQ(testutil::fileExists(f("two.d")), hadOne);
            if (hadOne) {
                EXPECT_EQ(testutil::readFile(f("two.d")), old);
            }
            EXPECT_EQ(filesIn(dir.path), (hadOne ? std::set<std::string>{"two.json", "wall.bmp", "two.d"}
                                                 : std::set<std::string>{"two.json", "wall.bmp"}));
        }
    }
}

} // namespace
