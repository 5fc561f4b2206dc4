// zympage and its page module: images of known colours to PCX pages the
// model library reads back, fitting and packing, the median cut, and the
// refusals that leave no file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Image.h"
#include "Mem.h"
#include "Page.h"
#include "Pcx.h"
#include "stb_image.h"
#include "stb_image_write.h"
#include "testutil.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// An RGB PNG file of the pixels, rows top to bottom.
void writePng(const std::string &path, int width, int height, const std::vector<Rgb> &pixels) {
    ASSERT_EQ(pixels.size(), (size_t)width * height);
    ASSERT_TRUE(stbi_write_png(path.c_str(), width, height, 3, pixels.data(), width * 3));
}

class Zympage : public ::testing::Test {
protected:
    testutil::TempDir dir;
    std::string f(const std::string &name) const { return dir.file(name); }
    testutil::RunResult program(const std::string &args) {
        return testutil::run(testutil::programCommand(testutil::programPath("ZYMPAGE_BIN", ZYMPAGE_BIN)) + " " + args, dir.path);
    }
};

// The page as the model library's decoder reads it.
struct Decoded {
    PcxImage image = {0, 0, nullptr};
    PcxPalette palette;
    ~Decoded() { gm_PCXRelease(&image); }
};

TEST_F(Zympage, KnownColoursGiveThoseIndicesAndPalette) {
    testutil::ReportCapture reports; // the decoder's palette notice
    // Red, green, blue / blue, white, red: numbered as they first appear.
    writePng(f("four.png"), 3, 2, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 255}, {255, 255, 255}, {255, 0, 0}});
    auto r = program("four.png page.pcx");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, testutil::asWritten("four.png: 3 x 2 pixels at (0, 0), 3 x 2 texels\npage.pcx: 3 x 2 texels, 4 colours\n"));

    Decoded d;
    ASSERT_TRUE(gm_PCXLoadFile(f("page.pcx").c_str(), &d.image, d.palette));
    ASSERT_EQ(d.image.width, 3);
    ASSERT_EQ(d.image.height, 2);
    const uint8_t want[] = {0, 1, 2, 2, 3, 0};
    EXPECT_EQ(0, memcmp(d.image.pixels, want, 6));
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    EXPECT_EQ(0, memcmp(d.palette, colours, sizeof colours));
    for (int k = 4; k < 256; k++)
        EXPECT_TRUE(d.palette[k][0] == 0 && d.palette[k][1] == 0 && d.palette[k][2] == 0) << k;

    // The framework's decoder reads the same page.
    std::string bytes = testutil::readFile(f("page.pcx"));
    uint8_t *copy = (uint8_t *)MALLOC(bytes.size());
    memcpy(copy, bytes.data(), bytes.size());
    int w = 0, h = 0;
    uint8_t *pixels = nullptr, *palette = nullptr;
    ASSERT_TRUE(imageParsePCX(copy, (uint32_t)bytes.size(), &w, &h, &pixels, &palette));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(0, memcmp(pixels, want, 6));
    EXPECT_EQ(palette[4 * 3 + 0], 255); // white, then its 0
    EXPECT_EQ(palette[4 * 3 + 3], 0);
    FREE(pixels);
    FREE(palette);
    FREE(copy);
}

TEST_F(Zympage, RunsOfAValueAboveC0AreEscaped) {
    // 0xC5 as a single index must go out as C1 C5, not as a run byte; a row
    // of 70 equal texels needs two runs (63 + 7).
    PagePixels page;
    page.width = 70;
    page.height = 2;
    page.index.assign(140, 7);
    page.index[70] = 0xc5;
    std::vector<uint8_t> pcx = pageEncodePcx(page);
    const uint8_t data[] = {0xff, 7, 0xc7, 7, 0xc1, 0xc5, 0xff, 7, 0xc6, 7};
    ASSERT_EQ(pcx.size(), 128 + sizeof data + 769);
    EXPECT_EQ(0, memcmp(&pcx[128], data, sizeof data));
    EXPECT_EQ(pcx[128 + sizeof data], 12);
}

TEST_F(Zympage, ALargeImageIsScaledToFitKeepingItsShape) {
    testutil::ReportCapture reports;
    // 512 x 300 at half size is 256 x 150; one colour stays that colour.
    writePng(f("big.png"), 512, 300, std::vector<Rgb>(512 * 300, Rgb{10, 20, 30}));
    auto r = program("big.png page.pcx --bmp page.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("big.png: 512 x 300 pixels at (0, 0), 256 x 150 texels (scaled down)"), std::string::npos)
        << r.out;
    Decoded d;
    ASSERT_TRUE(gm_PCXLoadFile(f("page.pcx").c_str(), &d.image, d.palette));
    EXPECT_EQ(d.image.width, 256);
    EXPECT_EQ(d.image.height, 150);
    EXPECT_TRUE(testutil::allBytes(d.image.pixels, 256 * 150, 0));
    EXPECT_EQ(d.palette[0][0], 10);
    EXPECT_EQ(d.palette[0][1], 20);
    EXPECT_EQ(d.palette[0][2], 30);
    // The BMP holds the same texels: stb reads it as 256 x 150 of that colour.
    int w = 0, h = 0, n = 0;
    ASSERT_TRUE(stbi_info(f("page.bmp").c_str(), &w, &h, &n));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 150);
}

TEST_F(Zympage, ScalingAveragesThePixelsItCovers) {
    // 4 x 2 to 2 x 1: each new pixel is the mean of a 2 x 2 block.
    PageImage image;
    image.width = 4;
    image.height = 2;
    image.rgb = {0, 0, 0, 100, 0, 0, 10, 10, 10, 10, 10, 10,
                 100, 0, 0, 200, 0, 0, 10, 10, 10, 30, 30, 30};
    PageImage half = pageScale(image, 2, 1);
    EXPECT_EQ(half.rgb, (std::vector<uint8_t>{100, 0, 0, 15, 15, 15}));
}

TEST_F(Zympage, ImagesArePackedTallestFirstAndScaledTogether) {
    struct Case {
        const char *name;
        std::vector<PagePlace> sizes;
        std::vector<PagePlace> places;
        int32_t width, height;
        bool scaled;
    } cases[] = {
        {"side by side", {{0, 0, 4, 4}, {0, 0, 2, 6}}, {{2, 0, 4, 4}, {0, 0, 2, 6}}, 6, 6, false},
        {"next row", {{0, 0, 200, 100}, {0, 0, 100, 50}}, {{0, 0, 200, 100}, {0, 100, 100, 50}}, 200, 150, false},
        {"full page", {{0, 0, 256, 256}}, {{0, 0, 256, 256}}, 256, 256, false},
        // Two pages' worth: every side shrinks by one factor until both fit.
        {"scaled", {{0, 0, 256, 256}, {0, 0, 256, 256}}, {}, 0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PagePlace> places;
        int32_t w = 0, h = 0;
        double factor = pagePack(c.sizes, places, w, h);
        ASSERT_EQ(places.size(), c.sizes.size());
        EXPECT_EQ(factor < 1, c.scaled);
        if (!c.scaled) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
            for (size_t i = 0; i < places.size(); i++) {
                EXPECT_EQ(places[i].x, c.places[i].x) << i;
                EXPECT_EQ(places[i].y, c.places[i].y) << i;
                EXPECT_EQ(places[i].width, c.places[i].width) << i;
                EXPECT_EQ(places[i].height, c.places[i].height) << i;
            }
        } else {
            EXPECT_LE(w, 256);
            EXPECT_LE(h, 256);
            // Two equal squares side by side: at most 128 each.
            EXPECT_LE(places[0].width, 128);
            EXPECT_EQ(places[0].width, places[1].width);
            EXPECT_NE(places[0].x, places[1].x);
        }
    }
}

TEST_F(Zympage, MoreThan256ColoursAreCutToNearColours) {
    // 16 reds (steps of 16) by 32 greens (steps of 8): 512 colours, one pixel
    // each. Halving every box twice over pairs neighbours, so no texel's
    // colour moves by more than one step of its channel.
    PageImage image;
    image.width = 16;
    image.height = 32;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 16; x++) image.rgb.insert(image.rgb.end(), {(uint8_t)(x * 16), (uint8_t)(y * 8), 0});
    PagePixels page;
    pageQuantise(image, page);
    EXPECT_EQ(page.colours, 256);
    for (int i = 0; i < 16 * 32; i++) {
        const uint8_t *want = &image.rgb[i * 3], *got = page.palette[page.index[i]];
        EXPECT_LE(abs(want[0] - got[0]), 16) << i;
        EXPECT_LE(abs(want[1] - got[1]), 8) << i;
        EXPECT_EQ(got[2], 0) << i;
    }
}

TEST_F(Zympage, BadInputIsRefusedAndWritesNothing) {
    writePng(f("good.png"), 2, 2, std::vector<Rgb>(4, Rgb{1, 2, 3}));
    std::string png = testutil::readFile(f("good.png"));
    testutil::writeFile(f("text.png"), "this is not an image\n");
    testutil::writeFile(f("cut.png"), png.substr(0, png.size() / 2));
    testutil::writeFile(f("empty.png"), "");
    // A BMP header saying 0 x 0 pixels.
    std::string zero = "BM" + std::string(52, '\0');
    zero[10] = 54;
    zero[14] = 40;
    zero[26] = 1;
    zero[28] = 24;
    testutil::writeFile(f("zero.bmp"), zero);
    mkdir(f("page-dir.pcx").c_str(), 0755);
    struct Case {
        const char *name, *args, *out, *reason;
    } cases[] = {
        {"not an image", "text.png page.pcx", "page.pcx", "zympage: text.png: not an image that can be read"},
        {"truncated", "cut.png page.pcx", "page.pcx", "zympage: cut.png: "},
        {"empty", "empty.png page.pcx", "page.pcx", "zympage: empty.png: empty file, not an image"},
        {"zero size", "zero.bmp page.pcx", "page.pcx", "zympage: zero.bmp: "},
        {"missing", "none.png page.pcx", "page.pcx", "zympage: none.png: No such file or directory"},
        {"unwritable", "good.png nodir/page.pcx", "nodir/page.pcx", "zympage: nodir/page.pcx: No such file"},
        {"a folder", "good.png page-dir.pcx", "page-dir.pcx.tmp", "zympage: page-dir.pcx: "},
        // The BMP cannot be written: the page is not written either.
        {"bmp unwritable", "good.png page.pcx --bmp nodir/page.bmp", "page.pcx", "zympage: nodir/page.bmp: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = program(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.reason, 0), 0u) << r.err;
        EXPECT_FALSE(testutil::fileExists(f(c.out)));
        EXPECT_FALSE(testutil::fileExists(f("page.pcx.tmp")));
    }
}

TEST_F(Zympage, CommandLine) {
    struct Case {
        const char *name, *args;
        int status;
        const char *out, *err;
    } cases[] = {
        {"help", "--help", 0, "Usage: zympage", ""},
        {"version", "--version", 0, "zympage " TOOLSET_VERSION "\n", ""},
        {"no page", "a.png", 2, "", "zympage: no PAGE.pcx given\n"},
        {"not pcx", "a.png page.png", 2, "", "zympage: the page page.png must be named NAME.pcx\n"},
        {"bmp name", "a.png page.pcx --bmp x.png", 2, "", "zympage: --bmp x.png must be named NAME.bmp\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = program(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(testutil::asWritten(c.out)), std::string::npos) << r.out;
        EXPECT_EQ(r.err.rfind(testutil::asWritten(c.err), 0), 0u) << r.err;
        if (c.status == 2) {
            EXPECT_NE(r.err.find("Usage: zympage"), std::string::npos);
        }
    }
}

} // namespace
