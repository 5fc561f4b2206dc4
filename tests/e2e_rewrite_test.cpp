// Cleaver never turns a readable model into one that the next run cannot
// read, never loses or doubles a polygon, and always says why a file failed.
// Each case runs the built program on a small model; expected files and
// lines are worked out by hand.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "e2e_fixture.h"
#include "testutil.h"

using namespace testutil;
using namespace e2e;

namespace {

const char *kFailedOnce = "1 files processed\n1 files were unsuccessfully processed\n";

// A file that Cleaver refuses stays byte for byte as it was, without a backup.
#define EXPECT_UNCHANGED(name, text)            \
    do {                                        \
        EXPECT_EQ(get(name), text);             \
        EXPECT_FALSE(has(std::string(name) + ".bak")); \
    } while (0)

// A quad whose fourth corner is off its plane, and a triangle whose plane
// passes through the quad's corner 0 and cuts edges 1-2 and 2-3. The cut
// gives the six-entry rule "mark at k+2": T(1, 7, 0), Q(3, 0, 7, 2) and
// T(3, 2, 8), whose corners 3, 2 and the cut point 8 on edge 2-3 lie on one
// line. That piece gets the zero plane and is removed; the quad's plane
// then splits nothing, so the tree is: the triangle, then the quad piece in
// front of it with T(1, 7, 0) behind the piece's plane.
TEST_F(Cleaver, SliverPieceFromCutIsRemovedAndBuildEnds) {
    const std::string head = "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\n";
    const std::string points = "\t12 4 10\n\t18 -18 -3\n\t9 20 10\n\t16 1 -16\n"
                               "\t-9 9 -8\n\t-7 15 -16\n\t17 5 11\n";
    put("s.zym", head + "POINTS 7\n" + points + "POLYGONS 2\n\t0 4 0 1 2 3\n\t0 3 4 5 6\n");
    RunResult r = cleaver("s.zym");
    ASSERT_EQ(r.status, 0) << r.out;
    std::regex expected(asWritten(
        "Loading IMD File - s\\.zym\nGenerating BSP\n"
        "Zero plane equation !!!!!!! 0\\.000000,0\\.000000,0\\.000000\n"
        "TRI\\([^)]*\\): a\\(16\\.000000,1\\.000000,-16\\.000000\\) "
        "b\\(9\\.000000,20\\.000000,10\\.000000\\) c\\(12\\.077586,11\\.646552,-1\\.431034\\)\n"
        "  \\S+  a\\(3\\) b\\(2\\) c\\(8\\)\n"
        "Removing the polygon \\.\\.\\.\n"
        "Creating backup\nSaving IMD - s\\.zym\n1 files processed\n"));
    EXPECT_TRUE(std::regex_match(r.out, expected)) << r.out;
    // Cuts at 98/149 of edge 1-2 and 51/116 of edge 2-3, truncated.
    EXPECT_EQ(get("s.zym"), asWritten(head + "POINTS 9\n" + points + "\t12 6 5\n\t12 11 -1\n" +
                                "POLYGONS 3\n"
                                "\t       0 3 4 5 6\n"
                                "\t   10000 3 1 7 0\n"
                                "\t   10000 4 3 0 7 2\n"
                                "BSP 4\n"
                                "\t-1 -1 -1 1\n"
                                "\t-1 0 -1 -1 2\n"
                                "\t3 2 -1 -1 -1\n"
                                "\t-1 1 -1 -1 -1\n"));
    // The result reads back.
    EXPECT_EQ(cleaver("s.zym -n").status, 0);
}

// Levels after the first, and every level under -nobsp, are written from
// the tree stored in the file. One that does not name each polygon exactly
// once would lose some and double others.
TEST_F(Cleaver, StoredTreeThatMisnamesPolygonsLeavesFileUnchanged) {
    const std::string level1 = "ZYM 2\nTYPE 0\nLEVELS 2\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t100 0 0\n"
                               "\t0 100 0\nPOLYGONS 1\n\t       0 3 0 1 2\n";
    const std::string level2 = "LEVEL 2\nPOINTS 4\n\t0 0 0\n\t50 0 0\n\t50 50 0\n\t0 50 0\n"
                               "POLYGONS 2\n\t       0 3 0 1 2\n\t       0 3 0 2 3\n";
    struct Case {
        const char *what, *tree, *args;
    } cases[] = {
        {"named twice", "BSP 2\n\t-1 0 -1 -1 1\n\t-1 0 -1 -1 -1\n", "m.zym"},
        {"named twice, -nobsp", "BSP 2\n\t-1 0 -1 -1 1\n\t-1 0 -1 -1 -1\n", "m.zym -n"},
        {"one not named", "BSP 1\n\t-1 1 -1 -1 -1\n", "m.zym"},
        {"twice in one list", "BSP 1\n\t-1 0 1 0 -1 -1 -1\n", "m.zym"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = level1 + level2 + c.tree;
        put("m.zym", text);
        RunResult r = cleaver(c.args);
        EXPECT_EQ(r.status, 1);
        const bool bsp = std::string(c.args).find("-n") == std::string::npos;
        EXPECT_EQ(r.out, asWritten(std::string("Loading IMD File - m.zym\n") +
                                   (bsp ? "Generating BSP\n" : "") +
                                   "Level 2's stored BSP tree does not name each of its "
                                   "polygons exactly once - m.zym left unchanged\n" +
                                   kFailedOnce));
        EXPECT_UNCHANGED("m.zym", text);
    }
    // A stored tree that names both polygons once is written back in tree
    // order: polygon 1 first, so the numbers in the node lines swap.
    put("m.zym", level1 + level2 + "BSP 2\n\t-1 1 -1 -1 1\n\t-1 0 -1 -1 -1\n");
    RunResult r = cleaver("m.zym");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(get("m.zym"), asWritten(level1 + "BSP 2\n\t-1 -1 -1 1\n\t-1 0 -1 -1 -1\n" +
                                "LEVEL 2\nPOINTS 4\n\t0 0 0\n\t50 0 0\n\t50 50 0\n\t0 50 0\n"
                                "POLYGONS 2\n\t       0 3 0 2 3\n\t       0 3 0 1 2\n"
                                "BSP 2\n\t-1 0 -1 -1 1\n\t-1 1 -1 -1 -1\n"));
}

// A word of more than 255 characters fails the load wherever it stands,
// after a level's polygons too, instead of dropping what follows it.
TEST_F(Cleaver, OverLongWordAfterPolygonsFailsTheLoad) {
    const std::string text = "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t100 0 0\n"
                             "\t0 100 0\nPOLYGONS 1\n\t0 3 0 1 2\n" +
                             std::string(256, 'W') + " 1\nCONNECTORS 1\n\t1 2 3\n";
    put("w.zym", text);
    RunResult r = cleaver("w.zym");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              asWritten(std::string("Loading IMD File - w.zym\nIMD Load failed...\n") + kFailedOnce));
    EXPECT_NE(r.err.find("w.zym: (IMDLoad) word of more than 255 characters"), std::string::npos)
        << r.err;
    EXPECT_UNCHANGED("w.zym", text);
}

// The search takes '\' as a directory separator; so do the opens. On
// Windows the path is printed as given, off Windows with '/'.
TEST_F(Cleaver, BackslashInPatternDirectory) {
    ASSERT_EQ(run("mkdir sub", dir.path).status, 0);
    const std::string text = "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t1 0 0\n"
                             "\t0 1 0\nPOLYGONS 1\n\t       0 3 0 1 2\n";
    put("sub/t.zym", text);
    RunResult r = cleaver("'sub\\*.zym' -n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string path = windowsTarget() ? "sub\\t.zym" : "sub/t.zym";
    EXPECT_EQ(r.out, asWritten(processed(path, false) + "1 files processed\n"));
    EXPECT_EQ(get("sub/t.zym.bak"), text);
    EXPECT_EQ(get("sub/t.zym"), asWritten(text));
}

// Version 1 page names are single words; the ZYM 2 texture line that every
// rewrite writes takes at most 79 characters before ".pcx", with no other
// full stop and no byte 255.
TEST_F(Cleaver, PageNameThatZym2CannotCarryLeavesFileUnchanged) {
    const std::string why = " cannot be written back: a ZYM 2 page name is at most 79 "
                            "characters without a full stop, then .pcx - t.zym left unchanged\n";
    const std::string longest = std::string(79, 'p') + ".pcx";
    struct Case {
        std::string name;
        bool refused;
    } cases[] = {
        {"wall.bmp", true},
        {"wall.PCX", true},
        {"old.wall.pcx", true},
        {"wall\xff.pcx", true},
        {longest, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string head = "IMD 1\nTYPE 200\nTEXTURE 2 " + c.name + " 128 128\n";
        const std::string rest = "LEVELS 1\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t100 0 0\n\t0 100 0\n"
                                 "POLYGONS 1\n\t     200 3 0 1 2 0 0 9 0 0 9\n";
        put("t.zym", head + rest);
        RunResult r = cleaver("t.zym -n");
        if (c.refused) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, asWritten("Loading IMD File - t.zym\nTexture page name " + c.name +
                                       why + kFailedOnce));
            EXPECT_UNCHANGED("t.zym", head + rest);
        } else {
            EXPECT_EQ(r.status, 0) << r.out;
            // The registry records no size: the writer gives every page 256 x 256.
            EXPECT_EQ(get("t.zym"),
                      asWritten("ZYM 2\nTYPE 200\nTEXTURE 2 " + c.name + " 256 256\n" +
                                "LEVELS 1\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t100 0 0\n"
                                "\t0 100 0\nPOLYGONS 1\n"
                                "\t     200 3 0 1 2 0 0 8 0 0 8\n"));
            ASSERT_EQ(run("rm t.zym.bak", dir.path).status, 0);
        }
    }
}

// 80 characters are taken as the name, the blank ends the read and "pcx"
// follows: the name with ".pcx" is too long for the page registry.
TEST_F(Cleaver, Zym2PageNameTooLongSaysSo) {
    const std::string name(80, 'n');
    const std::string text = "ZYM 2\nTYPE 200\nTEXTURE 0 " + name +
                             " pcx 256 256\nLEVELS 1\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t1 0 0\n"
                             "\t0 1 0\nPOLYGONS 1\n\t     200 3 0 1 2 0 0 1 0 0 1\n";
    put("t.zym", text);
    RunResult r = cleaver("t.zym");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              asWritten(std::string("Loading IMD File - t.zym\nIMD Load failed...\n") + kFailedOnce));
    EXPECT_NE(r.err.find("t.zym: (IMDLoad) texture page name " + name +
                         ".pcx longer than 83 characters"),
              std::string::npos)
        << r.err;
    EXPECT_UNCHANGED("t.zym", text);
}

// -psx gives every polygon of the first level texture coordinates; the
// reader takes those for at most four corners. The build skips a polygon of
// five corners, so only a run without the build writes it.
TEST_F(Cleaver, PlayStationPentagonWithoutBuildLeavesFileUnchanged) {
    const std::string head = "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 5\n\t0 0 0\n\t2 0 0\n"
                             "\t3 2 0\n\t1 3 0\n\t-1 2 0\nPOLYGONS 1\n";
    const std::string text = head + "\t0 5 0 1 2 3 4\n";
    put("p.zym", text);
    RunResult r = cleaver("p.zym -p -n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, asWritten(std::string("Loading IMD File - p.zym\nConverting to PlayStation\n"
                                           "Level 1 has a polygon of 5 corners with texture "
                                           "coordinates, which the reader takes for at most 4 - "
                                           "p.zym left unchanged\n") +
                               kFailedOnce));
    EXPECT_UNCHANGED("p.zym", text);

    // With the build the pentagon is skipped: the tree is the sentinel and
    // one empty node, and the level has no polygon.
    r = cleaver("p.zym -p");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(asWritten("Bad number of points in a polygon (0) ... skipping it\n")),
              std::string::npos);
    EXPECT_EQ(get("p.zym"), asWritten(head.substr(0, head.find("POLYGONS")) +
                                      "POLYGONS 0\nBSP 2\n\t-1 -1 -1 1\n\t-1 -1 -1 -1\n"));
}

// As on Windows: "*.*" matches names without a dot, and a directory in the
// backup's place is not deleted, so the backup fails and says why. Windows
// itself also returns the folder entries "." and "..", which are matches
// like any other directory and fail to load; the stand-in leaves them out.
TEST_F(Cleaver, WindowsSearchAndDeleteRules) {
    const std::string text = "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t1 0 0\n"
                             "\t0 1 0\nPOLYGONS 1\n\t       0 3 0 1 2\n";
    put("model", text);
    RunResult r = cleaver("'*.*' -n");
    if (windowsTarget()) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, asWritten("Loading IMD File - .\nIMD Load failed...\n"
                                   "Loading IMD File - ..\nIMD Load failed...\n" +
                                   processed("model", false) +
                                   "3 files processed\n2 files were unsuccessfully processed\n"));
    } else {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, asWritten(processed("model", false) + "1 files processed\n"));
    }
    EXPECT_EQ(get("model"), asWritten(text));

    put("t.zym", text);
    ASSERT_EQ(run("rm model model.bak && mkdir t.zym.bak", dir.path).status, 0);
    r = cleaver("t.zym -n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, asWritten(std::string("Loading IMD File - t.zym\nCreating backup\n"
                                           "Unable to create backup file - t.zym.bak. "
                                           "Saving aborted\n") +
                               kFailedOnce));
    // The reason is the system's own wording, which on Windows differs
    // between versions and languages (and under wine): one line of it.
    if (windowsTarget())
        EXPECT_TRUE(std::regex_match(
            r.err, std::regex("t\\.zym\\.bak: [^\r\n]+\r\nFiles that failed:\r\n"
                       "t\\.zym: backup could not be made: [^\r\n]+\r\n")))
            << r.err;
    else
        EXPECT_EQ(r.err, "t.zym.bak: File exists\nFiles that failed:\n"
                         "t.zym: backup could not be made: File exists\n");
    EXPECT_EQ(get("t.zym"), text);
}

// Standard output stays as it was; standard error lists the failed files
// at the end, one a line, in the order they were met.
TEST_F(Cleaver, FailedFilesListedOnStandardError) {
    const std::string good = "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t1 0 0\n"
                             "\t0 1 0\nPOLYGONS 1\n\t       0 3 0 1 2\n";
    // Past the first word, so that the reader's own reasons are listed.
    put("a.zym", "ZYM two\n");
    put("b.zym", good);
    put("c.zym", "ZYM 5\n");
    RunResult r = cleaver("'*.zym' -n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, asWritten("Loading IMD File - a.zym\nIMD Load failed...\n" +
                               processed("b.zym", false) +
                               "Loading IMD File - c.zym\nIMD Load failed...\n"
                               "3 files processed\n2 files were unsuccessfully processed\n"));
    EXPECT_EQ(r.err, asWritten("a.zym: (IMDLoad) file corrupt -A\n"
                               "c.zym: (IMDLoad) file version not supported\n"
                               "Files that failed:\na.zym: (IMDLoad) file corrupt -A\n"
                               "c.zym: (IMDLoad) file version not supported\n"));
}

} // namespace
