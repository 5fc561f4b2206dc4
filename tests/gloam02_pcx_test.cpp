// The model library's PCX decoder: header acceptance, sizes, run lengths,
// the palette and truncated or oversized data, in the file and memory forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Mem.h"
#include "Pcx.h"
#include "images.h"
#include "testutil.h"

namespace {

using namespace testutil;

// The pointer stays good only while the string lives. Calls below pass temporaries such as image +
// pcxPalette(), which last until the end of the full expression, so the result must not be stored
// past it.
const uint8_t *u8(const std::string &s) { return (const uint8_t *)s.data(); }

// Header for an image of width x height at the origin.
PcxFields sized(int width, int height) {
    // The minimum fields keep the defaults of PcxFields. A size is maximum less minimum plus one,
    // so with minimum 0 the maximum must be one below the size.
    PcxFields f;
    f.xmax = width - 1;
    f.ymax = height - 1;
    return f;
}

// Copies the pixels out so they can still be compared after the image is released. The size_t cast
// comes before the multiplication, which is therefore not done in int.
std::vector<uint8_t> pixelsOf(const PcxImage &image) {
    return std::vector<uint8_t>(image.pixels, image.pixels + (size_t)image.width * image.height);
}

// Loads from memory; on success gives the pixels and releases the image.
bool loadMem(const std::string &file, std::vector<uint8_t> *pixels = nullptr, int *width = nullptr,
             int *height = nullptr) {
    // The null pointer lets the failure branch tell whether a refused load wrote to the caller's
    // image.
    PcxImage image = {0, 0, nullptr};
    if (!gm_PCXLoadMem(u8(file), file.size(), &image, nullptr)) {
        EXPECT_EQ(image.pixels, nullptr) << "image touched by a failed load";
        return false;
    }
    // The copy has to come before gm_PCXRelease, which gives the pixel memory back.
    if (pixels) *pixels = pixelsOf(image);
    if (width) *width = image.width;
    if (height) *height = image.height;
    gm_PCXRelease(&image);
    return true;
}

// Compares the tracked block count after each test with the count before it, not with zero, so
// blocks held by the process beforehand do not matter. A test that keeps a loaded image fails
// here.
class PcxTest : public ::testing::Test {
protected:
    int blocks = 0;
    void SetUp() override { blocks = memBlockCount(); }
    void TearDown() override { EXPECT_EQ(memBlockCount(), blocks) << "tracked blocks left"; }
};

TEST_F(PcxTest, HeaderAcceptedForManufacturer10OrVersion5At8Bits) {
    // The refused rows of 8 bits, 0/0 and 9/4, have neither manufacturer 10 nor version 5. The
    // other refused rows have both and fail on the bit depth alone.
    struct Case {
        int manufacturer, version, bits, encoding, planes;
        bool accepted;
    } cases[] = {
        {10, 5, 8, 1, 1, true},  {10, 0, 8, 1, 1, true}, {0, 5, 8, 1, 1, true},
        {10, 3, 8, 0, 3, true}, // encoding and planes are not checked
        {0, 0, 8, 1, 1, false},  {9, 4, 8, 1, 1, false}, {10, 5, 4, 1, 1, false},
        {10, 5, 1, 1, 1, false}, {10, 5, 24, 1, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.manufacturer << " " << c.version << " " << c.bits);
        PcxFields f = sized(2, 1);
        f.manufacturer = c.manufacturer;
        f.version = c.version;
        f.bits = c.bits;
        f.encoding = c.encoding;
        f.planes = c.planes;
        std::vector<uint8_t> pixels;
        // Bytes 4 and 5 are below 0xC0 and stand for themselves, so an accepted 2 x 1 header must
        // give exactly those two pixels.
        EXPECT_EQ(loadMem(pcxHeader(f) + bytes({4, 5}), &pixels), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(pixels, (std::vector<uint8_t>{4, 5}));
        }
    }
}

TEST_F(PcxTest, SizeIsMaximumLessMinimumPlusOne) {
    // The fields are signed 16-bit values. From -2 to 1 the width is 1 + 2 + 1 = 4; 65535 reads as
    // -1, so with maximum 0 the width is 0 + 1 + 1 = 2.
    struct Case {
        int xmin, xmax, ymin, ymax, width, height;
    } cases[] = {
        {10, 19, 0, 0, 10, 1}, {0, 0, 5, 7, 1, 3}, {-2, 1, -1, -1, 4, 1}, {65535, 0, 0, 0, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.xmin << ".." << c.xmax);
        PcxFields f;
        f.xmin = c.xmin;
        f.xmax = c.xmax;
        f.ymin = c.ymin;
        f.ymax = c.ymax;
        int width = 0, height = 0;
        // There is data for exactly the expected size. A size read too large would run out of data
        // and fail the load, and one read too small is caught by the comparisons below.
        std::string data = pcxEncode(std::vector<uint8_t>((size_t)c.width * c.height, 3));
        EXPECT_TRUE(loadMem(pcxHeader(f) + data, nullptr, &width, &height));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST_F(PcxTest, RunLengths) {
    // A byte of 0xC0 or more carries a count in its low six bits and the next byte is the value:
    // 0xC5 is a run of 5 and 0xFF one of 63. In the last row four twos fill row 0 and start row 1,
    // so runs pass over row ends.
    struct Case {
        const char *what;
        int width, height;
        std::string data;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {"0xC3 0x07 is three sevens", 3, 1, bytes({0xC3, 0x07}), {7, 7, 7}},
        {"0xC0 stores nothing", 2, 1, bytes({0xC0, 0x55, 0x01, 0x02}), {1, 2}},
        {"bytes below 0xC0 stand for themselves", 3, 1, bytes({0x00, 0x80, 0xBF}), {0, 0x80, 0xBF}},
        {"a run's value may have its top bits set", 2, 1, bytes({0xC1, 0xC5, 0xC1, 0xFF}),
         {0xC5, 0xFF}},
        {"longest run, 63", 63, 1, bytes({0xFF, 0x09}), std::vector<uint8_t>(63, 9)},
        {"a run across the end is cut", 2, 2, bytes({0x01, 0xC5, 0x09}), {1, 9, 9, 9}},
        {"rows run on with no padding", 3, 2, bytes({0xC4, 0x02, 0xC2, 0x03}), {2, 2, 2, 2, 3, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(loadMem(pcxHeader(sized(c.width, c.height)) + c.data, &pixels));
        EXPECT_EQ(pixels, c.pixels);
    }
}

TEST_F(PcxTest, TruncatedOrOversizedDataIsRefused) {
    struct Case {
        const char *what;
        std::string file;
    } cases[] = {
        {"shorter than the header", pcxHeader(sized(1, 1)).substr(0, 127)},
        {"no image data", pcxHeader(sized(1, 1))},
        {"data ends before the image is full", pcxHeader(sized(4, 1)) + bytes({0xC3, 0x01})},
        {"a run without its value", pcxHeader(sized(4, 1)) + bytes({0x01, 0xC3})},
        {"x maximum below x minimum", [] {
             // The width comes to 3 - 5 + 1 = -1. Four data bytes follow, so the refusal has to
             // come from the size and not from a lack of data.
             PcxFields f;
             f.xmin = 5;
             f.xmax = 3;
             return pcxHeader(f) + bytes({1, 1, 1, 1});
         }()},
        {"y maximum below y minimum", [] {
             PcxFields f;
             f.ymin = 1;
             f.ymax = 0xFFFF; // -1
             return pcxHeader(f) + bytes({1, 1, 1, 1});
         }()},
        {"65536 x 65536 from a few bytes", [] {
             PcxFields f;
             // Each side is 32767 + 32768 + 1 = 65536, and the product 2^32 becomes 0 in 32 bits.
             // A pixel count kept in 32 bits would look like an empty image and let the file
             // through.
             f.xmin = f.ymin = 0x8000; // -32768
             f.xmax = f.ymax = 0x7FFF;
             return pcxHeader(f) + bytes({0xFF, 1, 0xFF, 1});
         }()},
        // Two bytes give at most 63 pixels.
        {"64 pixels from two bytes", pcxHeader(sized(64, 1)) + bytes({0xFF, 0x01})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(loadMem(c.file));
    }
}

TEST_F(PcxTest, PaletteIsReadFromWhereTheImageDataEnds) {
    ReportCapture reports;
    // The value byte of the cut run still belongs to the image data, so the palette is looked for
    // right after it.
    std::string image = pcxHeader(sized(2, 2)) + bytes({0xC5, 0x09}); // the run is cut at 4
    PcxPalette table;

    // The fill differs from what the checked entries should hold, so an entry that was not written
    // shows up.
    memset(table, 0xEE, sizeof table);
    PcxImage loaded = {0, 0, nullptr};
    // A palette takes 769 bytes, one marker and 256 entries of three.
    ASSERT_TRUE(gm_PCXLoadMem(u8(image + pcxPalette()), image.size() + 769, &loaded, table));
    EXPECT_EQ(pixelsOf(loaded), (std::vector<uint8_t>{9, 9, 9, 9}));
    gm_PCXRelease(&loaded);
    // The three colours of an entry follow different rules, so swapped channels are noticed: entry
    // 128 must be 128, 127, 64.
    for (int i : {0, 1, 128, 255}) {
        EXPECT_EQ(table[i][0], i);
        EXPECT_EQ(table[i][1], 255 - i);
        EXPECT_EQ(table[i][2], i / 2);
    }
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("warning palette is being loaded in gm_PCXLoadMem"),
              std::string::npos);

    struct Case {
        const char *what;
        // The cut palette keeps its marker and 767 of 768 colour bytes. A marker promises a
        // palette, so this fails the load, while a missing marker does not.
        std::string after; // what follows the image data
        bool loads;
    } cases[] = {
        {"no marker: table left as it was", pcxPalette(11), true},
        {"nothing after the image data", "", true},
        {"marked palette cut short", pcxPalette().substr(0, 768), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        memset(table, 0xEE, sizeof table);
        std::string file = image + c.after;
        PcxImage out = {0, 0, nullptr};
        EXPECT_EQ(gm_PCXLoadMem(u8(file), file.size(), &out, table), c.loads ? 1 : 0);
        gm_PCXRelease(&out);
        // The first and last bytes together show that a refused palette was not partly copied into
        // the table.
        EXPECT_EQ(table[0][0], 0xEE);
        EXPECT_EQ(table[255][2], 0xEE);
    }

    // Without a table there is no notice.
    reports.clear();
    EXPECT_TRUE(loadMem(image + pcxPalette()));
    EXPECT_TRUE(reports.asserts.empty());
}

TEST_F(PcxTest, ReloadOverwritesAnImageOfTheSameSizeOnly) {
    std::vector<uint8_t> pixels(4, 0xAA);
    // The pixels belong to the test's vector, so reloading must write in place and the image must
    // not be released here.
    PcxImage image = {2, 2, pixels.data()};
    std::string same = pcxHeader(sized(2, 2)) + bytes({1, 2, 3, 4});
    ASSERT_TRUE(gm_PCXReloadMem(u8(same), same.size(), &image, nullptr));
    EXPECT_EQ(pixels, (std::vector<uint8_t>{1, 2, 3, 4}));

    // The 4 x 1 image has as many pixels as the 2 x 2 one. Refusing it shows that width and height
    // are compared, not just their product.
    for (const std::string &other : {pcxHeader(sized(4, 1)) + bytes({5, 5, 5, 5}),
                                     pcxHeader(sized(2, 3)) + bytes({0xC6, 5})}) {
        EXPECT_FALSE(gm_PCXReloadMem(u8(other), other.size(), &image, nullptr));
        EXPECT_EQ(pixels, (std::vector<uint8_t>{1, 2, 3, 4}));
    }
    std::string truncated = pcxHeader(sized(2, 2)) + bytes({7});
    EXPECT_FALSE(gm_PCXReloadMem(u8(truncated), truncated.size(), &image, nullptr));
    // Size and pointer must survive a truncated reload. The pixel values are left unchecked,
    // because decoding may have begun before the data ran out.
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.pixels, pixels.data());
}

TEST_F(PcxTest, FileFormReadsThePaletteFromTheFilesLast769Bytes) {
    ReportCapture reports;
    TempDir dir;
    // Bytes between the image data and the palette are skipped.
    std::string file = pcxHeader(sized(3, 1)) + bytes({0xC3, 0x06}) + "gap" + pcxPalette();
    writeFile(dir.file("p.pcx"), file);
    PcxPalette table;
    memset(table, 0, sizeof table);
    PcxImage image = {0, 0, nullptr};
    ASSERT_TRUE(gm_PCXLoadFile(dir.file("p.pcx").c_str(), &image, table));
    // The run 0xC3 0x06 fills the image, and the "gap" bytes after it would be taken for the
    // palette's start if it were read from where the image data ends.
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(pixelsOf(image), (std::vector<uint8_t>{6, 6, 6}));
    gm_PCXRelease(&image);
    EXPECT_EQ(table[200][0], 200);
    EXPECT_EQ(table[200][1], 55);
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("warning palette is being loaded for " + dir.file("p.pcx")),
              std::string::npos);

    struct Case {
        const char *what;
        std::string file;
        bool loads;
    } cases[] = {
        {"no palette", pcxHeader(sized(3, 1)) + bytes({0xC3, 0x06}), true},
        {"truncated image data", pcxHeader(sized(3, 1)) + bytes({0xC2, 0x06}), false},
        {"refused header", [] {
             PcxFields f = sized(1, 1);
             f.bits = 4;
             return pcxHeader(f) + bytes({1});
         }(),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir.file("q.pcx"), c.file);
        memset(table, 0x11, sizeof table);
        PcxImage out = {0, 0, nullptr};
        EXPECT_EQ(gm_PCXLoadFile(dir.file("q.pcx").c_str(), &out, table), c.loads ? 1 : 0);
        // An image gets pixels exactly when its load succeeds, and a load that fails after reading
        // some data must leave none behind.
        EXPECT_EQ(out.pixels != nullptr, c.loads);
        gm_PCXRelease(&out);
        EXPECT_EQ(table[0][0], 0x11);
    }
    PcxImage none = {0, 0, nullptr};
    EXPECT_FALSE(gm_PCXLoadFile(dir.file("missing.pcx").c_str(), &none, nullptr));
}

} // namespace
