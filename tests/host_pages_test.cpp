// zymexport --pages on an OBJ scene with two PNG-textured materials: the
// model, its page and the page's BMP beside it and nothing else, texels
// inside each material's part of the page (worked out by hand), Cleaver's
// build of the model, and zymview drawing texels of both images from the
// page; a material whose coordinates repeat its image is warned of; a
// missing image writes nothing. A scene description of the same quads gets
// the same page and texels, its positions scaled once.
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Image.h"
#include "Mem.h"
#include "Page.h"
#include "scenefiles.h"
#include "stb_image_write.h"
#include "testutil.h"

namespace {

using testutil::RunResult;

void writePng(const std::string &path, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < w * h; i++) rgb.insert(rgb.end(), {r, g, b});
    ASSERT_TRUE(stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3));
}

// Two quads side by side, each with its own material: Red shows red.png
// (8 x 8), Blue shows blue.png (4 x 4). BLUE_U is the u of the blue quad's
// right-hand corners.
std::string twoQuads(const char *blueU) {
    return std::string("mtllib two.mtl\no Two\n"
                       "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\n"
                       "v 20 0 0\nv 30 0 0\nv 30 10 0\nv 20 10 0\n"
                       "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n") +
           "vt " + blueU + " 0\nvt " + blueU + " 1\n" +
           "usemtl Red\nf 1/1 2/2 3/3 4/4\nusemtl Blue\nf 5/1 6/5 7/6 8/4\n";
}
const char kTwoMtl[] = "newmtl Red\nKd 1 1 1\nmap_Kd red.png\nnewmtl Blue\nKd 1 1 1\nmap_Kd maps/blue.png\n";

// The same two quads as a scene description: upright squares of side 10 at
// x 0 and 20, each two triangles across an invisible diagonal, Red showing
// red.png and Blue the map blueMap (as JSON); extra is more top-level members.
std::string twoQuadsDescribed(const std::string &blueMap, const std::string &extra = "") {
    auto quad = [](int x, int material) {
        std::string a = std::to_string(x), b = std::to_string(x + 10);
        return "{\"name\": \"" + std::string(material ? "Blue" : "Red") + "\", \"kind\": \"mesh\", \"material\": " +
               std::to_string(material) + ", \"mesh\": {\"verts\": [[" + a + ", 0, 0], [" + b + ", 0, 0], [" + b +
               ", 0, 10], [" + a + ", 0, 10]], \"faces\": [{\"v\": [0, 1, 2], \"edges\": [1, 1, 0]}, "
               "{\"v\": [2, 3, 0], \"edges\": [1, 1, 0]}], \"tverts\": [[0, 0], [1, 0], [1, 1], [0, 1]], "
               "\"tvfaces\": [[0, 1, 2], [2, 3, 0]]}}";
    };
    return "{\"materials\": [{\"name\": \"Red\", \"kind\": \"standard\", \"map\": {\"kind\": \"bitmap\", "
           "\"name\": \"C:\\\\maps\\\\red.png\", \"file\": \"red.png\"}}, {\"name\": \"Blue\", \"kind\": "
           "\"standard\", \"map\": " +
           blueMap + "}], \"nodes\": [" + quad(0, 0) + ", " + quad(20, 1) + "]" + extra + "}";
}
const char kBlueMap[] = R"({"kind": "bitmap", "name": "C:\\maps\\blue.png", "file": "maps/blue.png"})";

std::set<std::string> filesIn(const std::string &dir) {
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.insert(e->d_name);
    closedir(d);
    return names;
}

// The texture coordinates of each textured polygon line of a model file.
std::vector<std::vector<int>> texels(const std::string &model) {
    std::vector<std::vector<int>> out;
    std::istringstream in(model);
    std::string line;
    bool polygons = false;
    while (std::getline(in, line)) {
        if (line.rfind("POLYGONS", 0) == 0 || line.rfind("POINTS", 0) == 0) polygons = line[1] == 'O' && line[2] == 'L';
        if (!polygons || line.empty() || line[0] != '\t') continue;
        std::istringstream fields(line);
        std::string flags;
        int count;
        fields >> flags >> count;
        if (flags != "200") continue;
        std::vector<int> values;
        int v;
        for (int i = 0; i < count; i++) fields >> v;
        while (fields >> v) values.push_back(v);
        out.push_back(values);
    }
    return out;
}

class Pages : public ::testing::Test {
protected:
    testutil::TempDir dir;
    std::string f(const std::string &name) const { return dir.file(name); }
    RunResult run(const std::string &args) { return testutil::run(args, dir.path); }
    void scene(const char *blueU) {
        ASSERT_EQ(system(("mkdir -p '" + f("maps") + "'").c_str()), 0);
        writePng(f("red.png"), 8, 8, 255, 0, 0);
        writePng(f("maps/blue.png"), 4, 4, 0, 0, 255);
        testutil::writeFile(f("two.mtl"), kTwoMtl);
        testutil::writeFile(f("two.obj"), twoQuads(blueU));
    }
};

// The page packs the taller red.png at (0, 0) and blue.png at (8, 0): 12 x 8
// texels. The exporter places a corner of texture coordinates (tu, tv) at
// u = x + w tu, v = y + h (1 - tv), corners in reverse order (3, 2, 1, 0):
// the red quad's (0, 1), (1, 1), (1, 0), (0, 0) give (0, 0), (8, 0), (8, 8),
// (0, 8); the blue quad's give (8, 0), (12, 0), (12, 4), (8, 4).
TEST_F(Pages, TwoImagesOnOnePageWithEveryTexelInItsPart) {
    scene("1");
    std::string zymexport = testutil::programCommand(ZYMEXPORT_BIN);
    RunResult r = run(zymexport + " --pages --scale 10 two.obj out.zym");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("zymexport: --pages: out.pcx and out.bmp, 12 x 8 texels:\n"
                         "zymexport:   red.png (8 x 8) at (0, 0), 8 x 8 texels\n"
                         "zymexport:   maps/blue.png (4 x 4) at (8, 0), 4 x 4 texels\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_EQ(filesIn(dir.path), (std::set<std::string>{"maps", "red.png", "two.mtl", "two.obj", "out.zym",
                                                        "out.pcx", "out.bmp"}));
    std::string model = testutil::readFile(f("out.zym"));
    EXPECT_NE(model.find("TEXTURE 0 out.pcx 256 256\n"), std::string::npos) << model;
    auto t = texels(model);
    ASSERT_EQ(t.size(), 2u) << model;
    EXPECT_EQ(t[0], (std::vector<int>{0, 0, 8, 0, 8, 8, 0, 8}));
    EXPECT_EQ(t[1], (std::vector<int>{8, 0, 12, 0, 12, 4, 8, 4}));

    // The page: red where red.png went, blue where blue.png went, as the
    // framework's PCX decoder reads it.
    std::string bytes = testutil::readFile(f("out.pcx"));
    uint8_t *copy = (uint8_t *)MALLOC(bytes.size());
    memcpy(copy, bytes.data(), bytes.size());
    int w = 0, h = 0;
    uint8_t *pixels = nullptr, *palette = nullptr;
    ASSERT_TRUE(imageParsePCX(copy, (uint32_t)bytes.size(), &w, &h, &pixels, &palette));
    ASSERT_EQ(w, 12);
    ASSERT_EQ(h, 8);
    auto colour = [&](int x, int y) {
        const uint8_t *p = &palette[4 * pixels[y * w + x]];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(colour(0, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(colour(7, 7), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(colour(8, 0), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(colour(11, 3), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(colour(11, 4), (std::vector<int>{0, 0, 0})); // under blue.png: no image
    FREE(pixels);
    FREE(palette);
    FREE(copy);

    // Cleaver builds the model; zymview draws it with the page, showing
    // texels of both images (lit: red alone, or blue alone).
    ASSERT_EQ(system(("mkdir -p '" + f("game") + "'").c_str()), 0);
    r = run(testutil::programCommand(CLEAVER_BIN) + " out.zym -q -ogame");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = run(testutil::programCommand(ZYMVIEW_BIN) + " game/out.zym --texture out.pcx -o view.png");
    ASSERT_EQ(r.status, 0) << r.err;
    PageImage picture;
    std::string why;
    ASSERT_TRUE(pageLoadImage(f("view.png"), picture, why)) << why;
    int red = 0, blue = 0;
    for (size_t i = 0; i < picture.rgb.size(); i += 3) {
        const uint8_t *p = &picture.rgb[i];
        red += p[0] > 100 && p[1] == 0 && p[2] == 0;
        blue += p[2] > 100 && p[0] == 0 && p[1] == 0;
    }
    EXPECT_GT(red, 100);
    EXPECT_GT(blue, 100);
}

TEST_F(Pages, AMaterialThatRepeatsItsImageIsWarnedOf) {
    struct Case {
        const char *blueU;
        bool warned;
    } cases[] = {{"1", false}, {"0.5", false}, {"2", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blueU);
        scene(c.blueU);
        RunResult r = run(testutil::programCommand(ZYMEXPORT_BIN) + " --pages --scale 10 two.obj out.zym");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("zymexport: warning: material \"Blue\" repeats its image maps/blue.png") !=
                      std::string::npos,
                  c.warned)
            << r.err;
        EXPECT_EQ(r.err.find("material \"Red\""), std::string::npos) << r.err;
    }
}

TEST_F(Pages, AMissingImageWritesNothing) {
    scene("1");
    ASSERT_EQ(remove(f("maps/blue.png").c_str()), 0);
    RunResult r = run(testutil::programCommand(ZYMEXPORT_BIN) + " --pages --scale 10 two.obj out.zym");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("maps/blue.png: No such file or directory"), std::string::npos) << r.err;
    EXPECT_EQ(filesIn(dir.path), (std::set<std::string>{"maps", "red.png", "two.mtl", "two.obj"}));
}

TEST_F(Pages, AFailedExportLeavesNoPage) {
    scene("1");
    // The model cannot be created (its folder is missing): no page either.
    RunResult r = run(testutil::programCommand(ZYMEXPORT_BIN) + " --pages --scale 10 two.obj none/out.zym");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(filesIn(dir.path), (std::set<std::string>{"maps", "red.png", "two.mtl", "two.obj"}));
}

// The scene description of the two quads gives the page of the OBJ scene:
// red.png at (0, 0), blue.png at (8, 0), 12 x 8 texels, the same texels per
// corner (the description's coordinates are the modeller's, as the OBJ's
// are after import). Its positions are scaled once, by --scale or by the
// scale --fit picks on its first load (largest extent 30 to 300: 10), and
// written as world x, z, y; each quad's corners 0 1 2 3 come in reverse.
TEST_F(Pages, ASceneDescriptionGetsItsPageToo) {
    const char *cases[] = {"--scale 10", "--fit 300"};
    const std::string model = "ZYM 2\nTYPE 200\nTEXTURE 0 out.pcx 256 256\nLEVELS 1\nLEVEL 1\nPOINTS 8\n"
                              "\t0 0 0\n\t100 0 0\n\t100 100 0\n\t0 100 0\n"
                              "\t200 0 0\n\t300 0 0\n\t300 100 0\n\t200 100 0\n"
                              "POLYGONS 2\n\t200 4 3 2 1 0 0 0 8 0 8 8 0 8\n\t200 4 7 6 5 4 8 0 12 0 12 4 8 4\n";
    for (const char *size : cases) {
        SCOPED_TRACE(size);
        scene("1");
        ASSERT_EQ(remove(f("two.obj").c_str()), 0);
        ASSERT_EQ(remove(f("two.mtl").c_str()), 0);
        testutil::writeFile(f("scene.json"), twoQuadsDescribed(kBlueMap));
        RunResult r = run(testutil::programCommand(ZYMEXPORT_BIN) + " --pages " + size + " scene.json out.zym");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("zymexport: --pages: out.pcx and out.bmp, 12 x 8 texels:\n"
                             "zymexport:   red.png (8 x 8) at (0, 0), 8 x 8 texels\n"
                             "zymexport:   maps/blue.png (4 x 4) at (8, 0), 4 x 4 texels\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        EXPECT_EQ(filesIn(dir.path),
                  (std::set<std::string>{"maps", "red.png", "scene.json", "out.zym", "out.pcx", "out.bmp"}));
        EXPECT_EQ(testutil::readFile(f("out.zym")), model);
        // The BMP the exporter measured holds the page: red, then blue.
        PageImage page;
        std::string why;
        ASSERT_TRUE(pageLoadImage(f("out.bmp"), page, why)) << why;
        ASSERT_EQ(page.width, 12);
        ASSERT_EQ(page.height, 8);
        EXPECT_EQ(std::vector<int>(page.rgb.begin(), page.rgb.begin() + 3), (std::vector<int>{255, 0, 0}));
        EXPECT_EQ(std::vector<int>(page.rgb.begin() + 8 * 3, page.rgb.begin() + 9 * 3),
                  (std::vector<int>{0, 0, 255}));
        ASSERT_EQ(remove(f("out.zym").c_str()), 0);
        ASSERT_EQ(remove(f("out.pcx").c_str()), 0);
        ASSERT_EQ(remove(f("out.bmp").c_str()), 0);
    }
}

// A description --pages cannot take is refused with the message it would
// have without --pages (a member no description has, though the page's
// rewrite would drop it), or with the image's trouble; nothing is written.
TEST_F(Pages, ARefusedDescriptionWritesNothing) {
    struct Case {
        const char *what;
        std::string blueMap, extra, message;
    } cases[] = {
        {"unknown member", kBlueMap, ", \"embeddedImages\": []", "scene.json: embeddedImages: unknown member"},
        {"missing image", R"({"kind": "bitmap", "name": "gone.png", "file": "maps/gone.png"})", "",
         "maps/gone.png: No such file or directory"},
        {"map without file", R"({"kind": "bitmap", "name": "C:\\maps\\blue.png"})", "",
         "zymexport: --pages: the texture C:\\maps\\blue.png of material \"Blue\" has no image file\n"},
        // An empty file name once ended the program (it read an embedded
        // image that was not there).
        {"map with an empty file", R"({"kind": "bitmap", "name": "C:\\maps\\blue.png", "file": ""})", "",
         "zymexport: --pages: the texture C:\\maps\\blue.png of material \"Blue\" has no image file\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scene("1");
        testutil::writeFile(f("scene.json"), twoQuadsDescribed(c.blueMap, c.extra));
        RunResult r = run(testutil::programCommand(ZYMEXPORT_BIN) + " --pages --scale 10 scene.json out.zym");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(filesIn(dir.path),
                  (std::set<std::string>{"maps", "red.png", "two.mtl", "two.obj", "scene.json"}));
    }
}

// A glTF quad whose texture is a PNG image embedded in the file (a data URI):
// the page is made from the embedded bytes. glTF counts v down the image,
// Assimp turns it up, and the exporter counts it down again: the corners'
// coordinates (0, 0), (1, 0), (1, 1), (0, 1) of glTF land on texels (0, 0),
// (4, 0), (4, 4), (0, 4) of the 4 x 4 page.
TEST_F(Pages, AnEmbeddedImageGoesOnThePage) {
    std::string png;
    std::vector<uint8_t> green(4 * 4 * 3);
    for (size_t i = 0; i < green.size(); i += 3) green[i + 1] = 200;
    ASSERT_TRUE(stbi_write_png_to_func(
        [](void *context, void *data, int size) { static_cast<std::string *>(context)->append((char *)data, size); },
        &png, 4, 4, 3, green.data(), 12));
    std::string image = testutil::dataUri(png);
    image.replace(0, image.find(';'), "data:image/png");
    std::string buffer = testutil::floatBytes({0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0}) +
                         testutil::floatBytes({0, 0, 1, 0, 1, 1, 0, 1}) + testutil::shortBytes({0, 1, 2, 0, 2, 3});
    testutil::writeFile(f("quad.gltf"), R"({
  "asset": { "version": "2.0" },
  "scene": 0, "scenes": [{ "nodes": [0] }],
  "nodes": [{ "name": "Quad", "mesh": 0 }],
  "meshes": [{ "primitives": [{ "attributes": { "POSITION": 0, "TEXCOORD_0": 1 }, "indices": 2, "material": 0 }] }],
  "materials": [{ "name": "Grass", "pbrMetallicRoughness": { "baseColorTexture": { "index": 0 } } }],
  "textures": [{ "source": 0 }], "images": [{ "uri": ")" + image + R"(" }],
  "buffers": [{ "byteLength": 92, "uri": ")" + testutil::dataUri(buffer) + R"(" }],
  "bufferViews": [{ "buffer": 0, "byteOffset": 0, "byteLength": 48 },
                  { "buffer": 0, "byteOffset": 48, "byteLength": 32 },
                  { "buffer": 0, "byteOffset": 80, "byteLength": 12 }],
  "accessors": [{ "bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
                  "min": [0, 0, 0], "max": [10, 10, 0] },
                { "bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC2" },
                { "bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR" }]
})");
    RunResult r = run(testutil::programCommand(ZYMEXPORT_BIN) + " --pages --scale 10 quad.gltf out.zym");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("zymexport: --pages: out.pcx and out.bmp, 4 x 4 texels:\n"
                         "zymexport:   *0 (4 x 4) at (0, 0), 4 x 4 texels\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(filesIn(dir.path), (std::set<std::string>{"quad.gltf", "out.zym", "out.pcx", "out.bmp"}));
    auto t = texels(testutil::readFile(f("out.zym")));
    ASSERT_EQ(t.size(), 1u);
    std::set<std::pair<int, int>> corners;
    for (size_t i = 0; i + 1 < t[0].size(); i += 2) corners.insert({t[0][i], t[0][i + 1]});
    EXPECT_EQ(corners, (std::set<std::pair<int, int>>{{0, 0}, {4, 0}, {4, 4}, {0, 4}}));
    PageImage page;
    std::string why;
    // The BMP holds the page's texels: green.
    ASSERT_TRUE(pageLoadImage(f("out.bmp"), page, why)) << why;
    EXPECT_EQ(page.rgb[0], 0);
    EXPECT_EQ(page.rgb[1], 200);
    EXPECT_EQ(page.rgb[2], 0);
}

// Without --pages the exporter refuses any texture but a readable .bmp with
// its own message; zymexport then names the texture and says why.
TEST_F(Pages, ARefusedTextureIsNamedWithItsReason) {
    scene("1");
    testutil::writeFile(f("bad.bmp"), "not an image\n");
    struct Case {
        const char *texture, *reason;
    } cases[] = {
        {"red.png", "zymexport: the texture red.png is not a .bmp bitmap, the only kind the exporter takes"},
        {"gone.bmp", "zymexport: the texture gone.bmp is missing: its file cannot be found"},
        {"bad.bmp", "zymexport: the texture bad.bmp is of a format that cannot be read (not an image)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.texture);
        testutil::writeFile(f("two.mtl"), std::string("newmtl Red\nmap_Kd ") + c.texture +
                                              "\nnewmtl Blue\nmap_Kd " + c.texture + "\n");
        RunResult r = run(testutil::programCommand(ZYMEXPORT_BIN) + " --scale 10 two.obj out.zym");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("ZYMEXP: Texture Bitmap missing or format unsupported\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_FALSE(testutil::fileExists(f("out.zym")));
    }
}

} // namespace
