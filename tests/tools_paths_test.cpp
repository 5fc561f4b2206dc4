// Every program takes a path that starts with / as a path, wherever it
// stands on the command line, never as an option: CLI11 reads /x as an option
// on Windows unless told not to, and Cleaver has a parser of its own. Under
// wine such a path names a file on the drive the program runs from, Z:, which
// is this system's root, so the scratch folder's own path works for both
// builds (scripts/test-windows.sh runs this on the Windows programs).
#include <gtest/gtest.h>

#include <string>

#include "scenefiles.h"
#include "testutil.h"

namespace {

using testutil::RunResult;

std::string command(const char *variable, const char *built)
{
    return testutil::programCommand(testutil::programPath(variable, built));
}

// A triangle, untextured.
const char kTriangle[] = "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t90 0 0\n\t0 90 0\n"
                         "POLYGONS 1\n\t0 3 0 1 2\n";

// A square of two triangles with a bitmap, for --pages.
const char kSquare[] = R"({
  "materials": [{ "name": "Wall", "kind": "standard",
                  "map": { "kind": "bitmap", "name": "wall.bmp", "file": "wall.bmp" } }],
  "nodes": [
    { "name": "Square", "kind": "mesh", "material": 0,
      "mesh": { "verts": [[0, 0, 0], [64, 0, 0], [64, 0, 64], [0, 0, 64]],
                "faces": [{ "v": [0, 1, 2], "edges": [1, 1, 0] }, { "v": [2, 3, 0], "edges": [1, 1, 0] }],
                "tverts": [[0, 0], [1, 0], [1, 1], [0, 1]],
                "tvfaces": [[0, 1, 2], [2, 3, 0]] } }]})";

TEST(Paths, AnAbsolutePathIsAPathToEveryProgram)
{
    testutil::TempDir dir;
    ASSERT_EQ(dir.path[0], '/');
    for (const char *name : {"a.zym", "b.zym", "c.zym", "m.zym"}) testutil::writeFile(dir.file(name), kTriangle);
    testutil::writeFile(dir.file("wall.bmp"), testutil::bmpFile(16, 16));
    testutil::writeFile(dir.file("square.json"), kSquare);
    ASSERT_EQ(system(("mkdir '" + dir.file("out") + "'").c_str()), 0);

    const std::string cleaver = command("CLEAVER_BIN", CLEAVER_BIN), zymview = command("ZYMVIEW_BIN", ZYMVIEW_BIN),
                      zympage = command("ZYMPAGE_BIN", ZYMPAGE_BIN),
                      zymconvert = command("ZYMCONVERT_BIN", ZYMCONVERT_BIN),
                      zymexport = command("ZYMEXPORT_BIN", ZYMEXPORT_BIN);
    // "@" stands for the scratch folder's absolute path.
    struct Case {
        const std::string &program;
        const char *args;
        int status;
        const char *made;   // a file the run writes, or none
        const char *reason; // on standard error, or none
    } cases[] = {
        {cleaver, "@/a.zym -n", 0, "a.zym.bak", nullptr},
        {cleaver, "@/b.zym -n -o @/out", 0, "out/b.zym", nullptr},
        {cleaver, "@/none.zym", 255, nullptr, "cleaver: @/none.zym: No such file or directory"},
        {zymview, "@/m.zym -o @/m.png", 0, "m.png", nullptr},
        {zymview, "-o @/first.png @/m.zym", 0, "first.png", nullptr},
        {zymview, "@/none.zym -o @/none.png", 1, nullptr, "none.zym: No such file or directory"},
        {zympage, "@/wall.bmp @/page.pcx", 0, "page.pcx", nullptr},
        {zympage, "@/wall.bmp @/bmp.pcx --bmp @/bmp.bmp", 0, "bmp.bmp", nullptr},
        {zympage, "@/none.bmp @/none.pcx", 1, nullptr, "none.bmp: No such file or directory"},
        {zymconvert, "@/c.zym @/c.gltf", 0, "c.gltf", nullptr},
        {zymconvert, "@/none.zym @/none.gltf", 1, nullptr, "none.zym: No such file or directory"},
        {zymexport, "@/square.json @/square.zym", 0, "square.zym", nullptr},
        {zymexport, "--pages @/square.json @/paged.zym", 0, "paged.pcx", nullptr},
        {zymexport, "@/none.json @/none.zym", 1, nullptr, "zymexport: @/none.json: No such file or directory"},
    };
    auto expand = [&](std::string text) {
        for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir.path);
        return text;
    };
    for (const Case &c : cases) {
        std::string args = expand(c.args);
        SCOPED_TRACE(c.program + " " + args);
        RunResult r = testutil::run(c.program + " " + args, testutil::TempDir().path);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.err.find("not expected"), std::string::npos) << r.err;
        if (c.made) {
            EXPECT_TRUE(testutil::fileExists(dir.file(c.made))) << c.made;
        }
        if (c.reason) {
            EXPECT_NE(r.err.find(expand(c.reason)), std::string::npos) << r.err;
        }
    }
}

} // namespace
