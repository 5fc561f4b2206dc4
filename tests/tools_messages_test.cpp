// What every program says when it is given a file it cannot use, and when
// its command line is wrong: the file as written and the reason in one line
// (never the framework's report box), and a usage error as its line, the
// usage and the way to the help. Run on either build (scripts/test-windows.sh
// runs the Windows programs through CLEAVER_RUNNER).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::asWritten;
using testutil::RunResult;

std::string command(const char *variable, const char *built)
{
    return testutil::programCommand(testutil::programPath(variable, built));
}

const std::string kCleaver = command("CLEAVER_BIN", CLEAVER_BIN), kZymview = command("ZYMVIEW_BIN", ZYMVIEW_BIN),
                  kZympage = command("ZYMPAGE_BIN", ZYMPAGE_BIN),
                  kZymconvert = command("ZYMCONVERT_BIN", ZYMCONVERT_BIN),
                  kZymexport = command("ZYMEXPORT_BIN", ZYMEXPORT_BIN);

// The first bytes of a PNG image: its signature and the start of its header.
const std::string kPngStart("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const char kText[] = "hello, world\n";
const char kModel[] = "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t90 0 0\n\t0 90 0\n"
                      "POLYGONS 1\n\t0 3 0 1 2\n";

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

class Messages : public ::testing::Test {
protected:
    testutil::TempDir dir;
    void SetUp() override
    {
        // A folder, an empty file, a PNG image, a text file and a model under
        // the names each program is given.
        for (const char *folder : {"sub.zym", "sub.png", "scenes"})
            ASSERT_EQ(testutil::run(std::string("mkdir ") + folder, dir.path).status, 0);
        for (const char *name : {"empty.zym", "empty.png", "empty.json"}) testutil::writeFile(dir.file(name), "");
        for (const char *name : {"picture.zym", "picture.json"}) testutil::writeFile(dir.file(name), kPngStart);
        for (const char *name : {"notes.zym", "notes.png", "notes.json"}) testutil::writeFile(dir.file(name), kText);
        testutil::writeFile(dir.file("model.png"), kModel);
    }
};

// Each program given each kind of file it cannot use, with every line of its
// standard error. Cleaver keeps its lines on standard output and gives the
// reason on standard error, also in its list of failed files.
TEST_F(Messages, AFileThatCannotBeUsedIsNamedWithItsReason)
{
    const std::string cleaverFailed = "IMD Load failed...\n1 files processed\n1 files were unsuccessfully processed\n";
    struct Case {
        const std::string &program;
        std::string args;
        int status;
        std::string out; // the start of standard output
        std::string err; // all of standard error
        const char *made; // the file the run would have written
    } cases[] = {
        {kZymview, "none.zym -o out.png", 1, "", "zymview: none.zym: No such file or directory\n", "out.png"},
        {kZymview, "sub.zym -o out.png", 1, "", "zymview: sub.zym: is a folder\n", "out.png"},
        {kZymview, "empty.zym -o out.png", 1, "", "zymview: empty.zym: empty file, not a model\n", "out.png"},
        {kZymview, "picture.zym -o out.png", 1, "",
         "zymview: picture.zym: not a model file: it starts with \"\\x89PNG\"\n", "out.png"},
        {kZymview, "notes.zym -o out.png", 1, "", "zymview: notes.zym: not a model file: it starts with \"hell\"\n",
         "out.png"},

        {kZymconvert, "none.zym out.gltf", 1, "", "zymconvert: none.zym: No such file or directory\n", "out.gltf"},
        {kZymconvert, "sub.zym out.gltf", 1, "", "zymconvert: sub.zym: is a folder\n", "out.gltf"},
        {kZymconvert, "empty.zym out.gltf", 1, "", "zymconvert: empty.zym: empty file, not a model\n", "out.gltf"},
        {kZymconvert, "picture.zym out.gltf", 1, "",
         "zymconvert: picture.zym: not a model file: it starts with \"\\x89PNG\"\n", "out.gltf"},
        {kZymconvert, "notes.zym out.gltf", 1, "",
         "zymconvert: notes.zym: not a model file: it starts with \"hell\"\n", "out.gltf"},

        // zympage reads images by their bytes, so a PNG under any name is an
        // image: a model named .png stands for the file of another kind.
        {kZympage, "none.png page.pcx", 1, "", "zympage: none.png: No such file or directory\n", "page.pcx"},
        {kZympage, "sub.png page.pcx", 1, "", "zympage: sub.png: is a folder\n", "page.pcx"},
        {kZympage, "empty.png page.pcx", 1, "", "zympage: empty.png: empty file, not an image\n", "page.pcx"},
        {kZympage, "model.png page.pcx", 1, "",
         "zympage: model.png: not an image that can be read (BMP, PNG, TGA or JPEG): it starts with \"ZYM \"\n",
         "page.pcx"},
        {kZympage, "notes.png page.pcx", 1, "",
         "zympage: notes.png: not an image that can be read (BMP, PNG, TGA or JPEG): it starts with \"hell\"\n",
         "page.pcx"},

        {kZymexport, "none.json out.zym", 1, "", "zymexport: none.json: No such file or directory\n", "out.zym"},
        {kZymexport, "none.obj out.zym", 1, "", "zymexport: none.obj: No such file or directory\n", "out.zym"},
        {kZymexport, "scenes out.zym", 1, "", "zymexport: scenes: is a folder\n", "out.zym"},
        {kZymexport, "empty.json out.zym", 1, "", "zymexport: empty.json: empty file, not a scene\n", "out.zym"},
        {kZymexport, "picture.json out.zym", 1, "",
         "zymexport: picture.json: not a scene description (a JSON object): it starts with \"\\x89PNG\"\n",
         "out.zym"},
        {kZymexport, "notes.json out.zym", 1, "",
         "zymexport: notes.json: not a scene description (a JSON object): it starts with \"hell\"\n", "out.zym"},

        {kCleaver, "none.zym -n", 255, "No matching files\nUsage: Cleaver ",
         "cleaver: none.zym: No such file or directory\n", "none.zym.bak"},
        {kCleaver, "sub.zym -n", 1, "Loading IMD File - sub.zym\n" + cleaverFailed,
         "sub.zym: is a folder\nFiles that failed:\nsub.zym: is a folder\n", "sub.zym.bak"},
        {kCleaver, "empty.zym -n", 1, "Loading IMD File - empty.zym\n" + cleaverFailed,
         "empty.zym: empty file, not a model\nFiles that failed:\nempty.zym: empty file, not a model\n",
         "empty.zym.bak"},
        {kCleaver, "picture.zym -n", 1, "Loading IMD File - picture.zym\n" + cleaverFailed,
         "picture.zym: not a model file: it starts with \"\\x89PNG\"\nFiles that failed:\n"
         "picture.zym: not a model file: it starts with \"\\x89PNG\"\n",
         "picture.zym.bak"},
        {kCleaver, "notes.zym -n", 1, "Loading IMD File - notes.zym\n" + cleaverFailed,
         "notes.zym: not a model file: it starts with \"hell\"\nFiles that failed:\n"
         "notes.zym: not a model file: it starts with \"hell\"\n",
         "notes.zym.bak"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program + " " + c.args);
        RunResult r = testutil::run(c.program + " " + c.args, dir.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out.substr(0, asWritten(c.out).size()), asWritten(c.out)) << r.out;
        EXPECT_EQ(r.err, asWritten(c.err));
        EXPECT_FALSE(testutil::fileExists(dir.file(c.made)));
    }
    // The files are as they were.
    EXPECT_EQ(testutil::readFile(dir.file("notes.zym")), kText);
    EXPECT_EQ(testutil::readFile(dir.file("picture.zym")), kPngStart);
}

// A usage error of each program: an option it does not have, an argument
// left out and a value it refuses. The error in one line, the usage in one,
// the way to the help, status 2; Cleaver keeps its usage text on standard
// output and its status 255, and gives the error and the way to the help on
// standard error.
TEST_F(Messages, AUsageErrorIsItsLineTheUsageAndTheWayToTheHelp)
{
    testutil::writeFile(dir.file("m.zym"), kModel);
    const std::string viewUsage = "Usage: zymview MODEL [-o OUT.png] [--size N] [--level K] "
                                  "[--view front|side|top|iso] [--bsp] [--cull] [--texture PAGE.pcx]",
                      pageUsage = "Usage: zympage IMAGE... PAGE.pcx [--bmp PAGE.bmp]",
                      convertUsage = "Usage: zymconvert MODEL OUT.gltf|OUT.glb [--bsp]";
    struct Case {
        const std::string &program;
        const char *args, *error;
        std::string usage; // empty: zymexport's, which names what its build offers
    } cases[] = {
        {kZymview, "m.zym --bogus", "zymview: The following argument was not expected: --bogus", viewUsage},
        {kZymview, "--size 32", "zymview: MODEL is required", viewUsage},
        {kZymview, "m.zym -o m.jpg", "zymview: -o m.jpg: the picture must be named NAME.png", viewUsage},
        {kZympage, "--bogus notes.png page.pcx", "zympage: The following argument was not expected: --bogus",
         pageUsage},
        {kZympage, "notes.png", "zympage: no PAGE.pcx given", pageUsage},
        {kZympage, "notes.png page.png", "zympage: the page page.png must be named NAME.pcx", pageUsage},
        {kZymconvert, "m.zym m.gltf --bogus", "zymconvert: The following argument was not expected: --bogus",
         convertUsage},
        {kZymconvert, "m.zym", "zymconvert: OUT is required", convertUsage},
        {kZymconvert, "m.zym m.obj", "zymconvert: m.obj: writes glTF files only, so name OUT NAME.gltf or NAME.glb",
         convertUsage},
        {kZymexport, "--bogus notes.json m.zym", "zymexport: The following argument was not expected: --bogus", ""},
        {kZymexport, "notes.json", "zymexport: no OUT.zym given", ""},
        {kZymexport, "--scale x notes.json m.zym", "zymexport: --scale needs a number above 0 (is \"x\")", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program + " " + c.args);
        RunResult r = testutil::run(c.program + " " + c.args, dir.path);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        std::vector<std::string> err = lines(r.err);
        ASSERT_EQ(err.size(), 3u) << r.err;
        EXPECT_EQ(err[0], c.error);
        if (!c.usage.empty()) {
            EXPECT_EQ(err[1], c.usage);
        } else {
            EXPECT_EQ(err[1].rfind("Usage: zymexport [--scale F | --fit N] ", 0), 0u) << err[1];
            EXPECT_EQ(err[1].substr(err[1].size() - 14), " SCENE OUT.zym") << err[1];
        }
        std::string name = c.error;
        name.erase(name.find(':'));
        EXPECT_EQ(err[2], "Try '" + name + " --help' for more information.");
        EXPECT_EQ(testutil::readFile(dir.file("notes.json")), kText);
        EXPECT_FALSE(testutil::fileExists(dir.file("m.png")));
        EXPECT_FALSE(testutil::fileExists(dir.file("m.gltf")));
    }

    const std::string usage = "Usage: Cleaver input_imd [-dnewtexturepcx] [-psx | -nobsp] [-v] [-w]\n";
    const std::string tryHelp = "Try 'cleaver --help' for more information.\n";
    struct CleaverCase {
        const char *args;
        std::string out, err; // out: its start
    } cleaverCases[] = {
        {"'*.zym' -z", "Bad option\n" + usage, "cleaver: -z: unknown option\n" + tryHelp},
        {"", "No matching files\n" + usage, "cleaver: no pattern given\n" + tryHelp},
        {"'*.zym' -o nowhere", "", "cleaver: -o nowhere: not an existing folder to write the models to\n" + tryHelp},
    };
    for (const CleaverCase &c : cleaverCases) {
        SCOPED_TRACE(std::string("cleaver ") + c.args);
        RunResult r = testutil::run(kCleaver + " " + c.args, dir.path);
        EXPECT_EQ(r.status, 255);
        if (c.out.empty()) EXPECT_EQ(r.out, "");
        else EXPECT_EQ(r.out.substr(0, asWritten(c.out).size()), asWritten(c.out)) << r.out;
        EXPECT_EQ(r.err, asWritten(c.err));
        EXPECT_FALSE(testutil::fileExists(dir.file("m.zym.bak")));
    }
}

} // namespace
