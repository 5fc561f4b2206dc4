// The framework's PCX and BMP decoders: each accepted and refused form, run
// lengths, palettes, row order and padding, and truncated or hostile data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Image.h"
#include "Mem.h"
#include "images.h"
#include "testutil.h"

namespace {

using namespace testutil;
using Bytes = std::vector<uint8_t>;

// Result of one decoder run, held as copies so that it can be examined after the decoder's blocks
// and the report capture are gone. The two None flags tell whether the decoder left its output
// pointers null.
struct Decoded {
    BOOL ok = FALSE;
    int width = -1, height = -1;
    Bytes pixels, palette;
    bool pixelsNone = true, paletteNone = true;
    std::vector<std::string> errors, asserts;
};

// Runs a decoder on the file copied into a tracked block, as the framework
// expects, and gives back what it returned; the blocks it returns are
// released here.
Decoded decode(BOOL (*parse)(const uint8_t *, uint32_t, int *, int *, uint8_t **, uint8_t **),
               const std::string &file, size_t pixelBytes) {
    ReportCapture reports;
    Decoded d;
    // The extra byte keeps the request above zero for an empty file, since allocating 0 bytes
    // raises an assertion. The decoder is still told the true size.
    uint8_t *data = (uint8_t *)MALLOC(file.size() + 1);
    memcpy(data, file.data(), file.size());
    // The pointers start out as a non-null dummy value. A null afterwards therefore proves that
    // the decoder wrote it, instead of merely leaving the variable alone.
    uint8_t *pixels = (uint8_t *)1, *palette = (uint8_t *)1;
    d.ok = parse(data, (uint32_t)file.size(), &d.width, &d.height, &pixels, &palette);
    d.pixelsNone = pixels == nullptr;
    d.paletteNone = palette == nullptr;
    if (d.ok) {
        // The caller states how many bytes to copy, because a packed 4 bit image has fewer bytes
        // than pixels. The count must not exceed what the decoder allocated. The palette has 256
        // entries of 4 bytes, 1024 in all.
        d.pixels.assign(pixels, pixels + pixelBytes);
        d.palette.assign(palette, palette + 1024);
        // Blocks are released only after a success. A refusal has to leave none behind, which the
        // fixture's block count checks.
        FREE(pixels);
        FREE(palette);
    }
    FREE(data);
    d.errors = reports.errors;
    d.asserts = reports.asserts;
    return d;
}

// The report is the decoder's own, from its source position.
void expectOneError(const Decoded &d, const std::string &text) {
    // A failed ASSERT here leaves this function only; the calling test goes on with its next
    // statement.
    ASSERT_EQ(d.errors.size(), 1u) << text;
    EXPECT_NE(d.errors[0].find("lib/Framework/Image.cpp\nLine: "), std::string::npos) << d.errors[0];
    const std::string &e = d.errors[0];
    // Only the end of the report is compared, so the decoder's line number in front of it may
    // change freely.
    EXPECT_EQ(e.substr(e.size() - text.size()), text);
}

// Checks after each test that as many tracked blocks are alive as before it. This is how a decoder
// that refuses a file but keeps a buffer is caught.
class ImageTest : public ::testing::Test {
protected:
    int blocks = 0;
    void SetUp() override { blocks = memBlockCount(); }
    void TearDown() override { EXPECT_EQ(memBlockCount(), blocks) << "tracked blocks left"; }
};

// ---------------------------------------------------------------------------
// PCX

Decoded parsePcx(const std::string &file, size_t pixelBytes = 0) {
    return decode(imageParsePCX, file, pixelBytes);
}

// The header stores the last column and row, not the size, so a width of 3 is written as xmax 2.
PcxFields pcxSized(int width, int height) {
    PcxFields f;
    f.xmax = width - 1;
    f.ymax = height - 1;
    return f;
}

TEST_F(ImageTest, PcxHeaderNeedsEncoding1Bits8AndOnePlane) {
    struct Case {
        int manufacturer, version, encoding, bits, planes;
        bool accepted;
    } cases[] = {
        {10, 5, 1, 8, 1, true}, {0, 0, 1, 8, 1, true}, // manufacturer and version unchecked
        {10, 5, 0, 8, 1, false}, {10, 5, 2, 8, 1, false}, {10, 5, 1, 4, 1, false},
        {10, 5, 1, 24, 1, false}, {10, 5, 1, 8, 3, false}, {10, 5, 1, 8, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.encoding << " " << c.bits << " " << c.planes);
        PcxFields f = pcxSized(2, 1);
        f.manufacturer = c.manufacturer;
        f.version = c.version;
        f.encoding = c.encoding;
        f.bits = c.bits;
        f.planes = c.planes;
        // The values 4 and 5 are below 0xC0, so each is a plain pixel and no run is involved.
        Decoded d = parsePcx(pcxHeader(f) + bytes({4, 5}) + pcxPalette(), 2);
        EXPECT_EQ(d.ok, c.accepted ? TRUE : FALSE);
        if (c.accepted) {
            EXPECT_EQ(d.pixels, (Bytes{4, 5}));
            EXPECT_TRUE(d.errors.empty());
        } else {
            expectOneError(d, "Unknown PCX format");
            EXPECT_TRUE(d.pixelsNone);
            EXPECT_TRUE(d.paletteNone);
        }
    }
}

TEST_F(ImageTest, PcxSizeIsTheMaximaPlusOne) {
    PcxFields f;
    f.xmin = 10; // the minima are not used
    f.xmax = 19;
    f.ymin = 7;
    f.ymax = 1;
    // 0xD4 is 0xC0 + 20, a run of 20 pixels, so each pair fills one row of the 20 by 2 image. The
    // width is 19 + 1 = 20 despite xmin 10, and the height is 1 + 1 = 2 although ymin is larger
    // than ymax.
    Decoded d = parsePcx(pcxHeader(f) + bytes({0xD4, 3, 0xD4, 4}) + pcxPalette(), 40);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 20);
    EXPECT_EQ(d.height, 2);
    Bytes rows(40, 3);
    std::fill(rows.begin() + 20, rows.end(), 4);
    EXPECT_EQ(d.pixels, rows);
}

// A byte of 0xC0 or more is a run: its low six bits are the count and the next byte is the value.
// 0xC3 gives 3 and 0xFF gives 63, the most six bits can hold. 0xC0 gives a count of 0 but still
// uses up its value byte, here 0x55. 191 is 0xBF, just below the limit, and is a plain pixel.
TEST_F(ImageTest, PcxRunLengths) {
    struct Case {
        const char *what;
        int width;
        std::string data;
        Bytes pixels;
    } cases[] = {
        {"0xC3 0x07 is three sevens", 3, bytes({0xC3, 0x07}), {7, 7, 7}},
        {"0xC0 stores nothing", 2, bytes({0xC0, 0x55, 1, 2}), {1, 2}},
        {"191 stands for itself", 2, bytes({191, 0}), {191, 0}},
        {"a run's value may be above 191", 2, bytes({0xC2, 0xF0}), {0xF0, 0xF0}},
        {"the longest run, 63", 63, bytes({0xFF, 0x09}), Bytes(63, 9)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = parsePcx(pcxHeader(pcxSized(c.width, 1)) + c.data + pcxPalette(), c.pixels.size());
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.pixels, c.pixels);
    }
}

TEST_F(ImageTest, PcxPaletteIsTheLast768BytesWithoutCheckingTheMarker) {
    // The word between the image data and the palette, and a marker byte of 0x55, show that the
    // palette is located by counting back from the end of the file.
    Decoded d = parsePcx(pcxHeader(pcxSized(1, 1)) + bytes({1}) + "junk" + pcxPalette(0x55), 1);
    ASSERT_TRUE(d.ok);
    // Three bytes per colour in the file become four in the result, the last being 0. Entry 77,
    // for example, is expected as 77, 178, 38, 0.
    for (int i : {0, 1, 77, 255}) {
        EXPECT_EQ(d.palette[4 * i], i);
        EXPECT_EQ(d.palette[4 * i + 1], 255 - i);
        EXPECT_EQ(d.palette[4 * i + 2], i / 2);
        EXPECT_EQ(d.palette[4 * i + 3], 0);
    }
}

TEST_F(ImageTest, PcxRefusals) {
    PcxFields huge;
    // The product 65536 * 65536 is 2^32, which becomes 0 in 32 bit arithmetic. A size check done
    // in that width would let this image through.
    huge.xmax = huge.ymax = 0xFFFF; // 65536 x 65536
    // Without its marker byte, so that the image data is exactly what a case gives.
    std::string palette = pcxPalette().substr(1);
    struct Case {
        const char *what;
        std::string file;
        const char *report;
    } cases[] = {
        {"a run past the image's end", pcxHeader(pcxSized(2, 1)) + bytes({0xC3, 7}) + pcxPalette(),
         "Corrupt PCX file data"},
        {"a run past the end after pixels", pcxHeader(pcxSized(3, 1)) + bytes({1, 0xC3, 7}) + pcxPalette(),
         "Corrupt PCX file data"},
        // The image data would run into the palette.
        {"data ends before the image is full", pcxHeader(pcxSized(4, 1)) + bytes({0xC3, 1}) + palette,
         "PCX file data ends before the image is full"},
        {"a run without its value", pcxHeader(pcxSized(4, 1)) + bytes({1, 0xC3}) + palette,
         "PCX file data ends before the image is full"},
        {"shorter than the header", pcxHeader(pcxSized(1, 1)).substr(0, 100),
         "PCX file too short for its header"},
        {"no room for the palette", pcxHeader(pcxSized(1, 1)) + palette.substr(0, 767),
         "PCX file too short for its palette"},
        {"65536 x 65536 from a few bytes", pcxHeader(huge) + bytes({0xFF, 1, 0xFF, 1}) + palette,
         "PCX image 65536 x 65536 too large for its data"},
        {"64 pixels from two bytes", pcxHeader(pcxSized(64, 1)) + bytes({0xFF, 1}) + palette,
         "PCX image 64 x 1 too large for its data"},
    };
    // The refused sizes sit right at their limits. 0xC3 1 yields 3 of the 4 pixels wanted, and the
    // next byte already belongs to the palette. A palette of 767 bytes is one short of 768. Two
    // bytes of data can describe 63 pixels at most, so 64 are refused before decoding.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = parsePcx(c.file);
        EXPECT_FALSE(d.ok);
        expectOneError(d, c.report);
        EXPECT_TRUE(d.pixelsNone);
        EXPECT_TRUE(d.paletteNone);
    }
}

TEST_F(ImageTest, PcxArgumentAssertions) {
    // The checks below expect an assertion for a pointer outside tracked memory, so the test
    // depends on tracking being built in.
    TRACKED_MEMORY_ONLY();
    std::string file = pcxHeader(pcxSized(1, 1)) + bytes({1}) + pcxPalette();
    ReportCapture reports;
    int width, height;
    uint8_t *pixels = nullptr, *palette = nullptr;

    // Outside any tracked block: reported, and decoded when the user goes on.
    ASSERT_TRUE(imageParsePCX((const uint8_t *)file.data(), (uint32_t)file.size(), &width,
                              &height, &pixels, &palette));
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("Invalid file buffer"), std::string::npos);
    EXPECT_EQ(pixels[0], 1);
    FREE(pixels);
    FREE(palette);

    // This copy lies in a tracked block, so the file buffer check passes and each case raises only
    // its own assertion.
    uint8_t *data = (uint8_t *)MALLOC(file.size());
    memcpy(data, file.data(), file.size());
    struct Case {
        uint32_t length;
        bool pixelsGiven, paletteGiven;
        const char *message;
    } cases[] = {
        {0, true, true, "Invalid file size"},
        {(uint32_t)file.size(), false, true, "Invalid image data pointer"},
        {(uint32_t)file.size(), true, false, "Invalide palette data pointer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        reports.clear();
        // Unlike the untracked buffer above, these arguments make the decoder return FALSE after
        // the assertion, and no error report is added.
        EXPECT_FALSE(imageParsePCX(data, c.length, &width, &height, c.pixelsGiven ? &pixels : nullptr,
                                   c.paletteGiven ? &palette : nullptr));
        ASSERT_EQ(reports.asserts.size(), 1u);
        EXPECT_NE(reports.asserts[0].find(c.message), std::string::npos);
        EXPECT_TRUE(reports.errors.empty());
    }
    FREE(data);
}

// ---------------------------------------------------------------------------
// BMP

struct BmpFields {
    std::string magic = "BM";
    uint32_t info = 40;
    int32_t width = 1, height = 1;
    int planes = 1, bits = 8;
    uint32_t compression = 0, coloursUsed = 0;
    // Kept in 64 bits so that -1 cannot collide with an offset a header can hold, such as
    // 0xFFFFFFF0.
    int64_t offset = -1; // -1: just after the colour table
};

// Writes the low half first, giving the little-endian order that BMP headers use.
void put32(std::string &s, size_t at, uint32_t value) {
    put16(s, at, (int)(value & 0xFFFF));
    put16(s, at + 2, (int)(value >> 16));
}

// Headers, colour table (blue, green, red, unused each) and rows.
std::string bmpFile(const BmpFields &f, const std::string &table, const std::string &rows) {
    // A BMP file header has 14 bytes and the information header 40, so the colour table starts at
    // 54. The positions below count from the start of the file: 10 holds the pixel data offset,
    // and the information header begins at 14.
    std::string s(54, '\0');
    s[0] = f.magic[0];
    s[1] = f.magic[1];
    // With a table of 4 entries of 4 bytes, for example, the rows start at 54 + 16 = 70.
    uint32_t offset = f.offset >= 0 ? (uint32_t)f.offset : (uint32_t)(54 + table.size());
    put32(s, 10, offset);
    put32(s, 14, f.info);
    put32(s, 18, (uint32_t)f.width);
    put32(s, 22, (uint32_t)f.height);
    put16(s, 26, f.planes);
    put16(s, 28, f.bits);
    put32(s, 30, f.compression);
    put32(s, 46, f.coloursUsed);
    s += table;
    // Fills the gap up to a later pixel offset. The limit of 4096 keeps a huge offset from
    // building a file of that size; the header then points past the end, which is what such a case
    // wants.
    if (s.size() < offset && offset < 4096) s.resize(offset, '\0');
    return s + rows;
}

// A colour table of n entries: entry i is blue i, green 2i, red 3i.
std::string colourTable(int n) {
    std::string s;
    // The products are cut to one byte: entry 255 has red 765 & 0xFF = 253. The fourth byte is
    // 0x99 so that a decoder copying it, instead of writing 0, would be noticed.
    for (int i = 0; i < n; i++) s += bytes({i, 2 * i & 0xFF, 3 * i & 0xFF, 0x99});
    return s;
}

Decoded parseBmp(const std::string &file, size_t pixelBytes = 0) {
    return decode(imageParseBMP, file, pixelBytes);
}

TEST_F(ImageTest, Bmp8BitRowsArePaddedAndStoredBottomUp) {
    BmpFields f;
    // Three pixels take 3 bytes, padded to 4 in the file. The padding is 0xEE, so a decoder that
    // copied it would show that value among the pixels.
    f.width = 3;
    f.height = 2;
    f.coloursUsed = 4;
    // Bottom row first, each padded to 4 bytes.
    Decoded d = parseBmp(bmpFile(f, colourTable(4), bytes({4, 5, 6, 0xEE, 1, 2, 3, 0xEE})), 6);
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.errors.empty());
    EXPECT_EQ(d.width, 3);
    EXPECT_EQ(d.height, 2);
    EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 4, 5, 6}));
    // Blue, green, red become red, green, blue, 0; past the file's colours, zeros.
    EXPECT_EQ(Bytes(d.palette.begin(), d.palette.begin() + 16),
              (Bytes{0, 0, 0, 0, 3, 2, 1, 0, 6, 4, 2, 0, 9, 6, 3, 0}));
    EXPECT_EQ(Bytes(d.palette.begin() + 16, d.palette.end()), Bytes(1024 - 16, 0));
}

TEST_F(ImageTest, BmpColourCountDefaultsByDepth) {
    struct Case {
        int bits;
        uint32_t coloursUsed;
        int colours;
    } cases[] = {{8, 0, 256}, {4, 0, 16}, {8, 2, 2}, {4, 3, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.coloursUsed << " used");
        BmpFields f;
        f.bits = c.bits;
        f.coloursUsed = c.coloursUsed;
        // The table in the file has 256 entries whatever the header says, so the zeros expected
        // after the counted colours prove that the count was respected.
        Decoded d = parseBmp(bmpFile(f, colourTable(256), bytes({0x10, 0, 0, 0})), 1);
        ASSERT_TRUE(d.ok);
        // For 4 bits with 3 colours used, last is 2: red 6, blue 2, and zeros from byte 12 of the
        // palette on.
        int last = c.colours - 1;
        EXPECT_EQ(d.palette[4 * last], (3 * last) & 0xFF);
        EXPECT_EQ(d.palette[4 * last + 2], last);
        if (c.colours < 256) {
            EXPECT_EQ(Bytes(d.palette.begin() + 4 * c.colours, d.palette.end()),
                      Bytes(1024 - 4 * c.colours, 0));
        }
    }
}

// Two pixels share a byte. The file keeps the left one in the high half and the result keeps it in
// the low half, so 0x12 turns into 0x21. With an odd width the last byte holds one pixel, and 0x30
// gives 0x03 with an empty high half.
TEST_F(ImageTest, Bmp4BitSwapsHalvesAndKeepsAnOddWidthsLastPixel) {
    struct Case {
        const char *what;
        int width;
        std::string rows; // bottom row first
        Bytes pixels;
    } cases[] = {
        {"0x12 becomes 0x21", 2, bytes({0x12, 0, 0, 0}), {0x21}},
        {"two rows, padded", 4, bytes({0x12, 0x34, 0xEE, 0xEE, 0x56, 0x78, 0xEE, 0xEE}),
         {0x65, 0x87, 0x21, 0x43}},
        {"odd width", 3, bytes({0x12, 0x30, 0xEE, 0xEE, 0x45, 0x60, 0xEE, 0xEE}),
         {0x54, 0x06, 0x21, 0x03}},
        {"width 1", 1, bytes({0x70, 0, 0, 0, 0x80, 0, 0, 0}), {0x08, 0x07}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BmpFields f;
        f.bits = 4;
        f.width = c.width;
        // The widths used here are at most 4 pixels, or 2 bytes, so each row is padded to exactly
        // 4 bytes.
        f.height = (int)(c.rows.size() / 4);
        Decoded d = parseBmp(bmpFile(f, colourTable(16), c.rows), c.pixels.size());
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.pixels, c.pixels);
    }
}

TEST_F(ImageTest, BmpLastRowMayLackItsPadding) {
    BmpFields f;
    f.width = 3;
    f.height = 2;
    // The file has 7 bytes of rows: 4 for the bottom row with its padding, and 3 for the top row,
    // which ends the file.
    Decoded d = parseBmp(bmpFile(f, colourTable(256), bytes({4, 5, 6, 0, 1, 2, 3})), 6);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST_F(ImageTest, BmpRefusals) {
    struct Case {
        const char *what;
        BmpFields fields;
        std::string file; // when not empty, the whole file
        const char *report;
    };
    // Builds the default fields with one change applied, so that a case can state in place what
    // makes it different.
    auto with = [](auto change) {
        BmpFields f;
        change(f);
        return f;
    };
    // The shared table and row complete a valid 1 by 1 file, which leaves the changed field as the
    // reason for the refusal.
    std::string table = colourTable(256);
    std::string row = bytes({1, 0, 0, 0});
    std::vector<Case> cases = {
        {"not BM", with([](BmpFields &f) { f.magic = "MB"; }), "", "Invalid BMP file"},
        {"one byte", {}, "B", "Invalid BMP file"},
        {"OS/2 header", with([](BmpFields &f) { f.info = 12; }), "", "OS/2 Bitmaps not implemented"},
        {"other header size", with([](BmpFields &f) { f.info = 108; }), "", "Unknown BMP format"},
        {"two planes", with([](BmpFields &f) { f.planes = 2; }), "",
         "Unknown BMP format : more than one plane"},
        {"1 bit", with([](BmpFields &f) { f.bits = 1; }), "", "1 Bit BMP not implemented"},
        {"24 bits", with([](BmpFields &f) { f.bits = 24; }), "", "24 Bit BMP not implemented"},
        {"16 bits", with([](BmpFields &f) { f.bits = 16; }), "", "Unknown bit depth for BMP: 16"},
        {"2 bits, no colour count", with([](BmpFields &f) { f.bits = 2; }), "",
         "Unknown bit depth for BMP: 2"},
        {"2 bits with a colour count", with([](BmpFields &f) { f.bits = 2; f.coloursUsed = 4; }), "",
         "Unknown bit depth for BMP: 2"},
        {"compressed 8 bits", with([](BmpFields &f) { f.compression = 1; }), "",
         "Compressed BMP not implemented"},
        {"compressed 4 bits", with([](BmpFields &f) { f.bits = 4; f.compression = 2; }), "",
         "Compressed BMP not implemented"},
        {"width 0", with([](BmpFields &f) { f.width = 0; }), "", "Unsupported BMP size 0 x 1"},
        {"negative height", with([](BmpFields &f) { f.height = -2; }), "",
         "Unsupported BMP size 1 x -2"},
        {"65535 x 65535 from one row", with([](BmpFields &f) { f.width = f.height = 65535; }), "",
         "Truncated BMP file"},
        {"rows past the end", with([](BmpFields &f) { f.height = 2; }), "", "Truncated BMP file"},
        {"pixel data offset past the end", with([](BmpFields &f) { f.offset = 0xFFFFFFF0; }), "",
         "Truncated BMP file"},
        {"more than 256 colours", with([](BmpFields &f) { f.coloursUsed = 1000; }), "",
         "Too many colours for BMP: 1000"},
        {"shorter than its headers", {}, bmpFile(BmpFields(), "", "").substr(0, 40),
         "Truncated BMP file"},
        {"shorter than its information header size", {}, bmpFile(BmpFields(), "", "").substr(0, 16),
         "Truncated BMP file"},
        {"colour table cut short", {},
         bmpFile(with([](BmpFields &f) { f.coloursUsed = 4; }), "", "").substr(0, 54) + "abcd",
         "Truncated BMP file"},
    };
    // The short files are cut at chosen points. 40 bytes end inside the 54 bytes of headers, and
    // 16 bytes end inside the size field at 14 to 17. A table for 4 colours needs 16 bytes but
    // only 4 follow. 65535 * 65535 exceeds a signed 32 bit integer, so that size must be computed
    // in a wider or unsigned type.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = c.file.empty() ? bmpFile(c.fields, table, row) : c.file;
        Decoded d = parseBmp(file);
        EXPECT_FALSE(d.ok);
        expectOneError(d, c.report);
        EXPECT_TRUE(d.pixelsNone);
        EXPECT_TRUE(d.paletteNone);
    }
}

TEST_F(ImageTest, BmpOutsideATrackedBlockRaisesTheAssertion) {
    TRACKED_MEMORY_ONLY();
    BmpFields f;
    std::string file = bmpFile(f, colourTable(256), bytes({9, 0, 0, 0}));
    ReportCapture reports;
    int width, height;
    uint8_t *pixels, *palette;
    // The string's memory is not a tracked block. The assertion is raised once, and decoding then
    // goes on as usual.
    ASSERT_TRUE(imageParseBMP((const uint8_t *)file.data(), (uint32_t)file.size(), &width, &height,
                              &pixels, &palette));
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_NE(reports.asserts[0].find("imageParseBMP: Invalid file data pointer"), std::string::npos);
    EXPECT_EQ(pixels[0], 9);
    FREE(pixels);
    FREE(palette);
}

} // namespace
