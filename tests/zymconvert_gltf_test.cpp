// zymconvert: the glTF of a small model checked field by field against
// values worked out by hand, the round trip of every sample model through
// zymexport, refusals, and the Khronos validator on every file written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>
#include <stb_image.h>

#include "Imd.h"
#include "Tex.h"
#include "images.h"
#include "testutil.h"

using nlohmann::json;
using testutil::TempDir;
using testutil::fileExists;
using testutil::readFile;
using testutil::run;
using testutil::writeFile;

namespace {

// The build's zymconvert, or ZYMCONVERT_BIN's through CLEAVER_RUNNER (the
// Windows build's, from scripts/test-windows.sh). The round trip reads the
// glTF back with this build's zymexport either way.
const std::string kConvert = testutil::programCommand(testutil::programPath("ZYMCONVERT_BIN", ZYMCONVERT_BIN));
const std::string kExport = ZYMEXPORT_BIN;

// readdir promises no order, so the names are sorted; a test can then compare a whole folder with
// a fixed list and notice a file too many. A folder that cannot be opened gives an empty list, the
// same as an empty one.
std::vector<std::string> listFolder(const std::string &path)
{
    std::vector<std::string> names;
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr) return names;
    while (struct dirent *e = readdir(dir)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The validator's verdict on a written file: "" when it has no errors, else
// its report.
std::string validatorErrors(const std::string &file)
{
    std::string validator = GLTF_VALIDATOR;
    // A validator that is not installed gives a text too, so the tests that expect "" fail and
    // show how to install it instead of passing unchecked.
    if (!fileExists(validator + "/package.json"))
        return "the glTF validator is not installed at " + validator + " (run scripts/setup.sh)";
    testutil::RunResult r = run("node '" + std::string(SOURCE_DIR) +
                                "/tests/zymconvert_validate.js' '" + validator + "' '" + file + "'");
    return r.status == 0 ? "" : r.out + r.err;
}

// Collects six bits per digit and gives out a byte as soon as eight are waiting. Padding and other
// characters outside the alphabet are skipped, and bits left over at the end are dropped.
std::vector<uint8_t> base64Decode(const std::string &text)
{
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        if (v < 0) continue;
        bits = bits << 6 | (uint32_t)v;
        // In "TWFu", T (19) and W (22) make 19 * 64 + 22 = 1238 with 12 bits waiting; 1238 >> 4 is
        // 77, the first byte, and 4 bits stay for the next. Bits already given out remain higher
        // up in the word, where the cast cuts them off.
        if ((count += 6) >= 8) {
            count -= 8;
            out.push_back((uint8_t)(bits >> count));
        }
    }
    return out;
}

// The document's buffer, from its data URI.
std::vector<uint8_t> embeddedBuffer(const json &doc)
{
    std::string uri = doc["buffers"][0]["uri"];
    const std::string head = "data:application/octet-stream;base64,";
    // EXPECT and not ASSERT: the fatal form returns without a value, which a function with a
    // result cannot do.
    EXPECT_EQ(uri.compare(0, head.size(), head), 0);
    return base64Decode(uri.substr(head.size()));
}

// Copies one buffer view out as values of T, in the byte order of the machine, which must be
// little-endian to agree with glTF. The view's length has to be a multiple of the size of T, since
// the vector is sized by whole values: 48 bytes make 12 floats.
template <typename T> std::vector<T> viewOf(const std::vector<uint8_t> &buffer, const json &view)
{
    // byteOffset may be absent and then means 0, as in the first view of the small model.
    size_t offset = view.value("byteOffset", 0), length = view["byteLength"];
    std::vector<T> values(length / sizeof(T));
    memcpy(values.data(), buffer.data() + offset, length);
    return values;
}

// ---------------------------------------------------------------------------
// A small model, by hand

// A two-sided textured quad on a 4 x 2 page, a plain triangle and two
// connectors. The reader lowers the quad's growing coordinates: u 0 4 4 0
// becomes 0 3 3 0 and v 0 0 2 2 becomes 0 0 1 1.
const char kSmall[] =
    "ZYM 2\nTYPE 200\nTEXTURE 0 Page.pcx 4 2\nLEVELS 1\nLEVEL 1\n"
    "POINTS 4\n\t0 0 0\n\t10 0 0\n\t10 20 0\n\t0 20 5\n"
    "POLYGONS 2\n"
    "\t2200 4 0 1 2 3 0 0 4 0 4 2 0 2\n"
    "\t0 3 0 1 3\n"
    "CONNECTORS 2\n\t1 2 3\n\t-4 5 -6\n";

class SmallModel : public ::testing::Test {
protected:
    // googletest makes a new fixture object for each test, so every test starts with a folder of
    // its own that holds just the model and its page. The exact folder listings below depend on
    // that.
    TempDir dir;
    void SetUp() override
    {
        writeFile(dir.file("small.zym"), kSmall);
        // The page under another letter case, texels 0 to 7; palette entry
        // i is (i, 255 - i, i / 2).
        writeFile(dir.file("PAGE.PCX"), testutil::pcxPage(4, 2, {0, 1, 2, 3, 4, 5, 6, 7}));
    }
};

TEST_F(SmallModel, GltfFieldByField)
{
    // The names are relative because the command runs inside the test's folder.
    testutil::RunResult r = run(kConvert + " small.zym out.gltf", dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    // The page is found although its letter case differs, and the PNG takes the spelling used in
    // the model. Names sort by byte value, so capitals come before small letters and PAGE.PCX
    // before Page.png.
    EXPECT_EQ(listFolder(dir.path),
              (std::vector<std::string>{"PAGE.PCX", "Page.png", "out.gltf", "small.zym"}));
    json doc = json::parse(readFile(dir.file("out.gltf")));
    EXPECT_EQ(doc["asset"]["version"], "2.0");
    EXPECT_EQ(doc["scene"], 0);
    EXPECT_EQ(doc["scenes"], json::parse(R"([{"nodes": [0]}])"));

    // The level and its connectors: (x, y, z) of a connector becomes (x, z, -y).
    EXPECT_EQ(doc["nodes"], json::parse(R"([
        {"name": "level 1", "mesh": 0, "children": [1, 2]},
        {"name": "connector", "translation": [1.0, 3.0, -2.0]},
        {"name": "vtol", "translation": [-4.0, -6.0, -5.0]}])"));

    // One primitive per material, in the order of their first polygons.
    EXPECT_EQ(doc["meshes"], json::parse(R"([{"name": "level 1", "primitives": [
        {"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "indices": 2, "material": 0, "mode": 4},
        {"attributes": {"POSITION": 3}, "indices": 4, "material": 1, "mode": 4}]}])"));
    // The quad with flags 2200 gets the textured two-sided material, the triangle with flags 0 the
    // plain one. metallicFactor has to be written out, because glTF takes a missing one as 1, full
    // metal.
    EXPECT_EQ(doc["materials"], json::parse(R"([
        {"name": "page two-sided", "doubleSided": true,
         "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}, "metallicFactor": 0.0}},
        {"name": "plain", "pbrMetallicRoughness": {"metallicFactor": 0.0}}])"));
    EXPECT_EQ(doc["textures"], json::parse(R"([{"sampler": 0, "source": 0}])"));
    EXPECT_EQ(doc["images"], json::parse(R"([{"uri": "Page.png"}])"));
    EXPECT_EQ(doc["samplers"], json::parse(
        R"([{"magFilter": 9728, "minFilter": 9728, "wrapS": 33071, "wrapT": 33071}])"));

    // Quad: 4 corners (48 bytes), their coordinates (32), 6 indices (24);
    // triangle: 3 corners (36), 3 indices (12).
    EXPECT_EQ(doc["bufferViews"], json::parse(R"([
        {"buffer": 0, "byteLength": 48, "target": 34962},
        {"buffer": 0, "byteOffset": 48, "byteLength": 32, "target": 34962},
        {"buffer": 0, "byteOffset": 80, "byteLength": 24, "target": 34963},
        {"buffer": 0, "byteOffset": 104, "byteLength": 36, "target": 34962},
        {"buffer": 0, "byteOffset": 140, "byteLength": 12, "target": 34963}])"));
    // glTF requires min and max for positions, so they stand on the two VEC3 accessors. Point 3 (0
    // 20 5) has its z negated, hence the minimum of -5. The triangle has the same bounds as the
    // quad: its corner 1 reaches x 10 and its corner 3 reaches y 20 and z -5.
    EXPECT_EQ(doc["accessors"], json::parse(R"([
        {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
         "min": [0.0, 0.0, -5.0], "max": [10.0, 20.0, 0.0]},
        {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC2"},
        {"bufferView": 2, "componentType": 5125, "count": 6, "type": "SCALAR"},
        {"bufferView": 3, "componentType": 5126, "count": 3, "type": "VEC3",
         "min": [0.0, 0.0, -5.0], "max": [10.0, 20.0, 0.0]},
        {"bufferView": 4, "componentType": 5125, "count": 3, "type": "SCALAR"}])"));
    // The five views add up: 48 + 32 + 24 + 36 + 12 = 152. This check and the next are fatal
    // because viewOf relies on the buffer covering each view it copies.
    ASSERT_EQ(doc["buffers"][0]["byteLength"], 152);
    std::vector<uint8_t> buffer = embeddedBuffer(doc);
    ASSERT_EQ(buffer.size(), 152u);

    // The quad's corners walked backwards (3, 2, 1, 0), points (x, y, -z),
    // coordinates over 4 x 2; a fan from the first.
    const json &views = doc["bufferViews"];
    // Negating one axis mirrors the model, and walking the corners backwards turns each face round
    // again. Corner 3 comes first: 0 20 5 gives 0, 20, -5. A zero that became -0.0 still compares
    // equal to 0.
    EXPECT_EQ(viewOf<float>(buffer, views[0]),
              (std::vector<float>{0, 20, -5, 10, 20, 0, 10, 0, 0, 0, 0, 0}));
    // Corner 3 holds 0 1 after the reader's lowering, so 0 / 4 and 1 / 2 give 0 and 0.5; corner 2
    // holds 3 1 and gives 0.75 and 0.5.
    EXPECT_EQ(viewOf<float>(buffer, views[1]),
              (std::vector<float>{0, 0.5f, 0.75f, 0.5f, 0.75f, 0, 0, 0}));
    // Indices count the primitive's own corners, not the points of the model: index 0 here is
    // point 3.
    EXPECT_EQ(viewOf<uint32_t>(buffer, views[2]), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    // The triangle 0 1 3 as 3 1 0.
    EXPECT_EQ(viewOf<float>(buffer, views[3]), (std::vector<float>{0, 20, -5, 10, 0, 0, 0, 0, 0}));
    EXPECT_EQ(viewOf<uint32_t>(buffer, views[4]), (std::vector<uint32_t>{0, 1, 2}));

    // The page through its palette.
    int w = 0, h = 0, n = 0;
    std::string png = readFile(dir.file("Page.png"));
    // The last argument asks for three channels whatever the file holds, so the loop below can
    // step by 3; n receives the file's own count.
    unsigned char *rgb = stbi_load_from_memory((const unsigned char *)png.data(), (int)png.size(),
                                               &w, &h, &n, 3);
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 2);
    // Texel 5 uses entry 5: 5, 255 - 5 = 250, and 5 / 2 cut to 2. Texels 4 to 7 are the second
    // row, so an image written bottom up would fail here.
    const int expected[8][3] = {{0, 255, 0}, {1, 254, 0}, {2, 253, 1}, {3, 252, 1},
                                {4, 251, 2}, {5, 250, 2}, {6, 249, 3}, {7, 248, 3}};
    for (int i = 0; i < 8; i++)
        for (int c = 0; c < 3; c++) EXPECT_EQ(rgb[3 * i + c], expected[i][c]) << i;
    stbi_image_free(rgb);

    EXPECT_EQ(validatorErrors(dir.file("out.gltf")), "");
}

// The binary form holds the same document, its buffer as the binary chunk.
TEST_F(SmallModel, GlbHoldsTheSameDocument)
{
    // The text form is written first to serve as the reference; its buffer and document are
    // compared with the binary form below.
    ASSERT_EQ(run(kConvert + " small.zym out.gltf", dir.path).status, 0);
    testutil::RunResult r = run(kConvert + " small.zym out.glb", dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string glb = readFile(dir.file("out.glb"));
    ASSERT_GE(glb.size(), 20u);
    // memcpy, because a position in a string need not be aligned for a 32-bit read. The numbers of
    // a GLB are little-endian and are taken in the machine's order.
    auto word = [&](size_t at) {
        uint32_t v;
        memcpy(&v, glb.data() + at, 4);
        return v;
    };
    EXPECT_EQ(glb.substr(0, 4), "glTF");
    EXPECT_EQ(word(4), 2u);
    // The total length counts the whole file, its 12-byte header included.
    EXPECT_EQ(word(8), glb.size());
    // The first chunk starts after the header at 12: four bytes of length, four of type, then the
    // JSON text at 20.
    uint32_t jsonLength = word(12);
    EXPECT_EQ(word(16), 0x4E4F534Au);
    json doc = json::parse(glb.substr(20, jsonLength));
    size_t bin = 20 + jsonLength;
    // The second chunk adds 8 bytes of length and type before its data. 152 is a multiple of 4, so
    // no padding follows it.
    ASSERT_EQ(glb.size(), bin + 8 + 152);
    EXPECT_EQ(word(bin), 152u);
    EXPECT_EQ(word(bin + 4), 0x004E4942u);

    json text = json::parse(readFile(dir.file("out.gltf")));
    std::vector<uint8_t> buffer = embeddedBuffer(text);
    EXPECT_EQ(std::string(glb, bin + 8), std::string(buffer.begin(), buffer.end()));
    // A buffer without a uri refers to the binary chunk. It is the one place where the two
    // documents may differ, so it is erased from both before they are compared.
    EXPECT_EQ(doc["buffers"], json::parse(R"([{"byteLength": 152}])"));
    doc.erase("buffers");
    text.erase("buffers");
    EXPECT_EQ(doc, text);
    EXPECT_EQ(validatorErrors(dir.file("out.glb")), "");
}

// Without the page the coordinates stay and the material shows no texture.
TEST_F(SmallModel, MissingPageGivesNoImage)
{
    remove(dir.file("PAGE.PCX").c_str());
    testutil::RunResult r = run(kConvert + " small.zym out.gltf", dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    // A missing page is only a warning: the exit status stays 0, and the message names the page as
    // the model spells it.
    EXPECT_NE(r.err.find("texture page Page.pcx not found beside the model"), std::string::npos)
        << r.err;
    EXPECT_EQ(listFolder(dir.path), (std::vector<std::string>{"out.gltf", "small.zym"}));
    json doc = json::parse(readFile(dir.file("out.gltf")));
    EXPECT_FALSE(doc.contains("images"));
    EXPECT_FALSE(doc.contains("textures"));
    // The name and doubleSided stay, since they do not depend on the image being there.
    EXPECT_EQ(doc["materials"][0], json::parse(R"({"name": "page two-sided", "doubleSided": true,
        "pbrMetallicRoughness": {"metallicFactor": 0.0}})"));
    EXPECT_EQ(doc["meshes"][0]["primitives"][0]["attributes"],
              json::parse(R"({"POSITION": 0, "TEXCOORD_0": 1})"));
    EXPECT_EQ(validatorErrors(dir.file("out.gltf")), "");
}

// --bsp: each polygon its own primitive, naming its polygon, the tree node
// that holds it and whether a split made it. Node 1 holds polygon 1, node
// 2 polygon 0 (a piece of a split).
TEST(ZymconvertBsp, EachPolygonItsOwnPrimitive)
{
    TempDir dir;
    writeFile(dir.file("tree.zym"),
              "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\n"
              "POINTS 4\n\t0 0 0\n\t10 0 0\n\t10 10 0\n\t0 10 0\n"
              "POLYGONS 3\n\t10000 3 0 1 2\n\t0 3 0 2 3\n\t2000 3 0 1 3\n"
              "BSP 3\n\t-1 -1 -1 1\n\t2 1 -1 -1 -1\n\t-1 0 -1 -1 -1\n");
    testutil::RunResult r = run(kConvert + " --bsp tree.zym out.gltf", dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    json doc = json::parse(readFile(dir.file("out.gltf")));
    const json &prims = doc["meshes"][0]["primitives"];
    ASSERT_EQ(prims.size(), 3u);
    // Polygon 0 has the flags 10000 and is the one reported as split. Polygon 2 belongs to no tree
    // node, which is written as node -1.
    EXPECT_EQ(prims[0]["extras"], json::parse(R"({"polygon": 0, "node": 2, "split": true})"));
    EXPECT_EQ(prims[1]["extras"], json::parse(R"({"polygon": 1, "node": 1, "split": false})"));
    EXPECT_EQ(prims[2]["extras"], json::parse(R"({"polygon": 2, "node": -1, "split": false})"));
    // Plain polygons share the single-sided material; the two-sided one has its own.
    EXPECT_EQ(prims[0]["material"], 0);
    EXPECT_EQ(prims[1]["material"], 0);
    EXPECT_EQ(prims[2]["material"], 1);
    EXPECT_EQ(doc["materials"][1]["doubleSided"], true);
    EXPECT_EQ(validatorErrors(dir.file("out.gltf")), "");
}

// ---------------------------------------------------------------------------
// Refusals: a message, exit status 1, no file

TEST(ZymconvertRefusals, BadInputLeavesNoFile)
{
    const struct {
        const char *name;
        std::string model; // written as in.zym; empty: no such file
        std::string args;
        std::string message;
        bool folder = false; // out.gltf is a folder
        int status = 1;      // 2: a usage error
    } cases[] = {
        {"missing model", "", "in.zym out.gltf", "in.zym: No such file or directory"},
        {"not a model", "hello 1\n", "in.zym out.gltf", "in.zym: not a model file: it starts with \"hell\""},
        {"effect file", "ZYM 9\nfx.pcx 1 fx 1 2 3\n", "in.zym out.gltf",
         "in.zym: an effect or projectile file, not a model"},
        {"point out of range", "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 1\n\t0 0 0\nPOLYGONS 1\n\t0 3 0 1 2\n",
         "in.zym out.gltf", "in.zym: (_load_polys) [poly 0] point number 1 out of range"},
        {"wrong extension", std::string(kSmall), "in.zym out.obj",
         "out.obj: writes glTF files only, so name OUT NAME.gltf or NAME.glb", false, 2},
        {"no such folder", std::string(kSmall), "in.zym nowhere/out.gltf", "No such file or directory"},
        // The page's PNG is written first and goes again with the document.
        {"output is a folder", std::string(kSmall), "in.zym out.gltf",
         testutil::windowsTarget() ? "out.gltf: Access denied" : "out.gltf: Is a directory", true},
    };
    for (const auto &c : cases) {
        TempDir dir;
        if (!c.model.empty()) writeFile(dir.file("in.zym"), c.model);
        std::vector<std::string> before = listFolder(dir.path);
        // The page, so that a PNG is written before the document fails.
        if (!c.model.empty()) writeFile(dir.file("Page.pcx"), testutil::pcxPage(4, 2, {0, 1, 2, 3, 4, 5, 6, 7}));
        if (c.folder) mkdir(dir.file("out.gltf").c_str(), 0755);
        if (!c.model.empty() || c.folder) before = listFolder(dir.path);
        testutil::RunResult r = run(kConvert + " " + c.args, dir.path);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_NE(r.err.find("zymconvert: "), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(listFolder(dir.path), before) << c.name;
    }
}

TEST(ZymconvertCommandLine, HelpVersionAndUsage)
{
    testutil::RunResult help = run(kConvert + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--bsp"), std::string::npos);
    testutil::RunResult version = run(kConvert + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, testutil::asWritten("zymconvert " TOOLSET_VERSION "\n"));
    testutil::RunResult none = run(kConvert + " only.zym");
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("Usage: zymconvert MODEL OUT.gltf|OUT.glb"), std::string::npos);
}

// A document and page written again replace the old files in place: a
// symbolic link stays a link to the rewritten file, which keeps its
// permission bits.
TEST_F(SmallModel, RewriteKeepsLinksAndModes)
{
    if (testutil::windowsTarget()) GTEST_SKIP() << "links and permission bits are those of Linux programs";
    mkdir(dir.file("real").c_str(), 0755);
    writeFile(dir.file("real/out.gltf"), "old");
    chmod(dir.file("real/out.gltf").c_str(), 0640);
    ASSERT_EQ(symlink("real/out.gltf", dir.file("out.gltf").c_str()), 0);
    writeFile(dir.file("Page.png"), "old");
    chmod(dir.file("Page.png").c_str(), 0600);
    testutil::RunResult r = run(kConvert + " small.zym out.gltf", dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(lstat(dir.file("out.gltf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(dir.file("real/out.gltf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(json::parse(readFile(dir.file("real/out.gltf")))["asset"]["version"], "2.0");
    ASSERT_EQ(stat(dir.file("Page.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(dir.file("Page.png")).substr(1, 3), "PNG");
    EXPECT_EQ(listFolder(dir.path),
              (std::vector<std::string>{"PAGE.PCX", "Page.png", "out.gltf", "real", "small.zym"}));
    EXPECT_EQ(listFolder(dir.file("real")), (std::vector<std::string>{"out.gltf"}));
}

// ---------------------------------------------------------------------------
// Round trip: zym -> glTF -> zymexport gives the same points and triangles

struct Point {
    int x, y, z;
    // Orders by x, then y, then z, so (0, 5, 9) comes before (0, 6, 1). The sets and the search
    // for the least corner need such a strict order over all three values.
    bool operator<(const Point &o) const
    {
        return x != o.x ? x < o.x : y != o.y ? y < o.y : z < o.z;
    }
    // Comparing two sets for equality uses this operator, not the order above, so the two must
    // agree on which points are equal.
    bool operator==(const Point &o) const { return x == o.x && y == o.y && z == o.z; }
};
// Corners are held as coordinates, not as point numbers, because a converted model may number its
// points differently.
typedef std::vector<Point> Polygon;

// A polygon started at its least corner, so that equal cycles compare equal.
Polygon canonical(Polygon p)
{
    // The corners 3 1 2 become 1 2 3, but 3 2 1 becomes 1 3 2: the direction is kept, so a polygon
    // that comes back facing the other way does not match.
    std::rotate(p.begin(), std::min_element(p.begin(), p.end()), p.end());
    return p;
}

struct LevelShape {
    // A set, so the order and repetition of points do not matter; the polygons are a multiset, so
    // one that occurs twice must come back twice.
    std::set<Point> points;
    std::multiset<Polygon> polygons;
};

std::vector<LevelShape> shapeOf(const std::string &path)
{
    std::vector<LevelShape> levels;
    ImdShape *model = (ImdShape *)gm_IMDLoad(path.c_str(), 0);
    // After a failed load the loop below does nothing and the list is empty; this check is what
    // reports the reason.
    EXPECT_NE(model, nullptr) << path << ": " << gm_IMDLastError();
    // The levels form a chain through next, and the list keeps their order so that they can be
    // compared by position.
    for (const ImdShape *level = model; level != nullptr; level = level->next) {
        LevelShape shape;
        for (int i = 0; i < level->npoints; i++)
            shape.points.insert({level->points[i].x, level->points[i].y, level->points[i].z});
        for (int i = 0; i < level->npolys; i++) {
            Polygon p;
            for (int k = 0; k < level->polys[i].npnts; k++) {
                const Vector3i &v = level->points[level->polys[i].pindex[k]];
                p.push_back({v.x, v.y, v.z});
            }
            shape.polygons.insert(canonical(p));
        }
        levels.push_back(shape);
    }
    // The page number is read from the model, so the page has to be released first. A negative
    // number means there is no page to release.
    if (model != nullptr && model->texpage >= 0) gm_TexRelease(model->texpage);
    gm_IMDRelease(model);
    return levels;
}

// Whether the result holds each polygon of the original once: as it is, or
// a quad as its two triangles along either diagonal.
std::string comparePolygons(const std::multiset<Polygon> &original, std::multiset<Polygon> result)
{
    // A match is taken out of the result, so one polygon cannot stand for two of the original. The
    // result is passed by value, which leaves the caller's set as it was.
    auto take = [&](const Polygon &p) {
        auto at = result.find(canonical(p));
        if (at == result.end()) return false;
        result.erase(at);
        return true;
    };
    std::string missing;
    for (const Polygon &p : original) {
        if (take(p)) continue;
        bool split = false;
        // A polygon of any other size must come back whole; in pieces it counts as missing, and
        // its pieces as too many.
        if (p.size() == 4) {
            for (int d = 0; d < 2 && !split; d++) {
                // With d = 0 the cut runs between corners 0 and 2 and gives 0 1 2 and 2 3 0; with
                // d = 1 it runs between 1 and 3 and gives 1 2 3 and 3 0 1.
                Polygon a = {p[d], p[d + 1], p[(d + 2) % 4]}, b = {p[(d + 2) % 4], p[(d + 3) % 4], p[d]};
                std::multiset<Polygon> saved = result;
                split = take(a) && take(b);
                // The first triangle may have been taken although the second was not found; the
                // copy puts it back before the other diagonal is tried.
                if (!split) result = saved;
            }
        }
        if (!split) missing += " polygon of " + std::to_string(p.size()) + " corners missing;";
    }
    // What remains matched nothing in the original. Without this line, added polygons would go
    // unnoticed.
    if (!result.empty()) missing += " " + std::to_string(result.size()) + " polygons too many;";
    return missing;
}

TEST(ZymconvertRoundTrip, EverySampleModelComesBack)
{
    std::string examples = std::string(SOURCE_DIR) + "/examples";
    int models = 0;
    for (const std::string &name : listFolder(examples)) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".zym") != 0) continue;
        models++;
        SCOPED_TRACE(name);
        TempDir dir;
        std::vector<LevelShape> original = shapeOf(examples + "/" + name);
        for (const char *ext : {".gltf", ".glb"}) {
            std::string gltf = dir.file(std::string("model") + ext);
            testutil::RunResult r = run(kConvert + " '" + examples + "/" + name + "' '" + gltf + "'");
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(validatorErrors(gltf), "") << ext;
            // A model of several levels comes back one level per mesh; one
            // whose page was found beside it comes with the page's PNG, which
            // the exporter takes through --pages only.
            bool image = false;
            for (const std::string &file : listFolder(dir.path))
                image = image || (file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0);
            std::string back = dir.file(std::string("back") + ext + ".zym");
            r = run(kExport + (image ? " --pages" : "") + (original.size() > 1 ? " --anim frames '" : " '") +
                    gltf + "' '" + back + "'");
            ASSERT_EQ(r.status, 0) << r.err;
            std::vector<LevelShape> result = shapeOf(back);
            ASSERT_EQ(result.size(), original.size()) << ext;
            for (size_t l = 0; l < original.size(); l++) {
                EXPECT_TRUE(result[l].points == original[l].points) << ext << " level " << l + 1;
                EXPECT_EQ(comparePolygons(original[l].polygons, result[l].polygons), "")
                    << ext << " level " << l + 1;
            }
        }
    }
    EXPECT_GE(models, 7);
}

} // namespace
