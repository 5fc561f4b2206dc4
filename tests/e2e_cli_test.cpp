// Cleaver's command line beyond its option letters of old: --help and
// --version, writing elsewhere (-oDIR), quiet runs (-q), messages that say
// what went wrong, and a name without wildcards naming one file.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "testutil.h"

using namespace testutil;
using namespace e2e;

namespace {

TEST_F(Cleaver, HelpAndVersionAnswerBeforeAnyFile) {
    put("t.zym", kOld);
    struct Case {
        const char *args, *pattern;
    } cases[] = {
        {"--help", "Usage: Cleaver input_imd \\[-dnewtexturepcx\\] \\[-psx \\| -nobsp\\] \\[-v\\] \\[-w\\]\n"
                   "input_imd can use wild cards\n"
                   "\nCleaver V4\\.3 - [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9:]{8}\n[^\n]+\n"
                   "\n[\\s\\S]*  -oDIR [\\s\\S]*  -q [\\s\\S]*  --version [\\s\\S]*"},
        {"'*.zym' -n --help", "Usage: Cleaver [\\s\\S]*"},
        {"--version", "cleaver 4\\.3\\.0 \\(built [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9:]{8}\\)\n"},
        {"t.zym -v --version", "cleaver 4\\.3\\.0 [^\n]*\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        RunResult r = cleaver(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(std::regex_match(r.out, std::regex(asWritten(c.pattern)))) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(listing(dir.path), (Names{"t.zym"}));
        EXPECT_EQ(get("t.zym"), kOld);
    }
}

TEST_F(Cleaver, OutputFolderLeavesTheSourcesAndRerunsAlike) {
    ASSERT_EQ(run("mkdir src out", dir.path).status, 0);
    put("src/a.zym", kOld);
    put("src/b.zym", kOld);
    const std::string lines = "Loading IMD File - src/a.zym\nSaving IMD - out/a.zym\n"
                              "Loading IMD File - src/b.zym\nSaving IMD - out/b.zym\n"
                              "2 files processed\n";
    for (int turn = 1; turn <= 2; turn++) {
        SCOPED_TRACE(turn);
        RunResult r = cleaver("'src/*.zym' -n -oout");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, asWritten(lines));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(listing(dir.file("src")), (Names{"a.zym", "b.zym"}));
        EXPECT_EQ(get("src/a.zym"), kOld);
        EXPECT_EQ(listing(dir.file("out")), (Names{"a.zym", "b.zym"}));
        EXPECT_EQ(get("out/a.zym"), asWritten(kNew));
        EXPECT_EQ(get("out/b.zym"), asWritten(kNew));
    }
}

TEST_F(Cleaver, OutputFolderThatCannotTakeTheModels) {
    put("a.zym", kOld);
    // A folder that is not there ends the run before any file.
    RunResult r = cleaver("a.zym -omissing");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, asWritten("cleaver: -omissing: not an existing folder to write the models to\n"));

    // The source's own folder would overwrite the source: that file fails.
    r = cleaver("a.zym -n -o.");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, asWritten("Loading IMD File - a.zym\nSaving IMD - ./a.zym\n"
                               "Unable to save IMD - ./a.zym\n"
                               "1 files processed\n1 files were unsuccessfully processed\n"));
    const std::string why = "it is the source model itself; an output folder must be another folder";
    EXPECT_EQ(r.err, asWritten("./a.zym: " + why + "\nFiles that failed:\na.zym: " + why + "\n"));
    EXPECT_EQ(get("a.zym"), kOld);
    EXPECT_EQ(listing(dir.path), (Names{"a.zym"}));
}

TEST_F(Cleaver, QuietRunShowsOnlyFailuresAndCounts) {
    put("a.zym", kOld);
    put("b.zym", "junk\n");
    put("c.zym", kOld);
    RunResult r = cleaver("'*.zym' -v -q -w");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, asWritten("Loading IMD File - b.zym\nIMD Load failed...\n"
                               "3 files processed\n1 files were unsuccessfully processed\n"));
    EXPECT_EQ(r.err, asWritten("b.zym: (IMDLoad) file corrupt -A\n"
                               "Files that failed:\nb.zym: (IMDLoad) file corrupt -A\n"));
    EXPECT_TRUE(has("a.zym.bak"));
    EXPECT_TRUE(has("c.zym.bak"));
}

TEST_F(Cleaver, MessagesSayWhatWentWrong) {
    put("a.zym", kOld);
    put("b.zym", kOld);
    // The shell expanded an unquoted pattern into file names.
    RunResult r = cleaver("a.zym b.zym");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out.rfind(asWritten("Bad usage\nUsage: Cleaver"), 0), 0u) << r.out;
    EXPECT_EQ(r.err, asWritten("cleaver: \"b.zym\" is a file, not an option: the shell expanded the "
                               "pattern. Quote the pattern so that the shell does not expand it, "
                               "e.g. cleaver '*.zym' -n\n"));
    // A word that is no file gets the usage alone.
    r = cleaver("a.zym psx");
    EXPECT_EQ(r.err, "");

    r = cleaver("'nothing*.zym'");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, asWritten("cleaver: no file matches nothing*.zym\n"));

    // A reason that goes to standard output alone is named in the list too.
    std::string model = "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 256\n"
                        "\t0 0 -30\n\t0 10 -30\n\t0 0 10\n\t-5 0 -20\n\t5 0 -20\n\t0 10 -20\n";
    for (int i = 6; i < 256; i++) model += "\t" + std::to_string(1000 + i) + " 1000 1000\n";
    model += "POLYGONS 2\n\t       0 3 3 4 5\n\t       0 3 0 1 2\n";
    put("full.zym", model);
    r = cleaver("full.zym");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, asWritten("Loading IMD File - full.zym\nGenerating BSP\n"
                               "BuildModelBsp: needs more than 256 vertices - BSP not built\n"
                               "BSP build failed - full.zym left unchanged\n"
                               "1 files processed\n1 files were unsuccessfully processed\n"));
    // The plane x = 0 of triangle 0 1 2 cuts triangle 3 4 5 once, at (0,0,-20):
    // one vertex past the model's 256 points.
    EXPECT_EQ(r.err, asWritten("full.zym: the BSP build needs 257 vertices, more than its 256: the polygons it "
                               "cuts add 1 to the model's 256 points; use fewer sides on round parts or fewer "
                               "points\n"
                               "Files that failed:\n"
                               "full.zym: BuildModelBsp: needs more than 256 vertices - BSP not built\n"));
    EXPECT_EQ(get("full.zym"), model);
}

TEST_F(Cleaver, NameWithoutWildcardsNamesOneFile) {
    if (windowsTarget()) GTEST_SKIP() << "two names that differ in letter case only cannot both exist there";
    put("cube.zym", kOld);
    put("Cube.zym", kOld);
    RunResult r = cleaver("cube.zym -n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, asWritten(processed("cube.zym", false) + "1 files processed\n"));
    EXPECT_EQ(get("cube.zym"), kNew);
    EXPECT_EQ(get("Cube.zym"), kOld);
    // A name that exists in another letter case only is still found.
    r = cleaver("CUBE.ZYM -n");
    EXPECT_EQ(r.out, asWritten(processed("Cube.zym", false) + processed("cube.zym", false) +
                               "2 files processed\n"));
}

} // namespace
