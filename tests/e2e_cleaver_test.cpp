// Runs the built cleaver in a scratch folder on small models and compares its
// standard output, exit status and the files it leaves with text worked out
// by hand.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "e2e_fixture.h"
#include "testutil.h"

using namespace testutil;
using namespace e2e;

namespace {

// A textured triangle: u and v that grow along an edge end one
// lower (63 -> 62).
const char *kTriangle =
    "ZYM 2\nTYPE 200\nTEXTURE 0 page1.pcx 256 256\nLEVELS 1\nLEVEL 1\nPOINTS 3\n"
    "\t0 0 0\n\t100 0 0\n\t0 100 0\nPOLYGONS 1\n\t     200 3 0 1 2 0 0 63 0 0 63\n";

// Same text as kTriangle up to and including its POLYGONS line, so a change to one must be made in
// the other. Tests append the polygon row they expect and, after a tree build, the BSP section.
const char *kTriangleHead =
    "ZYM 2\nTYPE 200\nTEXTURE 0 page1.pcx 256 256\nLEVELS 1\nLEVEL 1\nPOINTS 3\n"
    "\t0 0 0\n\t100 0 0\n\t0 100 0\nPOLYGONS 1\n";

// A cube of six outward quads: 0 -z, 1 +z, 2 -y, 3 +y, 4 -x, 5 +x.
const char *kCube =
    "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 8\n"
    "\t-100 -100 -100\n\t100 -100 -100\n\t100 100 -100\n\t-100 100 -100\n"
    "\t-100 -100 100\n\t100 -100 100\n\t100 100 100\n\t-100 100 100\n"
    "POLYGONS 6\n"
    "\t       0 4 0 3 2 1\n\t       0 4 4 5 6 7\n\t       0 4 0 1 5 4\n"
    "\t       0 4 3 7 6 2\n\t       0 4 0 4 7 3\n\t       0 4 1 2 6 5\n";

// The four usage lines; the third carries the build date and time.
void expectUsageTail(const std::string &out, const std::string &before) {
    // Brackets and the bar are escaped because the usage text prints them literally. The day may
    // start with a space, as in __DATE__ for days 1 to 9. The last line is accepted with any text
    // as long as it is not empty.
    std::regex usage(asWritten(
        "Usage: Cleaver input_imd \\[-dnewtexturepcx\\] \\[-psx \\| -nobsp\\] \\[-v\\] \\[-w\\]\n"
        "input_imd can use wild cards\n"
        "\nCleaver V4\\.3 - [A-Z][a-z][a-z] [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n"
        "[^\n]+\n"));
    const std::string head = asWritten(before);
    // Must stop here on a mismatch: if out is shorter than head, the substr(head.size()) below
    // would throw. ASSERT leaves only this helper, so the caller's loop still goes on to its
    // remaining checks and cases.
    ASSERT_EQ(out.substr(0, head.size()), head);
    // regex_match has to cover the whole remainder, so this also proves that nothing is printed
    // after the usage text.
    EXPECT_TRUE(std::regex_match(out.substr(head.size()), usage)) << out;
}

// Options are handled from left to right, so a mode line such as "Entering Verbose mode" comes out
// before the complaint about a later word. A lone "-" counts as a bad option, while a word without
// a dash is bad usage. Status 255 sets these errors apart from status 1, which reports a file that
// failed.
TEST_F(Cleaver, UsageErrorsTouchNoFile) {
    struct Case {
        const char *args;
        const char *before; // what comes before the usage text
    } cases[] = {
        {"", "No matching files\n"},
        {"'nothing*.zym'", "No matching files\n"},
        {"t.zym psx", "Bad usage\n"},
        {"t.zym -k", "Bad option\n"},
        {"t.zym -", "Bad option\n"},
        {"t.zym -v -x", "Entering Verbose mode\nBad option\n"},
        {"t.zym -w -n psx", "Entering Warnings mode\nBad usage\n"},
    };
    // Written once, before the loop: no case may change it, so every later case relies on the file
    // being intact.
    put("t.zym", kTriangle);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        RunResult r = cleaver(c.args);
        EXPECT_EQ(r.status, 255);
        expectUsageTail(r.out, c.before);
        EXPECT_EQ(get("t.zym"), kTriangle);
        EXPECT_FALSE(has("t.zym.bak"));
    }
}

// A bare -d with no name after it keeps the page name in the TEXTURE line. The corners are (0,0),
// (63,0), (0,63): u grows on the first edge and v on the second, so each 63 is written as 62,
// while the falling u on the second edge stays 0 at its end. With -nobsp no BSP section follows.
TEST_F(Cleaver, TexturedRoundTripWithoutBsp) {
    put("t.zym", kTriangle);
    RunResult r = cleaver("t.zym -nobsp -d");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, asWritten(processed("t.zym", false) + "1 files processed\n"));
    EXPECT_EQ(get("t.zym"),
              asWritten(std::string(kTriangleHead) + "\t     200 3 0 1 2 0 0 62 0 0 62\n"));
    EXPECT_EQ(get("t.zym.bak"), kTriangle);
}

TEST_F(Cleaver, PlayStationConversionOptionLettersInEitherCase) {
    // The second form shows that the first letter decides: -P acts as -psx and -Nothing as -nobsp.
    for (const char *args : {"t.zym -psx -nobsp", "t.zym -P -Nothing"}) {
        SCOPED_TRACE(args);
        // Put back on each turn because the run rewrites the file in place. Without this the
        // second turn would start from 62 and flags 8000 instead of 63 and 200.
        put("t.zym", kTriangle);
        RunResult r = cleaver(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out,
                  asWritten("Loading IMD File - t.zym\nConverting to PlayStation\n"
                            "Creating backup\nSaving IMD - t.zym\n1 files processed\n"));
        EXPECT_EQ(get("t.zym"),
                  asWritten(std::string(kTriangleHead) + "\t    8000 3 0 1 2 0 0 62 0 0 62\n"));
    }
}

// A node row reads: left link, polygons on the same side ended by -1, polygons on the opposite
// side ended by -1, right link. Row 0 is the sentinel, with no polygons and its right link naming
// the root, node 1. Row 1 holds polygon 0 and has no children.
TEST_F(Cleaver, SingleTriangleGetsSentinelAndOneNode) {
    put("t.zym", kTriangle);
    RunResult r = cleaver("t.zym");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, asWritten(processed("t.zym") + "1 files processed\n"));
    EXPECT_EQ(get("t.zym"), asWritten(std::string(kTriangleHead) +
                                      "\t     200 3 0 1 2 0 0 62 0 0 62\n"
                                      "BSP 2\n\t-1 -1 -1 1\n\t-1 0 -1 -1 -1\n"));
}

// No face of the cube cuts another and every face lies behind each other
// face, so the tree is a chain along left holding faces 5, 0, 4, 1, 3, 2.
// Polygons are numbered left subtree first, so the deepest face comes first.
TEST_F(Cleaver, CubeBecomesChainAlongLeft) {
    put("cube.zym", kCube);
    RunResult r = cleaver("cube.zym");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, asWritten(processed("cube.zym") + "1 files processed\n"));
    // Polygon numbers in the BSP rows refer to the new order, not to the input. Node 1 holds
    // polygon 5, which is face 5, and links left to node 2 with polygon 4, which is face 0, and so
    // on down to node 6 with polygon 0, face 2. Points keep their order.
    EXPECT_EQ(get("cube.zym"), asWritten(
              "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 8\n"
              "\t-100 -100 -100\n\t100 -100 -100\n\t100 100 -100\n\t-100 100 -100\n"
              "\t-100 -100 100\n\t100 -100 100\n\t100 100 100\n\t-100 100 100\n"
              "POLYGONS 6\n"
              "\t       0 4 0 1 5 4\n"  // face 2
              "\t       0 4 3 7 6 2\n"  // face 3
              "\t       0 4 4 5 6 7\n"  // face 1
              "\t       0 4 0 4 7 3\n"  // face 4
              "\t       0 4 0 3 2 1\n"  // face 0
              "\t       0 4 1 2 6 5\n"  // face 5
              "BSP 7\n"
              "\t-1 -1 -1 1\n"
              "\t2 5 -1 -1 -1\n"
              "\t3 4 -1 -1 -1\n"
              "\t4 3 -1 -1 -1\n"
              "\t5 2 -1 -1 -1\n"
              "\t6 1 -1 -1 -1\n"
              "\t-1 0 -1 -1 -1\n"));
    EXPECT_EQ(get("cube.zym.bak"), kCube);
}

// A run with -nobsp skips the build but must not drop a tree already in the file. The cube has no
// texture coordinates to lower, so the rewritten file has to be identical to the one read.
TEST_F(Cleaver, StoredTreeSurvivesRunWithoutBuild) {
    put("cube.zym", kCube);
    ASSERT_EQ(cleaver("cube.zym").status, 0);
    std::string built = get("cube.zym");
    RunResult r = cleaver("cube.zym -nobsp");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(get("cube.zym"), built);
    // Building again from the stored order (faces 2, 3, 1, 4, 0, 5) reverses
    // it into the input list: the chain now holds faces 5, 2, 0, 3, 4, 1.
    ASSERT_EQ(cleaver("cube.zym").status, 0);
    // Only the polygon rows differ after the second build. The points before them are unchanged,
    // and the tree section is the same text because the chain again has six nodes holding polygons
    // 5 down to 0.
    const std::string head = built.substr(0, built.find("POLYGONS"));
    const std::string section = built.substr(built.find("BSP 7"));
    EXPECT_EQ(get("cube.zym"), head + asWritten(
                                   "POLYGONS 6\n"
                                   "\t       0 4 4 5 6 7\n"  // face 1
                                   "\t       0 4 0 4 7 3\n"  // face 4
                                   "\t       0 4 3 7 6 2\n"  // face 3
                                   "\t       0 4 0 3 2 1\n"  // face 0
                                   "\t       0 4 0 1 5 4\n"  // face 2
                                   "\t       0 4 1 2 6 5\n") // face 5
                                   + section);
}

TEST_F(Cleaver, VerboseRunEndsWithSummaryAndTreeDump) {
    put("t.zym", kTriangle);
    RunResult r = cleaver("t.zym -v");
    EXPECT_EQ(r.status, 0);
    // Node and polygon addresses change from run to run, and the 0x prefix depends on the
    // platform, so each is replaced by a fixed word. In the replacement text $$ stands for one
    // literal dollar sign.
    std::string out = std::regex_replace(r.out, std::regex("\\$(0x)?[0-9a-fA-F]+"), "$$ADDR");
    const std::string start = asWritten(
        "Entering Verbose mode\nLoading IMD File - t.zym\nGenerating BSP\n");
    EXPECT_EQ(out.substr(0, start.size()), start);
    // The output between the opening lines and this summary is not compared. ASSERT is needed
    // because substr would throw if at were npos.
    size_t at = out.find("Polygon BSP completed");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at), asWritten(
              "Polygon BSP completed - summary:-\nNumber Of Polygons=1\nNumber Of Points=3\n"
              "Number Of Connectors=0\n\n"
              "BSP Node 0 @ $ADDR\n Polys on same side :None - no nodes\n"
              " Polys on oppo side :None - no nodes\n"
              "BSP Node 1 @ $ADDR\n Polys on same side :Poly 0) @ $ADDR\n"
              " Polys on oppo side :None - no nodes\n"
              "Creating backup\nSaving IMD - t.zym\n1 files processed\n"));
}

TEST_F(Cleaver, FailedLoadInBatchIsCountedAndExplained) {
    put("a.zym", kCube);
    put("B.zym", "hello\n");
    put("c.zym", kTriangle);
    // The inner quotes keep the shell from expanding the pattern. The upper-case ZYM still
    // matches, and the files come in the order a, B, c, regardless of letter case; plain byte
    // order would put B first.
    RunResult r = cleaver("'*.ZYM'");
    EXPECT_EQ(r.status, 1);
    // The total of 3 includes the failed file, and c.zym is still processed after it.
    EXPECT_EQ(r.out, asWritten(processed("a.zym") +
                               "Loading IMD File - B.zym\nIMD Load failed...\n" +
                               processed("c.zym") +
                               "3 files processed\n1 files were unsuccessfully processed\n"));
    EXPECT_NE(r.err.find("B.zym: not a model file: it starts with \"hell\""), std::string::npos) << r.err;
    EXPECT_EQ(get("B.zym"), "hello\n");
    EXPECT_FALSE(has("B.zym.bak"));
}

TEST_F(Cleaver, SecondRunKeepsOneBackupOfTheFirstResult) {
    put("t.zym", kTriangle);
    ASSERT_EQ(cleaver("t.zym -n").status, 0);
    std::string afterFirst = get("t.zym");
    ASSERT_EQ(cleaver("t.zym -n").status, 0);
    // The second run replaces the backup, so it holds the 62 version and the original with 63 is
    // gone.
    EXPECT_EQ(get("t.zym.bak"), afterFirst);
    // Reading lowers growing coordinates again: 62 becomes 61.
    EXPECT_EQ(get("t.zym"),
              asWritten(std::string(kTriangleHead) + "\t     200 3 0 1 2 0 0 61 0 0 61\n"));
}

// The connector section at the end belongs to the last level when read; each
// rewrite keeps it there. Only the first level gets a tree.
TEST_F(Cleaver, TwoLevelModelKeepsConnectorsOverReruns) {
    const std::string level2 = "LEVEL 2\nPOINTS 4\n\t0 0 0\n\t50 0 0\n\t50 50 0\n\t0 50 0\n"
                               "POLYGONS 1\n\t       0 4 0 1 2 3\n";
    const std::string level1 = "ZYM 2\nTYPE 0\nLEVELS 2\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t100 0 0\n"
                               "\t0 100 0\nPOLYGONS 1\n\t       0 3 0 1 2\n";
    const std::string connectors = "CONNECTORS 2\n\t0 0 10\n\t20 0 10\n";
    // Written once, outside the loop, so the second pass reads a file that already has a BSP
    // section. Both passes must give the same text: the old tree is replaced, not added to, and
    // there are no texture coordinates to shrink.
    put("two.zym", level1 + level2 + connectors);
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(cleaver("two.zym").status, 0);
        EXPECT_EQ(get("two.zym"), asWritten(level1 + "BSP 2\n\t-1 -1 -1 1\n\t-1 0 -1 -1 -1\n" +
                                            level2 + connectors));
    }
}

TEST_F(Cleaver, PatternWithDirectoryWorksWhereFilesAre) {
    ASSERT_EQ(run("mkdir sub", dir.path).status, 0);
    put("sub/t.zym", kTriangle);
    // If the folder part of the pattern were lost, the run would open this file instead and fail
    // to load it.
    put("t.zym", "not a model\n"); // a same-named file here must stay untouched
    RunResult r = cleaver("'sub/*.zym' -n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, asWritten(processed("sub/t.zym", false) + "1 files processed\n"));
    EXPECT_EQ(get("sub/t.zym.bak"), kTriangle);
    EXPECT_EQ(get("t.zym"), "not a model\n");
    EXPECT_FALSE(has("t.zym.bak"));
}

TEST_F(Cleaver, LongBatchOfTexturedModelsNeverFillsPageRegistry) {
    const int count = 60; // more than the registry's 48 pages
    // Counting from 100 gives every name three digits, m100 to m159. All the models name the same
    // page, so a registry entry kept for each load would pass 48 before the batch ends.
    for (int i = 0; i < count; i++) put("m" + std::to_string(100 + i) + ".zym", kTriangle);
    RunResult r = cleaver("'m*.zym' -n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(asWritten("60 files processed\n")), std::string::npos);
    EXPECT_EQ(r.out.find("unsuccessfully"), std::string::npos);
    // The last file lies beyond the 48th load, so its content shows that late models are still
    // handled in full.
    EXPECT_EQ(get("m159.zym"),
              asWritten(std::string(kTriangleHead) + "\t     200 3 0 1 2 0 0 62 0 0 62\n"));
}

TEST_F(Cleaver, FailedWriteRestoresOldFile) {
    // A model well above the 8 KB file size limit set below.
    std::string big = "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t100 0 0\n\t0 100 0\n"
                      "POLYGONS 2000\n";
    // Each row is 18 bytes, so the polygons alone take 36000 bytes, far over the limit of 8192.
    for (int i = 0; i < 2000; i++) big += "\t       0 3 0 1 2\n";
    put("big.zym", big);
    // Going over the limit normally kills the process with SIGXFSZ. An ignored signal stays
    // ignored across exec, so the write returns an error that Cleaver can handle. The -n matters
    // too: 2000 polygons in one plane would fail in the tree build before any save.
    RunResult r = run("bash -c \"trap '' XFSZ; ulimit -f 8; exec " + kCleaver + " big.zym -n\"",
                      dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, asWritten("Loading IMD File - big.zym\nCreating backup\nSaving IMD - big.zym\n"
                               "Unable to save IMD - big.zym. Old file restored\n"
                               "1 files processed\n1 files were unsuccessfully processed\n"));
    // The system's reason for the failed write, then the list of failed files.
    EXPECT_EQ(r.err.rfind("big.zym: ", 0), 0u) << r.err;
    // sizeof counts the closing zero, so the bound is 9, the length of the prefix. A newline at
    // index 9 would mean an empty reason. A missing newline would pass here as npos, but the next
    // check needs one.
    EXPECT_GT(r.err.find('\n'), sizeof "big.zym: " - 1) << "no reason given: " << r.err;
    EXPECT_NE(r.err.find(asWritten("\nFiles that failed:\nbig.zym: ")), std::string::npos) << r.err;
    EXPECT_EQ(get("big.zym"), big);
    EXPECT_FALSE(has("big.zym.bak"));
}

TEST_F(Cleaver, BackupThatCannotBeMadeCountsAsFailed) {
    put("t.zym", kTriangle);
    // A folder with a file in it can be neither overwritten by a file nor removed by a plain
    // delete, so the backup step has to fail. The save must then not start, which leaves the model
    // as it was.
    ASSERT_EQ(run("mkdir t.zym.bak && touch t.zym.bak/keep", dir.path).status, 0);
    RunResult r = cleaver("t.zym -n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, asWritten("Loading IMD File - t.zym\nCreating backup\n"
                               "Unable to create backup file - t.zym.bak. Saving aborted\n"
                               "1 files processed\n1 files were unsuccessfully processed\n"));
    EXPECT_EQ(get("t.zym"), kTriangle);
}

// The backup name is formed in 256 characters: a name may have 251.
TEST_F(Cleaver, NameTooLongForBackupIsRefused) {
    // 251 characters, 4 for ".bak" and the closing zero make exactly 256; one more character makes
    // 257.
    const std::string fits = std::string(247, 'a') + ".zym"; // 251 characters
    const std::string over = std::string(248, 'b') + ".zym"; // 252 characters
    put(fits, kTriangle);
    put(over, kTriangle);
    RunResult r = cleaver("'*.zym' -n");
    EXPECT_EQ(r.status, 1);
    // The name is refused after the load, so the loading line still appears. The first file is
    // saved as usual, since one refusal does not end the batch.
    EXPECT_EQ(r.out, asWritten(processed(fits, false) + "Loading IMD File - " + over +
                               "\nFile name too long to form its backup name - " + over +
                               "\n2 files processed\n1 files were unsuccessfully processed\n"));
    EXPECT_EQ(get(fits + ".bak"), kTriangle);
    EXPECT_EQ(get(over), kTriangle);
}

// These files are recognised but not rewritten. They still count as unsuccessful, so the status is
// 1 although nothing was harmed.
TEST_F(Cleaver, EffectAndProjectileFilesAreLeftAlone) {
    struct Case {
        const char *name, *text;
    } cases[] = {
        {"fx.zym", "ZYM 9\nfx.pcx 1 fx 1 2 3\n"},
        {"shot.zym", "ZYM 10\n0 1 2 3 4 5 6 7 8 9\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        put(c.name, c.text);
        RunResult r = cleaver(c.name);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, asWritten(std::string("Loading IMD File - ") + c.name +
                                   "\nNot a model (effect or projectile file) - " + c.name +
                                   " left unchanged\n1 files processed\n"
                                   "1 files were unsuccessfully processed\n"));
        EXPECT_EQ(get(c.name), c.text);
        EXPECT_FALSE(has(std::string(c.name) + ".bak"));
    }
}

TEST_F(Cleaver, BadPointNumberIsRefusedWithReason) {
    // With 3 points the valid numbers are 0 to 2, so corner 7 is out of range. Standard output
    // only says that the load failed; the reason, with file and polygon number, goes to standard
    // error.
    put("bad.zym", "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t1 0 0\n\t0 1 0\n"
                   "POLYGONS 1\n\t0 3 0 1 7\n");
    RunResult r = cleaver("bad.zym");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, asWritten("Loading IMD File - bad.zym\nIMD Load failed...\n"
                               "1 files processed\n1 files were unsuccessfully processed\n"));
    EXPECT_NE(r.err.find("bad.zym: (_load_polys) [poly 0]"), std::string::npos) << r.err;
}

// 300 triangles in one plane all land in one node: more polygons than a
// tree's table holds. The file is left exactly as it was.
TEST_F(Cleaver, TreeOverLimitLeavesFileUntouched) {
    std::string flat = "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t100 0 0\n\t0 100 0\n"
                       "POLYGONS 300\n";
    for (int i = 0; i < 300; i++) flat += "\t0 3 0 1 2\n";
    put("flat.zym", flat);
    // Comes after flat.zym in the batch, so its normal result shows that a failed build does not
    // spoil the next file.
    put("t.zym", kTriangle);
    RunResult r = cleaver("'*.zym'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(asWritten("BSP build failed - flat.zym left unchanged\n")),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(asWritten(processed("t.zym"))), std::string::npos);
    EXPECT_NE(r.out.find(asWritten("2 files processed\n1 files were unsuccessfully processed\n")),
              std::string::npos);
    EXPECT_EQ(get("flat.zym"), flat);
    // The build runs before the backup step, so a failed build must leave no .bak behind.
    EXPECT_FALSE(has("flat.zym.bak"));
}

} // namespace
