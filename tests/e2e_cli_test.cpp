// Cleaver's command line beyond its option letters of old: --help and
// --version, writing elsewhere (-oDIR), quiet runs (-q), messages that say
// what went wrong, and a name without wildcards naming one file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "testutil.h"

using namespace testutil;
using namespace e2e;

namespace {

const std::string kTryHelp = "Try 'cleaver --help' for more information.\n";

// Both options win over whatever else is on the line, also when they come last. The full match for
// "t.zym -v --version" leaves no room for a line announcing verbose mode.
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
        // With the unchanged text below, this shows that the matching model was neither processed
        // nor backed up.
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
    // The second turn finds its results already in the folder and writes over them. The messages
    // stay the same and no .bak appears, since a backup is made only when the source itself is
    // replaced.
    for (int turn = 1; turn <= 2; turn++) {
        SCOPED_TRACE(turn);
        RunResult r = cleaver("'src/*.zym' -n -oout");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, asWritten(lines));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(listing(dir.file("src")), (Names{"a.zym", "b.zym"}));
        // Because the source keeps 63, each turn writes 62 again. A run in place would go on to
        // 61.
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
    EXPECT_EQ(r.err, asWritten("cleaver: -omissing: not an existing folder to write the models to\n" + kTryHelp));

    // The source's own folder would overwrite the source: the run ends
    // before any file.
    r = cleaver("a.zym -n -o.");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, asWritten("cleaver: -o.: the models' own folder; an output folder must be another "
                               "folder (leave out -o to rewrite the models in place)\n" + kTryHelp));
    EXPECT_EQ(get("a.zym"), kOld);
    EXPECT_EQ(listing(dir.path), (Names{"a.zym"}));
}

// Every spelling of -o's folder, each run on src/a.zym (with -n -v, so that
// the options before it show as handled): the folder after -o or joined to
// it, and the forms refused before any file is touched.
TEST_F(Cleaver, OutputFolderForms) {
    ASSERT_EQ(run("mkdir src out", dir.path).status, 0);
    put("src/a.zym", kOld);
    put("note.txt", "not a folder\n");
    // The models' folder by another path: through the scratch folder's
    // parent, and (where links are this system's) through a link to it.
    const std::string around = "../" + std::filesystem::path(dir.path).filename().string() + "/src";
    const bool links = !windowsTarget();
    if (links) {
        ASSERT_EQ(run("ln -s src alias", dir.path).status, 0);
    }
    const std::string wrote = "Entering Verbose mode\nLoading IMD File - src/a.zym\n";
    const std::string own = ": the models' own folder; an output folder must be another folder "
                            "(leave out -o to rewrite the models in place)\n";
    const std::string none = "cleaver: -o names no folder to write the models to (-o DIR or -oDIR)\n";
    const std::string badUsage = "Bad usage\nUsage: Cleaver input_imd [-dnewtexturepcx] [-psx | -nobsp] "
                                 "[-v] [-w]\ninput_imd can use wild cards\n";
    struct Case {
        std::string args;
        int status;
        std::string out, err; // out: the start of standard output
    } cases[] = {
        {"-o out", 0, wrote, ""},
        {"-oout", 0, wrote, ""},
        {"-O out/", 0, wrote, ""},
        {"-o ''", 255, "Entering Verbose mode\n", none},
        {"-o", 255, "Entering Verbose mode\n", none},
        {"-o -w", 255, "Entering Verbose mode\nEntering Warnings mode\n", none},
        {"-osrc", 255, "Entering Verbose mode\n", "cleaver: -osrc" + own},
        {"-o ./src/", 255, "Entering Verbose mode\n", "cleaver: -o ./src/" + own},
        {"-o " + around, 255, "Entering Verbose mode\n", "cleaver: -o " + around + own},
        {links ? "-o alias" : "-o src", 255, "Entering Verbose mode\n",
         std::string("cleaver: -o ") + (links ? "alias" : "src") + own},
        {"-o note.txt", 255, "Entering Verbose mode\n",
         "cleaver: -o note.txt: not an existing folder to write the models to\n"},
        {"-onote.txt", 255, "Entering Verbose mode\n",
         "cleaver: -onote.txt: not an existing folder to write the models to\n"},
        {"-o missing", 255, "Entering Verbose mode\n",
         "cleaver: -o missing: not an existing folder to write the models to\n"},
        // A second pattern after the folder is a word out of place, as ever.
        {"-o out 'src/*.zym'", 255, "Entering Verbose mode\n" + badUsage,
         "cleaver: src/*.zym: not an option (options start with -)\n"},
        {"-o out src/a.zym", 255, "Entering Verbose mode\n" + badUsage,
         "cleaver: \"src/a.zym\" is a file, not an option: the shell expanded the pattern. Quote the "
         "pattern so that the shell does not expand it, e.g. cleaver '*.zym' -n\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        ASSERT_EQ(run("rm -f out/*", dir.path).status, 0);
        RunResult r = cleaver("'src/*.zym' -n -v " + c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out.substr(0, asWritten(c.out).size()), asWritten(c.out));
        // A usage error closes with the way to the help.
        EXPECT_EQ(r.err, asWritten(c.err + (c.status == 255 ? kTryHelp : "")));
        EXPECT_EQ(listing(dir.file("src")), (Names{"a.zym"}));
        EXPECT_EQ(get("src/a.zym"), kOld);
        EXPECT_EQ(listing(dir.file("out")), c.status == 0 ? Names{"a.zym"} : Names{});
        if (c.status == 0) {
            EXPECT_EQ(r.out, asWritten(wrote + "Saving IMD - out/a.zym\n1 files processed\n"));
            EXPECT_EQ(get("out/a.zym"), asWritten(kNew));
        } else if (c.err.rfind("cleaver: -o", 0) == 0) {
            EXPECT_EQ(r.out, asWritten(c.out)); // nothing after the options' lines
        }
    }
    Names names = {"note.txt", "out", "src"};
    if (links) names.insert(names.begin(), "alias");
    EXPECT_EQ(listing(dir.path), names);
}

TEST_F(Cleaver, QuietRunShowsOnlyFailuresAndCounts) {
    put("a.zym", kOld);
    put("b.zym", "junk\n");
    put("c.zym", kOld);
    RunResult r = cleaver("'*.zym' -v -q -w");
    EXPECT_EQ(r.status, 1);
    // The closing line names the pattern, for runs side by side.
    EXPECT_EQ(r.out, asWritten("Loading IMD File - b.zym\nIMD Load failed...\n"
                               "*.zym: 3 files processed, 1 failed\n"));
    EXPECT_EQ(r.err, asWritten("b.zym: not a model file: it starts with \"junk\"\n"
                               "Files that failed:\nb.zym: not a model file: it starts with \"junk\"\n"));
    EXPECT_TRUE(has("a.zym.bak"));
    EXPECT_TRUE(has("c.zym.bak"));
}

// A quiet run's one closing line, as a tree's runs in parallel print them:
// the pattern as written, the count, and the failures only when there are.
TEST_F(Cleaver, QuietRunClosesWithItsPattern) {
    ASSERT_EQ(run("mkdir -p assets/tanks assets/walls game/tanks game/walls", dir.path).status, 0);
    put("assets/tanks/a.zym", kOld);
    put("assets/tanks/b.zym", kOld);
    put("assets/walls/w.zym", kOld);
    put("assets/walls/x.zym", "ZYM 2\n");
    struct Case {
        const char *args;
        int status;
        const char *out;
    } cases[] = {
        {"'assets/tanks/*.zym' -q -o game/tanks", 0, "assets/tanks/*.zym: 2 files processed\n"},
        {"assets/tanks/a.zym -Quiet -ogame/tanks", 0, "assets/tanks/a.zym: 1 files processed\n"},
        {"'assets/walls/?.ZYM' -n -q -ogame/walls", 1,
         "Loading IMD File - assets/walls/x.zym\nIMD Load failed...\n"
         "assets/walls/?.ZYM: 2 files processed, 1 failed\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        RunResult r = cleaver(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, asWritten(c.out));
    }
    EXPECT_EQ(listing(dir.file("game/tanks")), (Names{"a.zym", "b.zym"}));
    EXPECT_EQ(listing(dir.file("game/walls")), (Names{"w.zym"}));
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
                               "e.g. cleaver '*.zym' -n\n" + kTryHelp));
    // A word that is no file is named as no option.
    r = cleaver("a.zym psx");
    EXPECT_EQ(r.err, asWritten("cleaver: psx: not an option (options start with -)\n" + kTryHelp));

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
    // There the second put would write over the first file, leaving one file where the test needs
    // two.
    if (windowsTarget()) GTEST_SKIP() << "two names that differ in letter case only cannot both exist there";
    put("cube.zym", kOld);
    put("Cube.zym", kOld);
    // An exact match takes this one file and leaves Cube.zym alone, although wildcard patterns
    // ignore letter case.
    RunResult r = cleaver("cube.zym -n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, asWritten(processed("cube.zym", false) + "1 files processed\n"));
    // asWritten is not needed, since the Windows target was skipped above.
    EXPECT_EQ(get("cube.zym"), kNew);
    EXPECT_EQ(get("Cube.zym"), kOld);
    // A name that exists in another letter case only is still found.
    r = cleaver("CUBE.ZYM -n");
    // No file has exactly this name, so letter case is ignored and both files match. Cube.zym
    // comes first, as the two names differ in case alone.
    EXPECT_EQ(r.out, asWritten(processed("Cube.zym", false) + processed("cube.zym", false) +
                               "2 files processed\n"));
}

} // namespace
