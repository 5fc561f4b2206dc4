// Texture page remapping on small hand-made pages: exact and best matches,
// the reports, and the blocks and polygons that are refused or skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Imd.h"
#include "Tex.h"
#include "cleaver.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A page image with one byte per texel, stored row by row without padding.
struct Page {
    int width, height;
    Bytes pixels;
    Page(int w, int h, uint8_t fill) : width(w), height(h), pixels((size_t)w * h, fill) {}
    // There is no bounds check: an x past the right edge would land in the next row.
    uint8_t &at(int x, int y) { return pixels[(size_t)y * width + x]; }
};

// The texels of the test block: 1 + 10 r + c, all different, so that the
// block matches only where it was copied.
uint8_t blockTexel(int r, int c) { return (uint8_t)(1 + 10 * r + c); }

// Draws rows x columns of the block at (x, y).
void drawBlock(Page &page, int x, int y, int rows, int columns) {
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) page.at(x + c, y + r) = blockTexel(r, c);
}

// A short description of one polygon, from which makeLevel builds an ImdPoly. The values come in
// pairs, so kQuad's eight numbers give four corners.
struct Poly {
    uint32_t flags;
    std::vector<int> uv; // u, v per corner
};

// Builds a level and its pages in memory, runs the remapping on them and keeps what was printed.
// The vectors own the storage that the level points into, so they must not change between
// makeLevel and the last look at the results.
class RemapTest : public ::testing::Test {
protected:
    // Pages are allocated one by one because the tests hold references to them, which growth of a
    // vector of Page objects would invalidate.
    std::vector<Page *> pages;
    std::vector<ImdPoly> polys;
    std::vector<Bytes> coords;
    std::vector<Bytes> indices;
    ImdShape level{};
    std::string out;

    void TearDown() override {
        // The texture table is emptied before the pages go, since its entries were given pointers
        // to the pages' pixels.
        for (int i = 0; i < MAX_TEXPAGES; i++) gm_TexRelease(i);
        for (Page *p : pages) delete p;
    }
    Page &page(int w, int h, uint8_t fill) {
        pages.push_back(new Page(w, h, fill));
        return *pages.back();
    }
    int registered(Page &p) {
        int index = gm_TexLoadNew("", "p.pcx", 0, 0, 0);
        EXPECT_EQ(gm_TexSetImage(index, p.width, p.height, p.pixels.data()), 1);
        return index;
    }
    void makeLevel(int texpage, const std::vector<Poly> &list) {
        // Starts again from cleared polygons, so a test can call makeLevel once per row without
        // carrying over flags or coordinates.
        polys.assign(list.size(), ImdPoly{});
        coords.clear();
        indices.clear();
        for (const Poly &p : list) {
            // Each int is narrowed to a byte, so coordinates must lie within 0 to 255.
            coords.emplace_back(p.uv.begin(), p.uv.end());
            indices.emplace_back(p.uv.size() / 2, 0);
        }
        // Pointers are taken in a second pass, when the coordinate and index vectors have their
        // final size.
        for (size_t i = 0; i < list.size(); i++) {
            polys[i].flags = list[i].flags;
            polys[i].npnts = (uint16_t)(list[i].uv.size() / 2);
            polys[i].texcoord = coords[i].data();
            polys[i].pindex = indices[i].data();
        }
        level = ImdShape{};
        level.texpage = texpage;
        level.npolys = (int)polys.size();
        level.polys = polys.data();
    }
    // Runs the remapping and returns its result: 1 when the level was moved to the new page, 0
    // when it was refused. The printed text is left in out and replaced by the next call.
    int remap(int newPage) {
        testing::internal::CaptureStdout();
        int result = RemapToTexturePage(&level, newPage);
        // Pushes buffered C output into the capture before it is read.
        fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        return result;
    }
    // Reads the bytes that the polygon's texcoord points to, so it shows the coordinates after any
    // rewriting in place.
    std::vector<int> uv(int i) { return std::vector<int>(coords[i].begin(), coords[i].end()); }
};

// A quad spanning u 10..19 and v 20..30: w = 10, h = 10.
const std::vector<int> kQuad = {10, 20, 19, 20, 19, 30, 10, 30};

TEST_F(RemapTest, ExactMatchShiftsTheCoordinates) {
    Page &from = page(64, 64, 0), &to = page(64, 64, 200);
    // The source gets eleven rows and the target only ten. The width counts both end columns, 19 -
    // 10 + 1 = 10, but the height is 30 - 20 = 10, so row 30 is not compared and the match is
    // still exact.
    drawBlock(from, 10, 20, 11, 10);
    drawBlock(to, 40, 8, 10, 10);
    int oldPage = registered(from), newPage = registered(to);
    makeLevel(oldPage, {{PF_TEXTURED, kQuad}});
    ASSERT_EQ(remap(newPage), 1);
    // 30 added to every u, 12 taken from every v.
    EXPECT_EQ(uv(0), (std::vector<int>{40, 8, 49, 8, 49, 18, 40, 18}));
    EXPECT_EQ(out, "");
    EXPECT_EQ(level.texpage, newPage);
}

TEST_F(RemapTest, BestMatchReportsDifferencesAndPercentage) {
    // The block has 10 x 10 = 100 texels, so the count and the percentage are the same number. The
    // rows at 20 and 21 fix the limit: the warning appears only above 20%.
    struct Case {
        int changed;
        const char *report;
    } cases[] = {
        {5, "Best match is @(3,4) with 5 differances - 5%\n\n"},
        {20, "Best match is @(3,4) with 20 differances - 20%\n\n"},
        {21, "Best match is @(3,4) with 21 differances - 21% ****** Not a good match!\n\n"},
        {30, "Best match is @(3,4) with 30 differances - 30% ****** Not a good match!\n\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.changed);
        Page &from = page(32, 32, 0), &to = page(32, 32, 200);
        drawBlock(from, 10, 20, 11, 10);
        drawBlock(to, 3, 4, 10, 10);
        // Spoils texels row by row from the block's top left; the 21st, i = 20, is at (3,6). The
        // value 250 does not occur in the block, whose largest texel here is 1 + 90 + 9 = 100.
        for (int i = 0; i < c.changed; i++) to.at(3 + i % 10, 4 + i / 10) = 250;
        int oldPage = registered(from), newPage = registered(to);
        makeLevel(oldPage, {{PF_TEXTURED, kQuad}});
        ASSERT_EQ(remap(newPage), 1);
        EXPECT_EQ(out, std::string("No perfect match found for (10,20)->(19,30) Polygon 0/1  "
                                   "Scanning...\n") + c.report);
        // The best position is used even when it is reported as a poor match: 7 is taken from
        // every u and 16 from every v.
        EXPECT_EQ(uv(0), (std::vector<int>{3, 4, 12, 4, 12, 14, 3, 14}));
        gm_TexRelease(oldPage);
        gm_TexRelease(newPage);
    }
}

TEST_F(RemapTest, BestMatchTiesGoToTheFirstPositionInScanOrder) {
    Page &from = page(32, 32, 0), &to = page(32, 32, 200);
    drawBlock(from, 10, 20, 11, 10);
    drawBlock(to, 3, 4, 10, 10);
    drawBlock(to, 15, 2, 10, 10); // an earlier row, a later column
    for (int i = 0; i < 5; i++) {
        // Each copy gets five wrong texels, in its first row here and in its last row below, so
        // the two tie and only the scan order can decide. Row 2 is scanned before row 4, so (15,2)
        // wins although its column is larger.
        to.at(3 + i, 4) = 250;
        to.at(15 + i, 11) = 250;
    }
    makeLevel(registered(from), {{PF_TEXTURED, kQuad}});
    ASSERT_EQ(remap(registered(to)), 1);
    EXPECT_NE(out.find("Best match is @(15,2) with 5 differances - 5%\n\n"), std::string::npos)
        << out;
    EXPECT_EQ(uv(0), (std::vector<int>{15, 2, 24, 2, 24, 12, 15, 12}));
}

TEST_F(RemapTest, SmallPolygonIsReportedWithOrWithoutAnExactMatch) {
    // u 10..18 and v 20..29: 9 x 9 = 81 texels.
    const std::vector<int> small = {10, 20, 18, 20, 18, 29, 10, 29};
    // A block of 81 texels is called small, while the 100 texels of kQuad are not. The remark
    // follows the match report when there is one, and stands alone after an exact match.
    struct Case {
        bool exact;
        const char *out;
    } cases[] = {
        {true, " ********* Small polygon!\n"},
        {false, "No perfect match found for (10,20)->(18,29) Polygon 0/1  Scanning...\n"
                "Best match is @(5,6) with 1 differances - 1%\n\n ********* Small polygon!\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exact);
        Page &from = page(32, 32, 0), &to = page(32, 32, 200);
        drawBlock(from, 10, 20, 10, 9);
        drawBlock(to, 5, 6, 9, 9);
        // Texel (9,9) is row 3, column 4 of the copy. One difference in 81 is 1.2 percent, printed
        // as 1.
        if (!c.exact) to.at(9, 9) = 250;
        makeLevel(registered(from), {{PF_TEXTURED, small}});
        ASSERT_EQ(remap(registered(to)), 1);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(uv(0), (std::vector<int>{5, 6, 13, 6, 13, 15, 5, 15}));
        // Empties the whole table, because the page indices were not kept in this row.
        for (int i = 0; i < MAX_TEXPAGES; i++) gm_TexRelease(i);
    }
}

TEST_F(RemapTest, LastColumnAndLastRowPositionsAreNeverTried) {
    // With a 20 x 20 page and a 10 x 10 block, X and Y run from 0 to 9, so a copy starting at 10
    // is passed over although it would just fit. Every position tried differs in all 100 texels,
    // and the first of them, (0,0), is kept.
    struct Case {
        int x, y; // where the only copy is: X = new width - w or Y = new height - h
    } cases[] = {{10, 0}, {0, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        Page &from = page(32, 32, 0), &to = page(20, 20, 200);
        drawBlock(from, 10, 20, 11, 10);
        drawBlock(to, c.x, c.y, 10, 10);
        makeLevel(registered(from), {{PF_TEXTURED, kQuad}});
        ASSERT_EQ(remap(registered(to)), 1);
        EXPECT_EQ(out, "No perfect match found for (10,20)->(19,30) Polygon 0/1  Scanning...\n"
                       "Best match is @(0,0) with 100 differances - 100% ****** Not a good "
                       "match!\n\n");
        EXPECT_EQ(uv(0), (std::vector<int>{0, 0, 9, 0, 9, 10, 0, 10}));
        for (int i = 0; i < MAX_TEXPAGES; i++) gm_TexRelease(i);
    }
}

TEST_F(RemapTest, CornersOnOneRowMatchAtTheOrigin) {
    // h = 0: no rows to compare, so the first position matches.
    Page &from = page(16, 16, 7), &to = page(16, 16, 9);
    // The pages differ in every texel, so the match can only come from comparing nothing. The
    // shift of -5 and -7 moves the lowest u and v to 0, and the third corner's u goes from 7 to 2.
    makeLevel(registered(from), {{PF_TEXTURED, {5, 7, 9, 7, 7, 7}}});
    ASSERT_EQ(remap(registered(to)), 1);
    EXPECT_EQ(uv(0), (std::vector<int>{0, 0, 4, 0, 2, 0}));
    EXPECT_EQ(out, " ********* Small polygon!\n");
}

TEST_F(RemapTest, PolygonsWithoutTextureCoordinatesAreLeftAlone) {
    Page &from = page(32, 32, 0), &to = page(32, 32, 200);
    drawBlock(from, 10, 20, 11, 10);
    drawBlock(to, 2, 1, 10, 10);
    // Untextured coordinates would lie outside both pages.
    makeLevel(registered(from), {{0, {250, 250, 251, 251, 252, 250}},
                                 {PF_PSX, kQuad},
                                 {PF_TWOSIDED, {0, 0, 31, 31, 0, 31}}});
    // The third polygon spans 32 columns, as wide as the new page, and would be refused if it were
    // examined. A result of 1 therefore also shows that it was skipped.
    ASSERT_EQ(remap(registered(to)), 1);
    EXPECT_EQ(uv(0), (std::vector<int>{250, 250, 251, 251, 252, 250}));
    // PF_PSX alone is enough for a polygon to be remapped: 8 is taken from every u and 19 from
    // every v.
    EXPECT_EQ(uv(1), (std::vector<int>{2, 1, 11, 1, 11, 11, 2, 11}));
    EXPECT_EQ(uv(2), (std::vector<int>{0, 0, 31, 31, 0, 31}));
    EXPECT_EQ(out, "");
}

// The first polygon fits in every row that gets as far as the polygons, and the second is the one
// refused. The first must still keep its coordinates, so all blocks have to be checked before any
// coordinate is written.
TEST_F(RemapTest, RefusedBlocksAndPagesLeaveTheLevelUnchanged) {
    // A block as wide or as tall as the new page is refused because no position would be left to
    // try: 10 - 10 = 0. The one-row block has no texels to compare, yet its width is still
    // checked. Polygon numbers in the messages start at 0.
    struct Case {
        const char *what;
        int oldW, oldH, newW, newH;
        std::vector<int> second; // the second polygon's corners
        const char *out;
    } cases[] = {
        {"as wide as the new page", 32, 32, 10, 32, kQuad,
         "Polygon 1/2: block (10,20)->(19,30) does not fit the new texture page\n"},
        {"as tall as the new page", 32, 32, 32, 10, kQuad,
         "Polygon 1/2: block (10,20)->(19,30) does not fit the new texture page\n"},
        {"one row, as wide as the new page", 32, 32, 10, 32, {10, 20, 19, 20, 15, 20},
         "Polygon 1/2: block (10,20)->(19,20) does not fit the new texture page\n"},
        {"past the old page's right edge", 16, 32, 32, 32, kQuad,
         "Polygon 1/2: block (10,20)->(19,30) lies outside the old texture page\n"},
        {"past the old page's bottom", 32, 25, 32, 32, kQuad,
         "Polygon 1/2: block (10,20)->(19,30) lies outside the old texture page\n"},
        {"a new page larger than 256", 32, 32, 257, 16, kQuad,
         "New texture page is larger than 256 x 256 texels\n"},
    };
    const std::vector<int> first = {0, 0, 3, 0, 3, 3};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Page &from = page(c.oldW, c.oldH, 1), &to = page(c.newW, c.newH, 2);
        int oldPage = registered(from), newPage = registered(to);
        makeLevel(oldPage, {{PF_TEXTURED, first}, {PF_TEXTURED, c.second}});
        EXPECT_EQ(remap(newPage), 0);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(uv(0), first);
        EXPECT_EQ(uv(1), c.second);
        EXPECT_EQ(level.texpage, oldPage);
        gm_TexRelease(oldPage);
        gm_TexRelease(newPage);
    }
}

TEST_F(RemapTest, PagesWithoutImagesAreRefused) {
    Page &p = page(16, 16, 0);
    int withImage = registered(p);
    // Registered second, so it gets index 1, the number in both messages. The level uses it first
    // as the old page and then as the new one.
    int without = gm_TexLoadNew("", "bare.pcx", 0, 0, 0);
    makeLevel(without, {{PF_TEXTURED, {0, 0, 1, 1, 0, 1}}});
    EXPECT_EQ(remap(withImage), 0);
    EXPECT_EQ(out, "Texture page 1 has no image to remap from\n");
    makeLevel(withImage, {{PF_TEXTURED, {0, 0, 1, 1, 0, 1}}});
    EXPECT_EQ(remap(without), 0);
    EXPECT_EQ(out, "Texture page 1 has no image to remap to\n");
    // An index outside the table is refused as well, and the level keeps its page.
    EXPECT_EQ(remap(-1), 0);
    EXPECT_EQ(level.texpage, withImage);
}

TEST(CountDifferences, CountsDifferingPositions) {
    // The length is separate from the vectors, so a row can show that bytes past it are ignored.
    // With length 0 the differing first bytes are never looked at.
    struct Case {
        Bytes a, b;
        int length, differences;
    } cases[] = {
        {{1, 2, 3}, {1, 2, 3}, 3, 0},
        {{1, 2, 3}, {3, 2, 1}, 3, 2},
        {{0, 0, 0, 0}, {1, 1, 1, 1}, 4, 4},
        {{1, 2, 3}, {9, 2, 3}, 0, 0},
        {{5, 6, 7}, {5, 6, 8}, 2, 0}, // only length bytes count
    };
    for (const Case &c : cases) EXPECT_EQ(CountDifferences(c.a.data(), c.b.data(), c.length), c.differences);
}

} // namespace
