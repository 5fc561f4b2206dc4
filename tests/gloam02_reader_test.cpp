// Model file reader: grammar, recorded messages, texture coordinates, bounds,
// normals and the BSP section. Expected values come from the file format's
// rules and examples, worked out by hand.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Imd.h"
#include "Mem.h"
#include "Tex.h"
#include "testutil.h"

using testutil::TempDir;
using testutil::writeFile;

namespace {

// A version 2 model without texture line, up to its first LEVEL line.
const std::string kHead = "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\n";
// The triangle lies in the plane z = 0. Corners in the order 0 1 2 give the fixed-point normal (0,
// 0, -4096).
const std::string kTriPoints = "POINTS 3\n\t0 0 0\n\t100 0 0\n\t0 100 0\n";
// The same triangle in both corner orders, so the two normals point opposite ways and a BSP
// section has polygons 0 and 1 to name.
const std::string kTwoPolys = "POLYGONS 2\n\t0 3 0 1 2\n\t0 3 2 1 0\n";

// The example file of the format: one textured triangle.
const std::string kExample =
    "ZYM 2\n"
    "TYPE 200\n"
    "TEXTURE 0 page1.pcx 256 256\n"
    "LEVELS 1\n"
    "LEVEL 1\n"
    "POINTS 3\n"
    "\t0 0 0\n"
    "\t100 0 0\n"
    "\t0 100 0\n"
    "POLYGONS 1\n"
    "\t     200 3 0 1 2 0 0 63 0 0 63\n";

// The reader prints a model's path in lower case, so expected output is put through this. The cast
// to unsigned char is needed because tolower is undefined for negative values other than EOF.
std::string lower(std::string text)
{
    for (char &c : text) {
        c = (char)tolower((unsigned char)c);
    }
    return text;
}

// Compares tracked memory before and after each test, so a test must release every model it loads.
// Tests also add to blocksBefore to state how many blocks a loaded model takes.
class ReaderTest : public ::testing::Test {
protected:
    TempDir dir;
    int blocksBefore = 0;

    void SetUp() override { blocksBefore = memBlockCount(); }
    void TearDown() override { EXPECT_EQ(memBlockCount(), blocksBefore) << "blocks leaked"; }

    // The mixed case matters to RefusalsPrintTheirLines, which expects the name in lower case
    // although the file is opened under this one.
    std::string path() const { return dir.file("Model.ZYM"); }

    // Returns an untyped pointer because effect and projectile files give records other than
    // ImdShape. Each call overwrites the same file, so a test holds one model file at a time.
    void *loadAny(const std::string &text)
    {
        writeFile(path(), text);
        return gm_IMDLoad(path().c_str(), 0);
    }
    ImdShape *load(const std::string &text) { return (ImdShape *)loadAny(text); }

    // Releases a model and gives back the texture page it registered.
    static void release(ImdShape *model)
    {
        // The effect test comes first so that texpage is not read from a record of another type.
        // The levels share one page, so it is given back once, and this has to happen before the
        // model's memory is freed.
        if (model != nullptr && !(model->flags & IMD_XEFFECT) && model->texpage >= 0) {
            gm_TexRelease(model->texpage);
        }
        gm_IMDRelease(model);
    }
};

int levelCount(const ImdShape *model)
{
    int n = 0;
    for (; model != nullptr; model = model->next) {
        n++;
    }
    return n;
}

// ---------------------------------------------------------------------------
// Refused files: the load gives none and records its message

struct Refusal {
    // The message is the recorded error text in RefusedFilesRecordTheirMessage and the line
    // printed to standard output in RefusalsPrintTheirLines.
    std::string text;
    std::string message;
};

std::string repeat(char c, size_t n)
{
    return std::string(n, c);
}

TEST_F(ReaderTest, RefusedFilesRecordTheirMessage)
{
    // 80 letters and the extension make 84 characters, one more than the longest accepted name.
    // TextureLineForms loads the 83-character neighbour.
    const std::string name84 = repeat('n', 80) + ".bmp";
    // TYPE and polygon flags are hexadecimal even without a prefix, so 200 means 0x200 and g is no
    // number. Counts are refused when negative or far beyond the text that follows: POINTS 200
    // with one point fails on the count, while POINTS 1 with a bad coordinate gets as far as
    // reading points.
    const Refusal cases[] = {
        // header, type and texture line
        {"", "(IMDLoad) file corrupt -A"},
        {"ZYM", "(IMDLoad) file corrupt -A"},
        {"ZYM two", "(IMDLoad) file corrupt -A"},
        // a zero byte ends the text
        {std::string("ZYM\0 2\n", 7), "(IMDLoad) file corrupt -A"},
        {"zym 2\n", "(IMDLoad) not an IMD file!"},
        {"Imd 2\n", "(IMDLoad) not an IMD file!"},
        {"ZYM 5\n", "(IMDLoad) file version not supported"},
        {"ZYM 0\n", "(IMDLoad) file version not supported"},
        {"IMD 2\n", "(IMDLoad) file corrupt -B"},
        {"IMD 2\nTYPE g\n", "(IMDLoad) file corrupt -B"},
        {"IMD 1\nTYPE 200\nTEXTURE 0 page.bmp 256\n", "(IMDLoad) file corrupt -C"},
        {"IMD 1\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\n", "(IMDLoad) expecting 'TEXTURE' directive"},
        {"ZYM 2\nTYPE 200\nTEXTURE\n", "(IMDLoad) file corrupt -D"},
        {"ZYM 2\nTYPE 200\nTEXTURE 0 page", "(IMDLoad) file corrupt -E"},
        {"ZYM 2\nTYPE 200\nTEXTURE 0 page.PCX 256 256\n", "(IMDLoad) file corrupt -F"},
        {"ZYM 2\nTYPE 200\nTEXTURE 0 " + repeat('n', 80) + ".pcx 256 256\n",
         "(IMDLoad) file corrupt -F"},
        {"ZYM 2\nTYPE 200\nTEXTURE 0 page.pcx 256\n", "(IMDLoad) file corrupt -G"},
        {"ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0\n", "(IMDLoad) file corrupt -H"},
        {"ZYM 2\nTYPE 200\nTEXTUREX 0 page.pcx 256 256\n", "(IMDLoad) expecting 'TEXTURE' directive"},
        {"ZYM 2\nTYPE 0\n", "(IMDLoad) file corrupt -I"},
        {"ZYM 2\nTYPE 0\nLEVEL 1\n", "(IMDLoad) expecting 'LEVELS' directive"},
        {"ZYM 2\nTYPE 0\nLEVELS 1\n", "(_load_level) file corrupt -J"},
        {"ZYM 2\nTYPE 0\nLEVELS 1\nLEVELS 1\n", "(_load_level) expecting 'LEVEL' directive"},
        // the first level
        {kHead + "POINTS\n", "(_load_level) file corrupt"},
        {kHead + "POLYGONS 0\n", "(_load_level) expecting 'POINTS' directive"},
        {kHead + "POINTS 1\n0 0 x\n", "(_load_points) file corrupt -K"},
        {kHead + "POINTS 0\n", "(_load_level) file corrupt"},
        {kHead + "POINTS 0\nPOINTS 0\n", "(_load_level) expecting 'POLYGONS' directive"},
        {kHead + kTriPoints + "POLYGONS 1\n200 x\n", "(_load_polys) [poly 0] error loading flags and npoints"},
        {kHead + kTriPoints + "POLYGONS 2\n0 3 0 1 2\n0 3 0 1 x\n",
         "(_load_polys) [poly 1] error reading poly indices"},
        {kHead + kTriPoints + "POLYGONS 1\n4000 3 0 1 2 1 2 3\n",
         "(_load_polys) [poly 0] error reading texanim data"},
        {kHead + kTriPoints + "POLYGONS 1\n200 3 0 1 2 0 0 1 1\n",
         "(_load_polys) [poly 0] error reading tex outline"},
        {kHead + kTriPoints + "POLYGONS 0\nCONNECTORS 2\n1 2 3\n4 5 x\n",
         "(_load_connectors) file corrupt -M"},
        // effect and projectile
        {"ZYM 9\n", "(IMDLoad) PSX Effect error ( Image File Name )"},
        {"ZYM 9\nfx.pcx\n1 name 1 2\n", "(IMDLoad) PSX Effect error"},
        {"ZYM 9\nfx.pcx\n2 name 1 2 3\n", "(IMDLoad) Effect: XEFFECT is not set"},
        {"IMD 10\n0 1 2 3 4 5 6 7 8\n", "(IMDLoad) PSX Projectile error."},
        // input the format leaves unchecked
        {"ZYM 2\nTYPE 1\nLEVELS 1\n", "(IMDLoad) type flags 1 not allowed in a model file"},
        {"ZYM 2\nTYPE 210\nLEVELS 1\n", "(IMDLoad) type flags 210 not allowed in a model file"},
        {"IMD 1\nTYPE 200\nTEXTURE 0 " + name84 + " 256 256\n",
         "(IMDLoad) texture page name " + name84 + " longer than 83 characters"},
        {"ZYM 2\nTYPE 0\nLEVELS -1\nLEVEL 1\n", "(IMDLoad) bad level count -1"},
        {repeat('Z', 256) + " 2\n", "(IMDLoad) word of more than 255 characters"},
        {"ZYM 2\n" + repeat('T', 300) + " 0\n", "(IMDLoad) word of more than 255 characters"},
        {kHead + "POINTS 257\n", "(_load_level) Too many points in IMD"},
        {kHead + "POINTS -1\n", "(_load_level) bad point count -1"},
        {kHead + "POINTS 200\n0 0 0\n", "(_load_level) bad point count 200"},
        {kHead + "POINTS 0\nPOLYGONS -1\n", "(_load_level) bad polygon count -1"},
        {kHead + "POINTS 0\nPOLYGONS 2000000000\n0 0\n", "(_load_level) bad polygon count 2000000000"},
        {kHead + kTriPoints + "POLYGONS 1\n0 3 0 1 3\n",
         "(_load_polys) [poly 0] point number 3 out of range"},
        {kHead + kTriPoints + "POLYGONS 1\n0 3 0 -1 2\n",
         "(_load_polys) [poly 0] point number -1 out of range"},
        {kHead + kTriPoints + "POLYGONS 1\n0 -1\n", "(_load_polys) [poly 0] bad number of points -1"},
        {kHead + kTriPoints + "POLYGONS 1\n0 70000 0 1 2\n",
         "(_load_polys) [poly 0] bad number of points 70000"},
        {kHead + kTriPoints + "POLYGONS 1\n0 50 0 1 2\n",
         "(_load_polys) [poly 0] bad number of points 50"},
        {kHead + kTriPoints + "POLYGONS 1\n200 5 0 1 2 0 1 0 0 1 1 2 2 3 3 4 4\n",
         "(_load_polys) [poly 0] too many points (5) for a textured polygon"},
        {kHead + kTriPoints + "POLYGONS 1\n8000 5 0 1 2 0 1 0 0 1 1 2 2 3 3 4 4\n",
         "(_load_polys) [poly 0] too many points (5) for a textured polygon"},
        {kHead + kTriPoints + "POLYGONS 0\nCONNECTORS -1\n", "(_load_connectors) bad connector count -1"},
        {kHead + kTriPoints + "POLYGONS 0\nCONNECTORS 1000\n1 2 3\n",
         "(_load_connectors) bad connector count 1000"},
    };
    for (const Refusal &c : cases) {
        void *result = loadAny(c.text);
        EXPECT_EQ(result, nullptr) << c.text;
        EXPECT_EQ(std::string(gm_IMDLastError()), c.message) << c.text;
        // Checked inside the loop as well as by the fixture, so that a leak is reported with the
        // text that caused it.
        EXPECT_EQ(memBlockCount(), blocksBefore) << "blocks leaked: " << c.text;
        // If a row loads after all, its model is released so that one wrong row does not upset the
        // block counts of the rows after it.
        if (result != nullptr) {
            release((ImdShape *)result);
        }
    }
}

TEST_F(ReaderTest, RefusalsPrintTheirLines)
{
    const std::string name = lower(path());
    // Polygon and point numbers count from 0. In the first row the third index, number 2, is bad;
    // in the second, two coordinate pairs are present and the pair of corner 2 is missing.
    const Refusal cases[] = {
        {kHead + kTriPoints + "POLYGONS 2\n0 3 0 1 2\n0 3 0 1 x\n",
         "failed poly 1. point 2 [" + name + "]\n"},
        {kHead + kTriPoints + "POLYGONS 1\n200 3 0 1 2 0 0 1 1\n",
         "IMD name=" + name + " poly 0  point 2\n"},
    };
    for (const Refusal &c : cases) {
        // The capture covers the load alone and is ended by GetCapturedStdout, before a failed
        // expectation could write its own text into it.
        testing::internal::CaptureStdout();
        ImdShape *model = load(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(model, nullptr);
    }
}

TEST_F(ReaderTest, MissingFileOrOverlongPath)
{
    {
        // The inner block limits the capture of reports to the missing file, which must raise
        // exactly one error in addition to the recorded text.
        testutil::ReportCapture reports;
        EXPECT_EQ(gm_IMDLoad(dir.file("absent.zym").c_str(), 0), nullptr);
        EXPECT_STREQ(gm_IMDLastError(), "(gm_IMDLoad) unable to load file");
        EXPECT_EQ(reports.errors.size(), 1u);
    }
    // The file name alone has 256 characters, so the path is beyond 255 however short the
    // temporary directory's name is.
    std::string longPath = dir.path + "/" + repeat('p', 256);
    EXPECT_EQ(gm_IMDLoad(longPath.c_str(), 0), nullptr);
    EXPECT_STREQ(gm_IMDLastError(), "(gm_IMDLoad) file name longer than 255 characters");
}

// Loads that give none without recording anything keep the earlier text.
TEST_F(ReaderTest, BinaryModelAndNoLevelsRecordNothing)
{
    const std::string cases[] = {
        "BZYM 2\nTYPE 0\n",
        "ZYM 2\nTYPE 0\nLEVELS 0\nLEVEL 1\nPOINTS 0\nPOLYGONS 0\n",
    };
    for (const std::string &text : cases) {
        // Records a known message first. If the load after it recorded anything, or cleared the
        // text, the comparison below would fail.
        EXPECT_EQ(load("ZYM 5\n"), nullptr);
        EXPECT_EQ(load(text), nullptr) << text;
        EXPECT_STREQ(gm_IMDLastError(), "(IMDLoad) file version not supported") << text;
    }
}

// ---------------------------------------------------------------------------
// Successful loads

TEST_F(ReaderTest, ExampleFile)
{
    // Also the reference for a textured model: shape, polygon, normal and registered page are
    // checked against the file's text.
    ImdShape *model = load(kExample);
    ASSERT_NE(model, nullptr) << gm_IMDLastError();
    EXPECT_EQ(model->flags, 0x200u);
    EXPECT_EQ(model->npoints, 3);
    EXPECT_EQ(model->npolys, 1);
    EXPECT_EQ(model->nconnectors, 0);
    EXPECT_EQ(model->connectors, nullptr);
    EXPECT_EQ(model->bsp, nullptr);
    EXPECT_EQ(model->next, nullptr);
    const Vector3i expected[] = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(model->points[i].x, expected[i].x);
        EXPECT_EQ(model->points[i].y, expected[i].y);
        EXPECT_EQ(model->points[i].z, expected[i].z);
    }
    const ImdPoly &poly = model->polys[0];
    EXPECT_EQ(poly.flags, 0x200u);
    EXPECT_EQ(poly.npnts, 3);
    // 0xFFFF marks a polygon that no BSP node names, which holds for all polygons of a model
    // without a tree.
    EXPECT_EQ(poly.bspLink, 0xFFFF);
    const uint8_t pindex[] = {0, 1, 2};
    EXPECT_EQ(memcmp(poly.pindex, pindex, 3), 0);
    // The two growing edges end one texel lower.
    const uint8_t uv[] = {0, 0, 62, 0, 0, 62};
    // In u the edge from corner 0 to 1 grows from 0 to 63, and in v the edge from corner 1 to 2
    // does, so each 63 is stored as 62.
    EXPECT_EQ(memcmp(poly.texcoord, uv, 6), 0);
    EXPECT_EQ(poly.normal.x, 0);
    EXPECT_EQ(poly.normal.y, 0);
    // Normals are fixed point with 4096 as one. With a = (0,4096,0) from corner 0 to the last
    // corner and b = (4096,0,0) from corner 0 to corner 1, a x b divided by 4096 is (0,0,-4096).
    EXPECT_EQ(poly.normal.z, -4096);
    EXPECT_EQ(model->tpageNum, 0);
    EXPECT_EQ(model->tpageAux, 0);

    const TexPage *page = gm_TexPage(model->texpage);
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->name, "page1.pcx");
    EXPECT_EQ(page->type, 0);
    release(model);
}

struct TextureLineCase {
    std::string header; // header, TYPE and texture line
    const char *pageName;
    int pageType;
};

TEST_F(ReaderTest, TextureLineForms)
{
    // With ".pcx" this makes 83 characters, the longest page name accepted.
    const std::string name79 = repeat('m', 79);
    // One blank separates the page number from the name, and further blanks belong to the name,
    // inside it or in front. The page type is kept in eight bits, so 300 becomes 44. The flags may
    // carry a sign and a 0x prefix.
    const TextureLineCase cases[] = {
        {"ZYM 2\nTYPE 200\nTEXTURE 3 my page.pcx 128 64\n", "my page.pcx", 3},
        {"ZYM 2\nTYPE 200\nTEXTURE 3  page.pcx 128 64\n", " page.pcx", 3},
        {"ZYM 3\nTYPE 200\nTEXTURE 1 " + name79 + ".pcx 256 256\n", nullptr, 1},
        {"IMD 1\nTYPE 200\nTEXTURE 7 page.bmp 256 256\n", "page.bmp", 7},
        {"IMD 4\nTYPE 0x200\nTEXTURE 2 p.pcx 1 1\n", "p.pcx", 2},
        {"IMD 1\nTYPE +0X200\nTEXTURE 300 p.bmp 1 1\n", "p.bmp", 300 & 0xFF},
    };
    for (const TextureLineCase &c : cases) {
        ImdShape *model = load(c.header + "LEVELS 1\nLEVEL 1\n" + kTriPoints + "POLYGONS 0\n");
        ASSERT_NE(model, nullptr) << c.header << gm_IMDLastError();
        EXPECT_EQ(model->flags, 0x200u);
        const TexPage *page = gm_TexPage(model->texpage);
        ASSERT_NE(page, nullptr) << c.header;
        // A null pageName stands for the 79-letter name, which is built at run time and so has no
        // literal.
        EXPECT_EQ(std::string(page->name), c.pageName ? c.pageName : name79 + ".pcx");
        EXPECT_EQ(page->type, c.pageType);
        release(model);
    }
}

// The page size the TEXTURE line declares is kept for the caller; a model
// without one, or with a NOTEXTURE line, declares none.
TEST_F(ReaderTest, DeclaredPageSize)
{
    // The rows that declare no size come after rows that do, so their zeros also show that a size
    // does not carry over from the load before. The 5 and 6 of the NOTEXTURE line are read but not
    // kept.
    const struct {
        std::string header;
        int32_t width, height;
    } cases[] = {
        {"ZYM 2\nTYPE 200\nTEXTURE 3 my page.pcx 128 64\n", 128, 64},
        {"IMD 1\nTYPE 200\nTEXTURE 7 page.bmp 32 16\n", 32, 16},
        {"ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 5 6\n", 0, 0},
        {"ZYM 2\nTYPE 0\n", 0, 0},
    };
    for (const auto &c : cases) {
        ImdShape *model = load(c.header + "LEVELS 1\nLEVEL 1\n" + kTriPoints + "POLYGONS 0\n");
        ASSERT_NE(model, nullptr) << c.header << gm_IMDLastError();
        // Starting from -1 shows that a zero was really written by the call. The call takes no
        // model, so it has to be made before the next load replaces the size.
        int32_t width = -1, height = -1;
        gm_IMDDeclaredPageSize(&width, &height);
        EXPECT_EQ(width, c.width) << c.header;
        EXPECT_EQ(height, c.height) << c.header;
        release(model);
    }
}

TEST_F(ReaderTest, NoTextureLineRegistersNothing)
{
    // Taking an entry and giving it back tells which index the registry hands out next. A load
    // below that registered a page and kept it would occupy that index and change the result at
    // the end.
    int probe = gm_TexLoadNew("", "probe.pcx", 0, 0, 0);
    ASSERT_GE(probe, 0);
    gm_TexRelease(probe);

    const std::string cases[] = {
        "ZYM 2\nTYPE 200\nNOTEXTURE 0 NOTEXTURE 0 0\n",
        "ZYM 2\nTYPE 0\n",
        "ZYM 2\nTYPE 0x8\n",
    };
    for (const std::string &header : cases) {
        ImdShape *model =
            load(header + "LEVELS 2\nLEVEL 1\n" + kTriPoints + "POLYGONS 0\nLEVEL 2\nPOINTS 0\nPOLYGONS 0\n");
        ASSERT_NE(model, nullptr) << header << gm_IMDLastError();
        ASSERT_EQ(levelCount(model), 2);
        // -1 means no page, even for the first header, whose flags call for textures. Such a model
        // can go straight to gm_IMDRelease, as there is no page to give back.
        EXPECT_EQ(model->texpage, -1);
        EXPECT_EQ(model->next->texpage, -1);
        EXPECT_EQ(model->next->flags, model->flags);
        gm_IMDRelease(model);
    }
    // The entry the probe gave back is still the lowest free one.
    int again = gm_TexLoadNew("", "probe.pcx", 0, 0, 0);
    EXPECT_EQ(again, probe);
    gm_TexRelease(again);
}

// One TEXTURE line serves the whole file: the levels carry the same page index and the file's
// flags, which is why release gives the page back just once.
TEST_F(ReaderTest, EveryLevelGetsTheRegisteredPage)
{
    ImdShape *model = load("ZYM 2\nTYPE 200\nTEXTURE 0 page1.pcx 256 256\nLEVELS 3\nLEVEL 1\n" +
                           kTriPoints + "POLYGONS 0\nLEVEL 2\n" + kTriPoints + "POLYGONS 0\nLEVEL 3\n" +
                           kTriPoints + "POLYGONS 0\n");
    ASSERT_NE(model, nullptr) << gm_IMDLastError();
    ASSERT_EQ(levelCount(model), 3);
    EXPECT_GE(model->texpage, 0);
    for (ImdShape *level = model; level != nullptr; level = level->next) {
        EXPECT_EQ(level->texpage, model->texpage);
        EXPECT_EQ(level->flags, 0x200u);
    }
    release(model);
}

TEST_F(ReaderTest, FullRegistryFailsTheLoad)
{
    // Registers pages until the registry refuses one. The indices are kept because the registry
    // outlives this test and would otherwise stay full for the tests after it.
    std::vector<int> taken;
    for (;;) {
        int index = gm_TexLoadNew("", "filler.pcx", 0, 0, 0);
        if (index < 0) {
            break;
        }
        taken.push_back(index);
    }
    // The model's directory runs to its last backslash.
    // Backslashes separate directories, as on Windows: the file is a/b/model.zym.
    std::string sub = "a\\b";
    std::string file = dir.file(sub + "\\model.zym");
    ASSERT_EQ(mkdir(dir.file("a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("a/b").c_str(), 0700), 0);
    writeFile(dir.file("a/b/model.zym"), kExample);
    EXPECT_EQ(gm_IMDLoad(file.c_str(), 0), nullptr);
    // The message quotes the directory as the caller wrote it, backslashes included, although the
    // file that was opened lies under a/b.
    EXPECT_EQ(std::string(gm_IMDLastError()),
              "(IMDLoad) could not load/alloc tex page " + dir.file(sub) + "\\ or /page1.pcx");
    // The page is refused for a file that is otherwise valid, so whatever the load had allocated
    // must have been freed.
    EXPECT_EQ(memBlockCount(), blocksBefore);

    // Models without a page still load.
    ImdShape *model = load(kHead + kTriPoints + "POLYGONS 0\n");
    EXPECT_NE(model, nullptr);
    gm_IMDRelease(model);
    for (int index : taken) {
        gm_TexRelease(index);
    }
}

TEST_F(ReaderTest, TypeWordIsNotChecked)
{
    // The number in the LEVEL line is not compared with the level's position either: this first
    // level calls itself 7.
    ImdShape *model = load("IMD 1\nANYTHING 0\nLEVELS 1\nLEVEL 7\n" + kTriPoints + "POLYGONS 0\n");
    ASSERT_NE(model, nullptr) << gm_IMDLastError();
    EXPECT_EQ(model->flags, 0u);
    EXPECT_EQ(model->npolys, 0);
    EXPECT_EQ(model->polys, nullptr);
    gm_IMDRelease(model);
}

TEST_F(ReaderTest, EmptyCountsNeedNoArrays)
{
    // The exact block count below has a meaning only where allocations are tracked.
    TRACKED_MEMORY_ONLY();
    // A polygon without corners gets no arrays, even with the texture flag 0x200 set, and a count
    // of zero gives a null pointer instead of an empty block.
    ImdShape *model = load(kHead + "POINTS 0\nPOLYGONS 2\n0 0\n200 0\nCONNECTORS 0\n");
    ASSERT_NE(model, nullptr) << gm_IMDLastError();
    EXPECT_EQ(model->npoints, 0);
    EXPECT_EQ(model->points, nullptr);
    EXPECT_EQ(model->nconnectors, 0);
    EXPECT_EQ(model->connectors, nullptr);
    ASSERT_EQ(model->npolys, 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(model->polys[i].npnts, 0);
        EXPECT_EQ(model->polys[i].pindex, nullptr);
        EXPECT_EQ(model->polys[i].texcoord, nullptr);
        EXPECT_EQ(model->polys[i].bspLink, 0xFFFF);
    }
    EXPECT_EQ(memBlockCount(), blocksBefore + 2); // the level and its polygon array
    gm_IMDRelease(model);
}

struct PointsCase {
    const char *what;
    std::string points; // POINTS line and points
    std::vector<Vector3i> stored;
    // Maps file point numbers to stored ones. In the first row file point 2 repeats point 0, so
    // the polygon 0 1 2 3 is stored as 0 1 0 2.
    std::vector<int> pindex; // of a polygon naming file points 0, 1, ... in order
};

TEST_F(ReaderTest, PointsAreStoredOnceAndCut)
{
    const PointsCase cases[] = {
        {"duplicate", "POINTS 4\n1 2 3\n4 5 6\n1 2 3\n7 8 9\n", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
         {0, 1, 0, 2}},
        // compared as read with the stored 16-bit values: 65537 is not 1
        {"cut", "POINTS 2\n1 0 0\n65537 0 0\n", {{1, 0, 0}, {1, 0, 0}}, {0, 1}},
        // 32-bit wrapping gives 1 and -1; 32768 is stored as -32768, which the
        // second point then equals
        {"wrapped", "POINTS 2\n4294967297 -4294967297 32768\n1 -1 -32768\n", {{1, -1, -32768}},
         {0, 0}},
        // a number ends at the first character that cannot continue it
        {"adjacent", "POINTS 2\n1 2 3-4 +5 6\n", {{1, 2, 3}, {-4, 5, 6}}, {0, 1}},
    };
    for (const PointsCase &c : cases) {
        // The polygon names the file's points in order, so its stored indices show directly where
        // each file point ended up.
        std::string poly = "POLYGONS 1\n0 " + std::to_string(c.pindex.size());
        for (size_t j = 0; j < c.pindex.size(); j++) {
            poly += " " + std::to_string(j);
        }
        ImdShape *model = load(kHead + c.points + poly + "\n");
        ASSERT_NE(model, nullptr) << c.what << gm_IMDLastError();
        ASSERT_EQ(model->npoints, (int)c.stored.size()) << c.what;
        for (size_t i = 0; i < c.stored.size(); i++) {
            EXPECT_EQ(model->points[i].x, c.stored[i].x) << c.what << i;
            EXPECT_EQ(model->points[i].y, c.stored[i].y) << c.what << i;
            EXPECT_EQ(model->points[i].z, c.stored[i].z) << c.what << i;
        }
        for (size_t j = 0; j < c.pindex.size(); j++) {
            EXPECT_EQ(model->polys[0].pindex[j], c.pindex[j]) << c.what << j;
        }
        gm_IMDRelease(model);
    }
}

TEST_F(ReaderTest, PointLimit)
{
    // The x values differ, so no point is merged with another and 256 are stored. The highest
    // index, 255, is the largest a one-byte corner entry can hold, and the refusal table has 257
    // failing.
    std::string points = "POINTS 256\n";
    for (int i = 0; i < 256; i++) {
        points += std::to_string(i) + " 0 0\n";
    }
    ImdShape *model = load(kHead + points + "POLYGONS 1\n0 3 0 128 255\n");
    ASSERT_NE(model, nullptr) << gm_IMDLastError();
    EXPECT_EQ(model->npoints, 256);
    EXPECT_EQ(model->polys[0].pindex[2], 255);
    EXPECT_EQ(model->points[255].x, 255);
    gm_IMDRelease(model);
}

struct TexCoordCase {
    uint32_t flags;
    // One entry for each corner. The corners are named 0, 1, 2 and so on, and the coordinates
    // follow in pairs after the indices.
    std::vector<int> u, v;        // as in the file
    std::vector<int> wantU, wantV; // as stored
};

TEST_F(ReaderTest, TextureCoordinateAdjustment)
{
    // The wanted values come from walking the edges in order, the last one back to corner 0, and
    // lowering the end of each edge that grows, with earlier changes already in place. For 0, 63,
    // 63 the first edge makes corner 1 62; then 62 to 63 grows too and corner 2 becomes 62. For
    // 10, 20, 5 the results are 19 at corner 1 and, from the closing edge 5 to 10, 9 at corner 0.
    const TexCoordCase cases[] = {
        {0x200, {0, 63, 63}, {0, 0, 0}, {0, 62, 62}, {0, 0, 0}},
        {0x200, {0, 63, 63, 0}, {5, 5, 5, 5}, {0, 62, 62, 0}, {5, 5, 5, 5}},
        // the closing edge lowers the first corner
        {0x200, {63, 0, 0}, {0, 0, 0}, {62, 0, 0}, {0, 0, 0}},
        {0x8000, {0, 0, 0}, {10, 20, 5}, {0, 0, 0}, {9, 19, 5}},
        // above 255: 255, then lowered like any other value
        {0x200, {300, 300, 300}, {0, 300, 256}, {255, 255, 255}, {0, 254, 254}},
        // read as unsigned, so a negative value is above 255 too
        {0x200, {-1, 0, 0}, {1, 2, 3}, {254, 0, 0}, {1, 1, 2}},
        {0x8200, {10, 20}, {20, 10}, {10, 19}, {19, 10}},
        {0x200, {7}, {9}, {7}, {9}},
        // texture animation values come first and the bit is cleared
        {0x4200, {0, 63, 63}, {0, 0, 0}, {0, 62, 62}, {0, 0, 0}},
    };
    for (const TexCoordCase &c : cases) {
        const size_t n = c.u.size();
        char flags[16];
        // The reader takes flags as hexadecimal digits, so they are written that way.
        snprintf(flags, sizeof(flags), "%x", c.flags);
        std::string line = std::string(flags) + " " + std::to_string(n);
        for (size_t j = 0; j < n; j++) {
            line += " " + std::to_string(j);
        }
        // With 0x4000 set, four animation numbers stand between the indices and the coordinates.
        // If the reader did not consume them, they would be taken for the first two coordinate
        // pairs.
        if (c.flags & 0x4000) {
            line += " 4 8 16 16";
        }
        for (size_t j = 0; j < n; j++) {
            line += " " + std::to_string(c.u[j]) + " " + std::to_string(c.v[j]);
        }
        ImdShape *model = load(kHead + "POINTS 4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\nPOLYGONS 1\n" + line + "\n");
        ASSERT_NE(model, nullptr) << line << gm_IMDLastError();
        const ImdPoly &poly = model->polys[0];
        // The stored flags lose 0x4000 and keep the rest, so 0x4200 is stored as 0x200.
        EXPECT_EQ(poly.flags, c.flags & ~0x4000u) << line;
        for (size_t j = 0; j < n; j++) {
            EXPECT_EQ(poly.texcoord[2 * j], c.wantU[j]) << line << " corner " << j;
            EXPECT_EQ(poly.texcoord[2 * j + 1], c.wantV[j]) << line << " corner " << j;
        }
        gm_IMDRelease(model);
    }
}

TEST_F(ReaderTest, UntexturedPolygonsHaveZeroCoordinates)
{
    // 0x4800 has the animation bit but neither 0x200 nor 0x8000. The four numbers after the
    // corners are read as animation data, no coordinates follow, and clearing 0x4000 leaves 0x800.
    ImdShape *model = load(kHead + kTriPoints + "POLYGONS 2\n0 3 0 1 2\n4800 3 2 1 0 1 2 3 4\n");
    ASSERT_NE(model, nullptr) << gm_IMDLastError();
    EXPECT_EQ(model->polys[1].flags, 0x800u);
    for (int i = 0; i < 2; i++) {
        for (int j = 0; j < 6; j++) {
            EXPECT_EQ(model->polys[i].texcoord[j], 0) << i << " " << j;
        }
    }
    gm_IMDRelease(model);
}

// The corner block starts with room for triangles (9 bytes a polygon, 36
// here) and moves whenever a polygon does not fit: after polygon 0 (30
// bytes, 10 corners), at polygon 2 (45) and at polygon 3 (57). Every array
// must still read back after each move, the polygon without corners keeps
// none, and an array a caller put in place of the reader's is freed with
// the level.
TEST_F(ReaderTest, CornerArraysOfOneLevelAfterTheBlockMoves)
{
    const std::string points = "POINTS 5\n0 0 0\n100 0 0\n0 100 0\n0 0 100\n100 100 0\n";
    ImdShape *model = load(kHead + points +
                           "POLYGONS 4\n0 10 0 1 2 3 4 4 3 2 1 0\n0 0\n0 5 4 3 2 1 0\n0 4 0 2 1 3\n");
    ASSERT_NE(model, nullptr) << gm_IMDLastError();
    const std::vector<std::vector<int>> want = {
        {0, 1, 2, 3, 4, 4, 3, 2, 1, 0}, {}, {4, 3, 2, 1, 0}, {0, 2, 1, 3}};
    for (int i = 0; i < 4; i++) {
        const ImdPoly &poly = model->polys[i];
        ASSERT_EQ(poly.npnts, want[i].size()) << i;
        if (want[i].empty()) {
            EXPECT_EQ(poly.pindex, nullptr);
            EXPECT_EQ(poly.texcoord, nullptr);
            continue;
        }
        for (size_t j = 0; j < want[i].size(); j++) {
            EXPECT_EQ(poly.pindex[j], want[i][j]) << i << " " << j;
            EXPECT_EQ(poly.texcoord[2 * j], 0) << i << " " << j;
            EXPECT_EQ(poly.texcoord[2 * j + 1], 0) << i << " " << j;
        }
    }
    // Polygon 3, corners (0,0,0), (0,100,0), (0,0,100): normal along -x.
    EXPECT_EQ(model->polys[3].normal.x, -4096);
#ifndef MEM_UNTRACKED
    // level, points, polygon array and one block for all corners
    EXPECT_EQ(memBlockCount(), blocksBefore + 4);
#endif

    // Allocated with MALLOC because the model takes it over: gm_IMDRelease has to free it, and the
    // tracked count must come out even.
    uint8_t *own = (uint8_t *)MALLOC(4);
    memcpy(own, model->polys[3].pindex, 4);
    model->polys[3].pindex = own;
    gm_IMDRelease(model); // the fixture checks that nothing is left
}

// ---------------------------------------------------------------------------
// Levels and trailing directives

TEST_F(ReaderTest, FileEndingAfterPolygonsIsOneLevel)
{
    // The text stops right after the last index, without a line end, so a number may be closed by
    // the end of the text and trailing directives are optional.
    ImdShape *model = load(kHead + kTriPoints + "POLYGONS 1\n0 3 0 1 2");
    ASSERT_NE(model, nullptr) << gm_IMDLastError();
    EXPECT_EQ(levelCount(model), 1);
    EXPECT_EQ(model->nconnectors, 0);
    EXPECT_EQ(model->bsp, nullptr);
    gm_IMDRelease(model);
}

TEST_F(ReaderTest, ConnectorsBelongToTheLevelBeforeThem)
{
    // The CONNECTORS line follows level 2's polygons, so the first level must stay without any.
    // Coordinates are cut to 16 bits: 70000 becomes 4464.
    ImdShape *model = load("ZYM 2\nTYPE 0\nLEVELS 2\nLEVEL 1\n" + kTriPoints +
                           "POLYGONS 0\nLEVEL 2\nPOINTS 0\nPOLYGONS 0\n"
                           "CONNECTORS 2\n1 2 3\n70000 -5 0\n");
    ASSERT_NE(model, nullptr) << gm_IMDLastError();
    ASSERT_EQ(levelCount(model), 2);
    EXPECT_EQ(model->nconnectors, 0);
    EXPECT_EQ(model->connectors, nullptr);
    const ImdShape *second = model->next;
    ASSERT_EQ(second->nconnectors, 2);
    EXPECT_EQ(second->connectors[0].x, 1);
    EXPECT_EQ(second->connectors[0].y, 2);
    EXPECT_EQ(second->connectors[0].z, 3);
    EXPECT_EQ(second->connectors[1].x, 70000 - 65536);
    EXPECT_EQ(second->connectors[1].y, -5);
    gm_IMDRelease(model);
}

TEST_F(ReaderTest, ExtraLevelEndsAtItsPointsLine)
{
    // LEVELS declares two, so the third LEVEL line is passed over without a new level, and the
    // POINTS line after it is what gets reported. The two levels already read are kept and the
    // load succeeds.
    ImdShape *model = load("ZYM 2\nTYPE 0\nLEVELS 2\nLEVEL 1\n" + kTriPoints +
                           "POLYGONS 0\nLEVEL 2\nPOINTS 0\nPOLYGONS 0\nLEVEL 3\nPOINTS 1\n");
    ASSERT_NE(model, nullptr) << gm_IMDLastError();
    EXPECT_EQ(levelCount(model), 2);
    EXPECT_STREQ(gm_IMDLastError(), "(_load_level) unexpected directive POINTS 1");
    gm_IMDRelease(model);
}

TEST_F(ReaderTest, UnexpectedDirectiveEndsTheLevel)
{
    // Reading stops at the unknown word, so the CONNECTORS section after it is ignored, yet the
    // model is returned. A recorded message therefore does not by itself mean that the load
    // failed.
    ImdShape *model = load(kHead + kTriPoints + "POLYGONS 0\nFOO 3\nCONNECTORS 1\n1 2 3\n");
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(gm_IMDLastError(), "(_load_level) unexpected directive FOO 3");
    EXPECT_EQ(model->nconnectors, 0);
    gm_IMDRelease(model);
}

struct LaterLevelCase {
    std::string second; // the second level, after its LEVEL line
    const char *message;
};

// A later level that fails is dropped; the level before it reads on.
TEST_F(ReaderTest, FailedLaterLevelIsReleased)
{
    // The rows fail at different depths, in the points, in the second polygon and in the
    // connectors, so the dropped level holds more memory from row to row when it has to be freed.
    const LaterLevelCase cases[] = {
        {"POINTS 1\n0 0 x\n", "(_load_points) file corrupt -K"},
        {kTriPoints + "POLYGONS 2\n0 3 0 1 2\n0 3 0 1 9\n",
         "(_load_polys) [poly 1] point number 9 out of range"},
        {kTriPoints + "POLYGONS 0\nCONNECTORS 1\n1 2 x\n",
         "(_load_connectors) file corrupt -M"},
    };
    for (const LaterLevelCase &c : cases) {
        ImdShape *model = load("ZYM 2\nTYPE 0\nLEVELS 3\nLEVEL 1\n" + kTriPoints + "POLYGONS 0\nLEVEL 2\n" +
                               c.second);
        ASSERT_NE(model, nullptr) << c.second;
        EXPECT_EQ(levelCount(model), 1) << c.second;
        EXPECT_STREQ(gm_IMDLastError(), c.message);
        gm_IMDRelease(model);
        EXPECT_EQ(memBlockCount(), blocksBefore) << c.second;
    }

    // A failed third level leaves the first two.
    ImdShape *model = load("ZYM 2\nTYPE 0\nLEVELS 3\nLEVEL 1\n" + kTriPoints +
                           "POLYGONS 0\nLEVEL 2\nPOINTS 0\nPOLYGONS 0\nLEVEL 3\nPOINTS 0\n"
                           "POLYGONS 0\nCONNECTORS 1\n1 2 x\n");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(levelCount(model), 2);
    gm_IMDRelease(model);
}

TEST_F(ReaderTest, FailedFirstLevelThroughItsConnectors)
{
    // The same file without its last lines loads, so the failure below comes from what is added
    // after the second level.
    ImdShape *model = load("ZYM 2\nTYPE 0\nLEVELS 2\nLEVEL 1\n" + kTriPoints +
                           "POLYGONS 0\nLEVEL 2\nPOINTS 0\nPOLYGONS 0\n");
    ASSERT_NE(model, nullptr);
    gm_IMDRelease(model);
    // The second level is read completely first; the first level's own
    // connectors follow only when the second level's directives stop.
    model = load("ZYM 2\nTYPE 0\nLEVELS 2\nLEVEL 1\n" + kTriPoints +
                 "POLYGONS 0\nLEVEL 2\nPOINTS 0\nPOLYGONS 0\nFOO 1\nCONNECTORS 2\n1 2 3\nx y z\n");
    // Connectors that fail for the first level fail the whole load, and the finished second level
    // must be freed with it. A failure in a later level drops just that level.
    EXPECT_EQ(model, nullptr);
    EXPECT_STREQ(gm_IMDLastError(), "(_load_connectors) file corrupt -M");
}

TEST_F(ReaderTest, ManyLevels)
{
    // If reading or releasing called itself once for each level, this file would take it 60000
    // calls deep. The count is high so that such a change overruns the stack here.
    const int levels = 60000;
    std::string text = "ZYM 2\nTYPE 0\nLEVELS " + std::to_string(levels) + "\n";
    for (int i = 1; i <= levels; i++) {
        text += "LEVEL " + std::to_string(i) + "\nPOINTS 1\n" + std::to_string(i % 1000) +
                " 0 0\nPOLYGONS 0\n";
    }
    text += "CONNECTORS 1\n1 2 3\n";
    ImdShape *model = load(text);
    ASSERT_NE(model, nullptr) << gm_IMDLastError();
    EXPECT_EQ(levelCount(model), levels);
    const ImdShape *last = model;
    while (last->next != nullptr) {
        last = last->next;
    }
    EXPECT_EQ(last->nconnectors, 1);
    // The levels are told apart by the x of their point, i % 1000; for level 60000 that is 0. The
    // trailing connector must be on this last level.
    EXPECT_EQ(last->points[0].x, levels % 1000);
    gm_IMDRelease(model);
}

// ---------------------------------------------------------------------------
// Effects and projectiles

TEST_F(ReaderTest, EffectRecord)
{
    TRACKED_MEMORY_ONLY();
    // After the image name come flags, a word and three numbers. The numbers are cut to 16 bits,
    // so 65537 is stored as 1 while -1 and 7 stay as they are.
    ImdEffect *effect = (ImdEffect *)loadAny("ZYM 9\nfx.pcx\n0x101 AB 65537 -1 7\n");
    ASSERT_NE(effect, nullptr) << gm_IMDLastError();
    EXPECT_EQ(effect->flags, 0x101u);
    EXPECT_EQ(effect->imageHash, 1106u); // 65 * 16 + 66
    EXPECT_EQ(effect->imageNumber, 1);
    EXPECT_EQ(effect->effectParam[0], 1);
    EXPECT_EQ(effect->effectParam[1], -1);
    EXPECT_EQ(effect->effectParam[2], 7);
    EXPECT_EQ(memBlockCount(), blocksBefore + 1);
    // An effect is released through the same call as a model, hence the cast. It consists of a
    // single block, as the count above shows.
    gm_IMDRelease((ImdShape *)effect);
}

TEST_F(ReaderTest, ProjectileRecord)
{
    TRACKED_MEMORY_ONLY();
    ImdProjectile *projectile = (ImdProjectile *)loadAny("IMD 10\n2 1 2 3 4 5 6 7 256 257\n");
    ASSERT_NE(projectile, nullptr) << gm_IMDLastError();
    // The file says 2, and the reader adds the bits 0x1 and 0x8, which gives 0xB.
    EXPECT_EQ(projectile->flags, 0xBu);
    // The nine parameters are cut to 8 bits: 256 is stored as 0 and 257 as 1.
    const uint8_t expected[9] = {1, 2, 3, 4, 5, 6, 7, 0, 1};
    EXPECT_EQ(memcmp(projectile->projectileParam, expected, 9), 0);
    EXPECT_EQ(memBlockCount(), blocksBefore + 1);
    gm_IMDRelease((ImdShape *)projectile);
}

// ---------------------------------------------------------------------------
// Bounds and normals

struct BoundsCase {
    std::vector<Vector3i> points;
    int xmin, xmax, ymin, ymax, zmin, zmax;
    // radius is the largest distance from the origin along one axis. sradius is the length of the
    // vector made of the largest distance on each axis, rounded down: for 100, 0 and 150 that is
    // the root of 32500, so 180. bandRadius looks at x and z of points inside the height band and
    // stays -4096 when there are none.
    int radius, sradius, bandRadius;
    Vector3i ocen;
    // The sphere can be worked out from the two extreme points, then grown. In the first row -100
    // and 100 give centre 0 and radius 100; the point at z = 150 is outside, so the radius becomes
    // (100 + 150) / 2 = 125 and the centre moves 25 towards it. In the last row the two far points
    // alone give centre (-50,55,0) and radius 551.
    int oradius;
};

TEST_F(ReaderTest, Bounds)
{
    const BoundsCase cases[] = {
        {{{-100, 0, 0}, {100, 0, 0}, {0, 0, 150}}, -100, 100, 0, 0, 0, 150, 150, 180, -4096, {0, 0, 25}, 125},
        {{{-100, 0, 0}, {100, 0, 0}, {0, 50, 0}}, -100, 100, 0, 50, 0, 0, 100, 111, 0, {0, 0, 0}, 100},
        // no point: the start values remain; no sphere
        {{}, 4096, -4096, 4096, -4096, 4096, -4096, -4096, 7094, -4096, {0, 0, 0}, 0},
        // band: y strictly between 10 and 100; x and z on both sides
        {{{-30, 11, 5}, {20, 99, -40}, {500, 100, 0}, {-600, 10, 0}},
         -600, 500, 10, 100, -40, 5, 600, 609, 40, {-50, 55, 0}, 551},
    };
    for (const BoundsCase &c : cases) {
        // The row without points writes POINTS 0 and no coordinates, which is a valid level.
        std::string text = kHead + "POINTS " + std::to_string(c.points.size()) + "\n";
        for (const Vector3i &p : c.points) {
            text += std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + "\n";
        }
        ImdShape *model = load(text + "POLYGONS 0\n");
        ASSERT_NE(model, nullptr) << gm_IMDLastError();
        EXPECT_EQ(model->xmin, c.xmin);
        EXPECT_EQ(model->xmax, c.xmax);
        EXPECT_EQ(model->ymin, c.ymin);
        EXPECT_EQ(model->ymax, c.ymax);
        EXPECT_EQ(model->zmin, c.zmin);
        EXPECT_EQ(model->zmax, c.zmax);
        EXPECT_EQ(model->radius, c.radius);
        EXPECT_EQ(model->sradius, c.sradius);
        EXPECT_EQ(model->bandRadius, c.bandRadius);
        EXPECT_EQ(model->ocen.x, c.ocen.x);
        EXPECT_EQ(model->ocen.y, c.ocen.y);
        EXPECT_EQ(model->ocen.z, c.ocen.z);
        EXPECT_EQ(model->oradius, c.oradius);
        gm_IMDRelease(model);
    }
}

struct NormalCase {
    // The first, second and last corners decide the normal, so swapping the order of a triangle
    // turns its sign. With fewer than three corners there is no plane and the normal stays zero.
    const char *corners; // corner count and point numbers
    Vector3i normal;
};

TEST_F(ReaderTest, PolygonNormals)
{
    // Points 1 and 2 lie 4096 from the origin along an axis, so their edges are already of unit
    // length. The points at 100 make the reader scale the edges, and its approximate length shows
    // in the result.
    const std::string points =
        "POINTS 6\n0 0 0\n4096 0 0\n0 4096 0\n100 0 100\n0 100 100\n100 0 0\n";
    const NormalCase cases[] = {
        {"3 0 1 2", {0, 0, -4096}},
        {"3 0 2 1", {0, 0, 4096}},
        // corners 0, 1 and the last: corner 2 of a quad is not used
        {"4 0 1 3 2", {0, 0, -4096}},
        {"2 0 1", {0, 0, 0}},
        {"1 0", {0, 0, 0}},
        // a = (0, 100, 100) has approximate length 125, so (0, 3276, 3276);
        // n = (0, 3276, -3276) has approximate length 4095
        {"3 0 5 4", {0, 3276, -3276}},
    };
    for (const NormalCase &c : cases) {
        ImdShape *model = load(kHead + points + "POLYGONS 1\n0 " + c.corners + "\n");
        ASSERT_NE(model, nullptr) << c.corners << gm_IMDLastError();
        EXPECT_EQ(model->polys[0].normal.x, c.normal.x) << c.corners;
        EXPECT_EQ(model->polys[0].normal.y, c.normal.y) << c.corners;
        EXPECT_EQ(model->polys[0].normal.z, c.normal.z) << c.corners;
        gm_IMDRelease(model);
    }
}

// Polygons of one level share edges; the next level numbers its points the
// same way but places them elsewhere, and must get its own normals. Level 1:
// 0 1 2 gives a = (0,4096,0), b = (4096,0,0), so n = (0,0,-4096); 2 1 0
// gives a = (0,-4096,0), b = (3276,-3276,0) (length 125), n = (0,0,3276),
// made (0,0,4096). Level 2 turns the same about the y = z line: a =
// (0,0,4096), b = (0,4096,0), n = (-4096,0,0); then (4096,0,0).
TEST_F(ReaderTest, NormalsOfEachLevelFromItsOwnPoints)
{
    ImdShape *model = load("ZYM 2\nTYPE 0\nLEVELS 2\nLEVEL 1\n" + kTriPoints + kTwoPolys +
                           "LEVEL 2\nPOINTS 3\n0 0 0\n0 100 0\n0 0 100\n" + kTwoPolys);
    ASSERT_NE(model, nullptr) << gm_IMDLastError();
    ASSERT_NE(model->next, nullptr);
    // Indexed by level, polygon and axis. Both levels use the same polygon lines, so an edge
    // remembered from level 1 would give level 2 the wrong rows.
    const int want[2][2][3] = {{{0, 0, -4096}, {0, 0, 4096}}, {{-4096, 0, 0}, {4096, 0, 0}}};
    const ImdShape *level = model;
    for (int l = 0; l < 2; l++, level = level->next) {
        for (int i = 0; i < 2; i++) {
            const Vector3i &n = level->polys[i].normal;
            EXPECT_EQ(n.x, want[l][i][0]) << l << " " << i;
            EXPECT_EQ(n.y, want[l][i][1]) << l << " " << i;
            EXPECT_EQ(n.z, want[l][i][2]) << l << " " << i;
        }
    }
    gm_IMDRelease(model);
}

// ---------------------------------------------------------------------------
// BSP section

const std::string kExampleBsp = "BSP 3\n\t-1 -1 -1 1\n\t2 1 -1 -1 -1\n\t-1 0 -1 -1 -1\n";

TEST_F(ReaderTest, BspExampleReadBack)
{
    TRACKED_MEMORY_ONLY();
    // A node record is the left node, the polygons facing the same way up to -1, the opposite ones
    // up to -1, and the right node, with -1 for no node. So "2 1 -1 -1 -1" is left node 2, polygon
    // 1 on the same side, none opposite and no right node.
    ImdShape *model = load(kHead + kTriPoints + kTwoPolys + kExampleBsp);
    ASSERT_NE(model, nullptr) << gm_IMDLastError();
    BspNode *nodes = model->bsp;
    ASSERT_NE(nodes, nullptr);
    EXPECT_EQ(nodes[0].left, nullptr);
    EXPECT_EQ(nodes[0].right, &nodes[1]);
    EXPECT_EQ(nodes[1].left, &nodes[2]);
    EXPECT_EQ(nodes[1].right, nullptr);
    EXPECT_EQ(nodes[2].left, nullptr);
    EXPECT_EQ(nodes[2].right, nullptr);
    // Nodes 0 and 2 both have chain head 0, but node 0 is empty and node 2 holds polygon 0. The
    // count has to be read with the head, because 0 is also a valid polygon number.
    const int sameChain[] = {0, 1, 0}, sameCount[] = {0, 1, 1};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(nodes[i].sameChain, sameChain[i]) << i;
        EXPECT_EQ(nodes[i].sameCount, sameCount[i]) << i;
        EXPECT_EQ(nodes[i].oppoChain, 0) << i;
        EXPECT_EQ(nodes[i].oppoCount, 0) << i;
        // Loading fills in loadedPlane and the chains, while the pointer fields stay null.
        EXPECT_EQ(nodes[i].plane, nullptr);
        EXPECT_EQ(nodes[i].polysSame, nullptr);
        EXPECT_EQ(nodes[i].polysOppo, nullptr);
    }
    // Chains end with the head's starting value 0.
    EXPECT_EQ(model->polys[0].bspLink, 0);
    EXPECT_EQ(model->polys[1].bspLink, 0);
    // The sentinel names no polygon: its plane stays zero. Node 2 holds
    // polygon 0, corners p0 (0,0,0), p1 (100,0,0), p2 (0,100,0):
    // (p0 - p1) x (p0 - p2) = (-100,0,0) x (0,-100,0) = (0,0,10000), so the
    // unit normal (0,0,1) and d = 0. Node 1 holds polygon 1, the same
    // corners in reverse: (0,0,-1).
    const BspLoadedPlane &root = nodes[0].loadedPlane;
    EXPECT_EQ(root.a, 0.0f);
    EXPECT_EQ(root.b, 0.0f);
    EXPECT_EQ(root.c, 0.0f);
    EXPECT_EQ(root.d, 0.0f);
    const float wantC[] = {0.0f, -1.0f, 1.0f};
    for (int i = 1; i < 3; i++) {
        const BspLoadedPlane &plane = nodes[i].loadedPlane;
        EXPECT_EQ(plane.a, 0.0f) << i;
        EXPECT_EQ(plane.b, 0.0f) << i;
        EXPECT_EQ(plane.c, wantC[i]) << i;
        EXPECT_EQ(plane.d, 0.0f) << i;
    }
    // level, points, polygon array, the level's corner block, node block
    EXPECT_EQ(memBlockCount(), blocksBefore + 3 + 1 + 1);
    gm_IMDRelease(model);
}

TEST_F(ReaderTest, BspExampleWrittenBackUnchanged)
{
    // Laid out as the writer does it, with flags right-aligned in eight columns, so that the saved
    // file can be compared byte for byte. The tree must come back with the same node numbers,
    // chains and order.
    const std::string text = kHead + "POINTS 3\n\t0 0 0\n\t100 0 0\n\t0 100 0\nPOLYGONS 2\n"
                                     "\t       0 3 0 1 2\n\t       0 3 2 1 0\n" +
                             kExampleBsp;
    ImdShape *model = load(text);
    ASSERT_NE(model, nullptr) << gm_IMDLastError();
    std::string out = dir.file("out.zym");
    ASSERT_EQ(gm_IMDSave(out.c_str(), model, 1), 1);
    EXPECT_EQ(testutil::readFile(out), text);
    gm_IMDRelease(model);
}

// Models written on Windows end their lines with CR LF; the reader takes
// them as it takes LF, in every section. Written back here, each gives the
// file in LF form (growing coordinates one lower).
TEST_F(ReaderTest, WindowsLineEndsReadAsUnixOnes)
{
    const std::string bspModel = kHead + "POINTS 3\n\t0 0 0\n\t100 0 0\n\t0 100 0\nPOLYGONS 2\n"
                                          "\t       0 3 0 1 2\n\t       0 3 2 1 0\n" +
                                 kExampleBsp + "CONNECTORS 1\n\t1 2 3\n";
    std::string textured = kExample;
    // Saving writes the stored coordinates, which were lowered while loading, so the textured
    // model comes back with 62 where the file had 63.
    textured.replace(textured.find("0 0 63 0 0 63"), 13, "0 0 62 0 0 62");
    struct Case {
        std::string file, written;
    } cases[] = {{bspModel, bspModel}, {kExample, textured}};
    for (const Case &c : cases) {
        std::string crlf;
        // Puts a carriage return before each line feed, so that the end of every line in the file
        // is affected, whichever section it is in.
        for (char ch : c.file) {
            if (ch == '\n') crlf += '\r';
            crlf += ch;
        }
        ImdShape *model = load(crlf);
        ASSERT_NE(model, nullptr) << gm_IMDLastError();
        std::string out = dir.file("out.zym");
        ASSERT_EQ(gm_IMDSave(out.c_str(), model, 1), 1);
        EXPECT_EQ(testutil::readFile(out), c.written);
        // The textured case registers a page, so the helper is needed to give that back too.
        release(model);
    }
}

TEST_F(ReaderTest, BspChainsRunInReverseOfFileOrder)
{
    // Builds six equal polygons. The last line, "0 3 0 1 2" with its line end, is 10 characters
    // long and is cut off below to make room for the one at z = 50.
    std::string polys = "POLYGONS 6\n";
    for (int i = 0; i < 6; i++) {
        polys += "0 3 0 1 2\n";
    }
    // polygon 5 lies in the plane z = 50
    ImdShape *model = load(kHead + "POINTS 6\n0 0 0\n100 0 0\n0 100 0\n0 0 50\n100 0 50\n0 100 50\n" +
                           polys.substr(0, polys.size() - 10) + "0 3 3 4 5\n" +
                           "BSP 1\n-1 5 3 -1 4 0 2 -1 -1\n");
    ASSERT_NE(model, nullptr) << gm_IMDLastError();
    const BspNode &node = model->bsp[0];
    // A polygon is put at the front of its chain as it is read. The file lists 5 and then 3, so
    // the chain is 3, 5.
    EXPECT_EQ(node.sameChain, 3);
    EXPECT_EQ(node.sameCount, 2);
    EXPECT_EQ(model->polys[3].bspLink, 5);
    EXPECT_EQ(model->polys[5].bspLink, 0);
    // Listed as 4, 0, 2 and so chained as 2, 0, 4. The link 0 of polygon 2 means polygon 0, while
    // the link 0 of polygon 4 is the end. A walk must therefore stop by count and not at the first
    // zero link.
    EXPECT_EQ(node.oppoChain, 2);
    EXPECT_EQ(node.oppoCount, 3);
    EXPECT_EQ(model->polys[2].bspLink, 0);
    EXPECT_EQ(model->polys[0].bspLink, 4);
    EXPECT_EQ(model->polys[4].bspLink, 0);
    EXPECT_EQ(model->polys[1].bspLink, 0xFFFF);
    // From polygon 5: normal (0,0,1), d = -(0*0 + (0*0 + 50*1)).
    EXPECT_EQ(node.loadedPlane.a, 0.0f);
    // The plane comes from polygon 5, the first one the file names, and not from the chain's head
    // 3, which lies at z = 0 and would give d = 0.
    EXPECT_EQ(node.loadedPlane.b, 0.0f);
    EXPECT_EQ(node.loadedPlane.c, 1.0f);
    EXPECT_EQ(node.loadedPlane.d, -50.0f);
    gm_IMDRelease(model);
}

TEST_F(ReaderTest, BspPolygonNamedTwice)
{
    ImdShape *model = load(kHead + kTriPoints + "POLYGONS 3\n0 3 0 1 2\n0 3 0 1 2\n0 3 0 1 2\n" +
                           "BSP 2\n-1 0 -1 -1 1\n-1 2 1 0 -1 -1 -1\n");
    ASSERT_NE(model, nullptr) << gm_IMDLastError();
    EXPECT_STREQ(gm_IMDLastError(), "(_load_bsp) - Polygon is mentioned more than once in the BSP");
    ASSERT_NE(model->bsp, nullptr);
    // A polygon has one link, so being named again by node 1 overwrites what node 0 set. Node 0
    // keeps head 0 and count 1, and its walk still ends after polygon 0. The message is recorded,
    // but the tree stays.
    EXPECT_EQ(model->bsp[0].sameChain, 0);
    EXPECT_EQ(model->bsp[0].sameCount, 1);
    // Polygon 0 heads node 1's chain 0 -> 1 -> 2 now.
    EXPECT_EQ(model->bsp[1].sameChain, 0);
    EXPECT_EQ(model->bsp[1].sameCount, 3);
    EXPECT_EQ(model->polys[0].bspLink, 1);
    EXPECT_EQ(model->polys[1].bspLink, 2);
    EXPECT_EQ(model->polys[2].bspLink, 0);
    gm_IMDRelease(model);
}

// The level counts the polygons its stored tree names other than once, so
// that a writer can refuse to lose or double them.
TEST_F(ReaderTest, BspCountsPolygonsNotNamedExactlyOnce)
{
    struct Case {
        const char *tree;
        // A polygon named nowhere counts one, and so does each mention beyond the first. In the
        // fourth row polygon 0 has two extra mentions and polygon 2 has none, which makes 3.
        int misnamed;
    } cases[] = {
        {"BSP 2\n-1 1 -1 -1 1\n-1 2 -1 0 -1 -1\n", 0},
        {"BSP 2\n-1 0 -1 -1 1\n-1 2 1 0 -1 -1 -1\n", 1},  // 0 twice
        {"BSP 1\n-1 0 -1 -1 -1\n", 2},                     // 1 and 2 nowhere
        {"BSP 1\n-1 0 0 0 -1 1 -1 -1\n", 3},               // 0 three times, 2 nowhere
        {"BSP 1\n-1 0 1 -1 7 -1 -1\n", 0},                 // bad number: no tree
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tree);
        ImdShape *model = load(kHead + kTriPoints +
                               "POLYGONS 3\n0 3 0 1 2\n0 3 0 1 2\n0 3 0 1 2\n" + c.tree);
        ASSERT_NE(model, nullptr) << gm_IMDLastError();
        EXPECT_EQ(model->bspMisnamed, c.misnamed);
        // A model can be saved exactly when this count is 0. A refused section leaves no tree and
        // a count of 0, so that model can be saved as well.
        EXPECT_EQ(gm_IMDCanSave(model, 1, nullptr, 0), c.misnamed == 0);
        gm_IMDRelease(model);
    }
}

TEST_F(ReaderTest, BspTooManyPolygonsIsOnlyRecorded)
{
    // Polygons without corners keep the text short and need no points. The highest number is
    // 65534, one below 0xFFFF, the link value of a polygon in no chain.
    std::string polys = "POLYGONS 65535\n";
    for (int i = 0; i < 65535; i++) {
        polys += "0 0\n";
    }
    ImdShape *model = load(kHead + "POINTS 0\n" + polys + "BSP 1\n-1 65534 -1 -1 -1\n");
    ASSERT_NE(model, nullptr) << gm_IMDLastError();
    EXPECT_STREQ(gm_IMDLastError(), "(_imd_load_bsp) Too many polygons in IMD for BSP to handle");
    ASSERT_NE(model->bsp, nullptr);
    EXPECT_EQ(model->bsp[0].sameChain, 65534);
    gm_IMDRelease(model);
}

struct BspRefusal {
    const char *section;
    const char *message;
};

// A failed section leaves the level without tree; the level still loads
// and its directives go on after the point where the section stopped (so
// each case ends where its section fails, or the rest would be read as a
// directive).
TEST_F(ReaderTest, FailedBspSections)
{
    // The rows stop at successive fields of a record: left node, same-side list, opposite list,
    // right node. Numbers are checked against what exists, so polygon 2 is bad with two polygons
    // and node 1 is bad with one node. 65536 is cut to 16 bits and leaves no nodes.
    const BspRefusal cases[] = {
        {"BSP 1\nCONNECTORS 0\n", "(_load_bsp) - needed a left node!"},
        {"BSP 1\n-1 CONNECTORS 0\n", "(_load_bsp) - needed a polygon number"},
        {"BSP 1\n-1 -1 CONNECTORS 0\n", "(_load_bsp) - needed a polygon number"},
        {"BSP 1\n-1 0 2\n", "(_load_bsp) - bad polygon number"},
        {"BSP 1\n-1 -1 -2\n", "(_load_bsp) - bad polygon number"},
        {"BSP 2\n-1 -1 -1 1\n-1 -1 -1\n", "(_load_bsp) - needed a right node!"},
        {"BSP 1\n-1 -1 -1 1\n", "(_load_bsp) - bad node number"},
        {"BSP 2\n-1 -1 -1 -1\n-2          \n", "(_load_bsp) - bad node number"},
        {"BSP 0\n", "(_imd_load_bsp) - no nodes"},
        {"BSP 65536\n", "(_imd_load_bsp) - no nodes"},
        {"BSP -1\n", "(_imd_load_bsp) - bad node count -1"},
        {"BSP 50\n", "(_imd_load_bsp) - bad node count 50"},
    };
    for (const BspRefusal &c : cases) {
        ImdShape *model = load(kHead + kTriPoints + kTwoPolys + c.section);
        ASSERT_NE(model, nullptr) << c.section;
        EXPECT_EQ(model->bsp, nullptr) << c.section;
        EXPECT_STREQ(gm_IMDLastError(), c.message) << c.section;
        gm_IMDRelease(model);
        // The node block must be freed when its section fails, although the model itself lives on
        // without a tree.
        EXPECT_EQ(memBlockCount(), blocksBefore) << c.section;
    }

    // The bad node number 7 is the last field, so the record has been read to its end and the
    // CONNECTORS line after it is understood as usual.
    ImdShape *model = load(kHead + kTriPoints + kTwoPolys + "BSP 1\n-1 -1 -1 7\nCONNECTORS 1\n4 5 6\n");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->bsp, nullptr);
    EXPECT_EQ(model->nconnectors, 1);
    EXPECT_EQ(model->connectors[0].z, 6);
    gm_IMDRelease(model);
}

// The node count is cut to 16 bits before the nodes are read.
TEST_F(ReaderTest, BspNodeCountIsSixteenBits)
{
    // All three come to one node: 65537 - 65536 = 1 and -65535 + 65536 = 1. A reader that kept the
    // full count would look for more records and run into the CONNECTORS line.
    const char *counts[] = {"1", "65537", "-65535"};
    for (const char *count : counts) {
        ImdShape *model =
            load(kHead + kTriPoints + kTwoPolys + "BSP " + count + "\n-1 0 -1 1 -1 -1\nCONNECTORS 1\n4 5 6\n");
        ASSERT_NE(model, nullptr) << count;
        ASSERT_NE(model->bsp, nullptr) << count << gm_IMDLastError();
        EXPECT_EQ(model->bsp[0].left, nullptr) << count;
        EXPECT_EQ(model->bsp[0].right, nullptr) << count;
        EXPECT_EQ(model->bsp[0].sameChain, 0) << count;
        // Polygon 1 is in the opposite list and polygon 0 in the same-side list, so both lists are
        // filled from the single record.
        EXPECT_EQ(model->bsp[0].oppoChain, 1) << count;
        EXPECT_EQ(model->polys[0].bspLink, 0) << count;
        EXPECT_EQ(model->polys[1].bspLink, 0) << count;
        // the section took exactly one node record
        EXPECT_EQ(model->nconnectors, 1) << count;
        gm_IMDRelease(model);
    }
    // -65536 cuts to 0 nodes
    ImdShape *model = load(kHead + kTriPoints + kTwoPolys + "BSP -65536\n");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->bsp, nullptr);
    EXPECT_STREQ(gm_IMDLastError(), "(_imd_load_bsp) - no nodes");
    gm_IMDRelease(model);
}

// Repeated sections replace the earlier one.
TEST_F(ReaderTest, RepeatedSectionsReplaceEarlierOnes)
{
    // The second level ends at FOO; the first level's next LEVEL line then
    // reads a level that replaces it.
    ImdShape *levels = load("ZYM 2\nTYPE 0\nLEVELS 2\nLEVEL 1\n" + kTriPoints +
                            "POLYGONS 0\nLEVEL 2\nPOINTS 0\nPOLYGONS 0\nFOO 1\n"
                            "LEVEL 2\nPOINTS 1\n7 8 9\nPOLYGONS 0\n");
    ASSERT_NE(levels, nullptr) << gm_IMDLastError();
    ASSERT_EQ(levelCount(levels), 2);
    // The replaced second level had no points, so the point (7,8,9) shows that the newer one took
    // its place. The fixture's block count shows that the older one was freed.
    ASSERT_EQ(levels->next->npoints, 1);
    EXPECT_EQ(levels->next->points[0].x, 7);
    gm_IMDRelease(levels);

    ImdShape *model = load(kHead + kTriPoints + kTwoPolys + kExampleBsp +
                           "BSP 1\n-1 -1 -1 -1\nCONNECTORS 1\n1 1 1\nCONNECTORS 2\n2 2 2\n3 3 3\n");
    ASSERT_NE(model, nullptr) << gm_IMDLastError();
    ASSERT_NE(model->bsp, nullptr);
    // The root of the first tree has node 1 on its right and the root of the second has nothing,
    // so a null pointer here means that the second tree is in use.
    EXPECT_EQ(model->bsp[0].right, nullptr);
    // Two connectors and not three: a second CONNECTORS section does not add to the first.
    EXPECT_EQ(model->nconnectors, 2);
    EXPECT_EQ(model->connectors[1].x, 3);
    gm_IMDRelease(model);
}

} // namespace
