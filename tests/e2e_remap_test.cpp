// Cleaver with -dNAME.pcx: each model's coordinates move onto the new page,
// worked out by hand on small pages, and the runs that are refused.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "e2e_fixture.h"
#include "images.h"
#include "testutil.h"

using namespace testutil;
using e2e::kCleaver;

namespace {

// The model's page: 16 x 16, texel (x, y) = 16 y + x, all different.
std::string oldPage() {
    // No value repeats on the page, so a block cut from it can match in one place only. The quad's
    // block begins at (2, 3) with 16 * 3 + 2 = 50 and holds no zero, so the zero background of the
    // new page cannot match it either.
    std::vector<uint8_t> pixels(256);
    for (int i = 0; i < 256; i++) pixels[i] = (uint8_t)i;
    return pcxPage(16, 16, pixels);
}

// The new page: 32 x 32 of zeros with the whole old page copied to (12, 5).
std::string newPage() {
    // The copy spans x 12..27 and y 5..20, inside the 32 x 32 page. Old texel (2, 3) = 50 lands at
    // index (5 + 3) * 32 + 12 + 2 = 270, which is (14, 8). The two offsets differ, so a swap of u
    // and v would show.
    std::vector<uint8_t> pixels(32 * 32, 0);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) pixels[(5 + y) * 32 + 12 + x] = (uint8_t)(16 * y + x);
    return pcxPage(32, 32, pixels);
}

// A textured quad and an untextured triangle. The reader lowers the quad's
// growing coordinates by one: (2,3) (9,3) (9,8) (2,8), a block of u 2..9
// and v 3..8 (w = 8, h = 5), found unchanged in the new page at
// (12 + 2, 5 + 3) = (14, 8): every u gains 12 and every v 5.
std::string model(int type, const std::string &page, const std::string &quadUV) {
    // The size is written as 256 256 whatever the page file measures; tests that expect a
    // rewritten texture line have to replace it.
    return "ZYM 2\nTYPE 200\nTEXTURE " + std::to_string(type) + " " + page +
           " 256 256\nLEVELS 1\nLEVEL 1\nPOINTS 4\n"
           "\t0 0 0\n\t100 0 0\n\t100 100 0\n\t0 100 0\nPOLYGONS 2\n"
           "\t     200 4 0 1 2 3 " + quadUV + "\n\t       0 3 0 1 2\n";
}
const std::string kQuadUV = "2 3 10 3 10 9 2 9";
const std::string kRemappedUV = "14 8 21 8 21 13 14 13";

// Each test gets a fresh directory holding both pages. The helpers work inside it and Cleaver runs
// from it, so its messages show bare file names.
class Remap : public ::testing::Test {
protected:
    TempDir dir;
    RunResult cleaver(const std::string &args) { return run(kCleaver + " " + args, dir.path); }
    void put(const std::string &name, const std::string &text) { writeFile(dir.file(name), text); }
    std::string get(const std::string &name) { return readFile(dir.file(name)); }
    bool has(const std::string &name) { return fileExists(dir.file(name)); }
    void SetUp() override {
        put("old.pcx", oldPage());
        put("new.pcx", newPage());
    }
};

TEST_F(Remap, CoordinatesMoveOntoTheNewPageAndTheTextureLineNamesIt) {
    put("m.zym", model(3, "old.pcx", kQuadUV));
    RunResult r = cleaver("m.zym -nobsp -dnew.pcx");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, asWritten("Loading IMD File - m.zym\nRemapping to new texture page\n"
                               " ********* Small polygon!\n"
                               "Creating backup\nSaving IMD - m.zym\n1 files processed\n"));
    // The page type is the model's own; the size is the new page's.
    std::string expected = model(3, "new.pcx", kRemappedUV);
    // The 15 characters replaced are exactly "new.pcx 256 256", the text model() puts in the
    // header.
    expected.replace(expected.find("new.pcx 256 256"), 15, "new.pcx 32 32");
    EXPECT_EQ(get("m.zym"), asWritten(expected));
    // The backup is compared with the raw input, without asWritten, because it has to be the
    // model's old bytes and not a rewritten form.
    EXPECT_EQ(get("m.zym.bak"), model(3, "old.pcx", kQuadUV));
}

TEST_F(Remap, EveryModelOfARunIsRemappedWithItsOwnPageType) {
    put("a.zym", model(1, "old.pcx", kQuadUV));
    put("b.zym", model(7, "old.pcx", kQuadUV));
    // This model has no TEXTURE line. It still counts as a success: the remap has nothing to do
    // and the file is saved as usual.
    put("c.zym", "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t1 0 0\n\t0 1 0\n"
                 "POLYGONS 1\n\t       0 3 0 1 2\n");
    // The quotes keep the shell from expanding the pattern, so Cleaver's own search finds the
    // three models.
    RunResult r = cleaver("'*.zym' -n -dnew.pcx");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(asWritten("Loading IMD File - c.zym\nRemapping to new texture page\n"
                                   "No texture page - nothing to remap\nCreating backup\n")),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(asWritten("3 files processed\n")), std::string::npos);
    EXPECT_NE(get("a.zym").find(asWritten("TEXTURE 1 new.pcx 32 32\n")), std::string::npos);
    EXPECT_NE(get("b.zym").find(asWritten("TEXTURE 7 new.pcx 32 32\n")), std::string::npos);
    for (const char *name : {"a.zym", "b.zym"})
        EXPECT_NE(get(name).find(asWritten("200 4 0 1 2 3 " + kRemappedUV + "\n")),
                  std::string::npos)
            << name;
}

TEST_F(Remap, EveryLevelMovesOntoTheNewPage) {
    // The file has one texture line for all its levels.
    std::string twoLevels = model(0, "old.pcx", kQuadUV);
    twoLevels.replace(twoLevels.find("LEVELS 1"), 8, "LEVELS 2");
    // The trailing newline and the space keep this search off the "LEVELS 2" line. The copy runs
    // to the end of the text, so it takes in the points and both polygons.
    std::string level = twoLevels.substr(twoLevels.find("LEVEL 1\n"));
    level.replace(0, 7, "LEVEL 2");
    // Only the upper v changes, from 3 to 2. The two levels then expect different coordinates, and
    // one level's result cannot pass for the other's.
    level.replace(level.find("2 3 10 3 10 9 2 9"), 17, "2 2 10 2 10 9 2 9");
    put("m.zym", twoLevels + level);
    RunResult r = cleaver("m.zym -nobsp -dnew.pcx");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string out = get("m.zym");
    // The search for level 2's quad starts here, so a match in level 1 does not count.
    size_t second = out.find(asWritten("LEVEL 2\n"));
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_NE(out.find(asWritten("200 4 0 1 2 3 " + kRemappedUV + "\n")), std::string::npos) << out;
    // Level 2's block starts a row higher, at (2, 2): (14, 7) in the new page.
    EXPECT_NE(out.find(asWritten("200 4 0 1 2 3 14 7 21 7 21 13 14 13\n"), second),
              std::string::npos)
        << out;
}

// inner.pcx exists only in sub, while new.pcx lies in the directory of the run: the old page is
// looked up beside the model, the new one from where Cleaver was started.
TEST_F(Remap, ThePageIsLoadedFromTheModelsDirectory) {
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    put("sub/m.zym", model(0, "inner.pcx", kQuadUV));
    put("sub/inner.pcx", oldPage());
    RunResult r = cleaver("'sub/*.zym' -n -dnew.pcx");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(get("sub/m.zym").find(asWritten("200 4 0 1 2 3 " + kRemappedUV + "\n")),
              std::string::npos);
}

// A failed remap costs only the model in hand: it is counted as processed and as unsuccessful, and
// the run ends with status 1. In the third case u = 20 is lowered to 19, past the last column, 15,
// of the old page.
TEST_F(Remap, ModelsWhosePageCannotBeRemappedFailAndStayAsTheyWere) {
    struct Case {
        const char *what;
        std::string model;
        std::string before; // printed between the remap line and the error
        const char *err;
    } cases[] = {
        {"page file missing", model(0, "gone.pcx", kQuadUV), "", "unable to load its texture page"},
        {"page is no PCX", model(0, "text.pcx", kQuadUV), "", "unable to load its texture page"},
        {"coordinates outside the page", model(0, "old.pcx", "2 3 20 3 20 9 2 9"),
         "Polygon 0/2: block (2,3)->(19,8) lies outside the old texture page\n", ""},
    };
    put("text.pcx", "not an image\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put("m.zym", c.model);
        // The build is not switched off here, yet the expected output has no "Generating BSP"
        // line: the remap comes first and its failure skips the build, the backup and the save.
        RunResult r = cleaver("m.zym -dnew.pcx");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, asWritten("Loading IMD File - m.zym\nRemapping to new texture page\n" +
                                   c.before +
                                   "Error whilst remapping IMD\n1 files processed\n"
                                   "1 files were unsuccessfully processed\n"));
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(get("m.zym"), c.model);
        EXPECT_FALSE(has("m.zym.bak"));
    }
}

// Status 255 sets this apart from the status 1 of a failed model. The output has no "Loading IMD
// File" line, which shows that the new page is checked before the first model is opened.
TEST_F(Remap, ANewPageThatCannotBeLoadedEndsTheRunBeforeAnyFile) {
    PcxFields wide;
    wide.xmax = 299; // 300 x 1
    struct Case {
        const char *option;
        const char *err;
    } cases[] = {
        {"-dmissing.pcx", "missing.pcx: not a readable 8-bit PCX image"},
        {"-dtrunc.pcx", "trunc.pcx: not a readable 8-bit PCX image"},
        {"-dwide.pcx", "wide.pcx: 300 x 1 texels"},
        {"-dnew.bmp", "new.bmp: a new texture page must be named NAME.pcx"},
        {"-dnew.old.pcx", "must be named NAME.pcx"},
        {"-d.pcx", "must be named NAME.pcx"},
    };
    // 300 bytes reach past the 128-byte PCX header, so the header is whole and the pixel data
    // breaks off.
    put("trunc.pcx", newPage().substr(0, 300));
    // Each pair 0xFF, 1 is a run of 63 texels of value 1. Five runs give 315, enough for the 300
    // texels of the row, so the size is what gets refused.
    put("wide.pcx", pcxHeader(wide) + bytes({0xFF, 1, 0xFF, 1, 0xFF, 1, 0xFF, 1, 0xFF, 1}));
    // Both files hold a good page, so their names alone cause the refusal: one has the wrong
    // extension, the other a second full stop.
    put("new.bmp", newPage());
    put("new.old.pcx", newPage());
    // Written once for all cases, since no run may change it; a rewrite in one case would also
    // fail the cases after it.
    put("m.zym", model(0, "old.pcx", kQuadUV));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        RunResult r = cleaver(std::string("m.zym -v ") + c.option);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, asWritten("Entering Verbose mode\nUnable to load new texture page\n"));
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(get("m.zym"), model(0, "old.pcx", kQuadUV));
        EXPECT_FALSE(has("m.zym.bak"));
    }
}

} // namespace
