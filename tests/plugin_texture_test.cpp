// Kestrel.dle, materials and texture bitmaps: polygon flags, texel placement
// (clamping, flips, tiling, cropping, offsets, rotated maps), texture
// animation numbers, page names, material ids and the materials and maps the
// exporter refuses. Expected lines are worked out by hand.
#include "plugin_harness.h"

using plugin::Outcome;
using plugin::Scratch;
using plugin::stillHeader;

namespace {

// These are the four points of the square that squareScene builds, in the order 0, 1, 2, 3. They
// stay the same when the material changes, so the tests can vary the polygon lines alone.
const char *kSquarePoints = "POINTS 4\n\t0 0 0\n\t64 0 0\n\t64 64 0\n\t0 64 0\n";

// A square of two triangles with an unseen diagonal (one quad with corners
// 0, 1, 2, 3 and texture vertices 0, 1, 2, 3) under material 0.
std::string squareScene(const std::string &materials, const std::string &tverts = "[0,0],[1,0],[1,1],[0,1]")
{
    // The mesh uses material 0, so the material under test must come first in the list; later ones
    // can be reached only through it. The texture faces use the same indices as the faces, which
    // ties texture vertex n to corner n.
    return "{\"materials\": [" + materials +
           "], \"nodes\": [{\"name\": \"Sq\", \"kind\": \"mesh\", \"material\": 0, \"mesh\": {"
           "\"verts\": [[0,0,0],[64,0,0],[64,0,64],[0,0,64]],"
           "\"faces\": [{\"v\":[0,1,2],\"edges\":[1,1,0]},{\"v\":[2,3,0],\"edges\":[1,1,0]}],"
           "\"tverts\": [" + tverts + "], \"tvfaces\": [[0,1,2],[2,3,0]]}}]}";
}

// A standard material over a bitmap map of wall.bmp; extra members of the
// material and of the map.
std::string wallMaterial(const std::string &material = "", const std::string &map = "",
                         const std::string &name = "C:\\\\maps\\\\Wall.bmp")
{
    // The texts in material and map follow other members and must begin with a comma. The name and
    // the image file are separate: the page name comes from "name", while "file" is the bitmap in
    // the scratch folder. The four backslashes in the default name are two in the JSON text and
    // one in the name itself.
    return "{\"kind\": \"standard\"" + material + ", \"map\": {\"kind\": \"bitmap\", \"name\": \"" + name +
           "\", \"file\": \"wall.bmp\"" + map + "}}";
}

// A texel is U times the width and (1 - V) times the height, so rows count from the top. On a 128
// by 64 bitmap, corner 3 at (0,1) gives "0 0" and corner 1 at (1,0) gives "128 64". The corners
// are written 3, 2, 1, 0, so the first pair in each expected text belongs to texture vertex 3.
TEST(PluginTexture, TexelsFollowTheMapsPlacement)
{
    // In the rounding row, 0.04 * 256 = 10.24 gives 10, 0.041015625 * 256 = 10.5 gives 11, about
    // 300.7 is held at 256 and -3.2 at 0. Tiling 0.5 shrinks about the middle: U = 0 becomes 0.25
    // and gives 32, U = 1 becomes 0.75 and gives 96. The crop starts at a quarter of the width and
    // is half as wide, which gives the same 32 to 96.
    struct Case {
        const char *what;
        int width, height;
        const char *map;    // extra map members
        const char *tverts; // texture vertices 0 to 3
        const char *texels; // written for corners 3, 2, 1, 0
    } cases[] = {
        {"whole bitmap", 128, 64, "", "[0,0],[1,0],[1,1],[0,1]", "0 0 128 0 128 64 0 64"},
        {"rounded half up and clamped to the bitmap's own size", 256, 256, "",
         "[-0.0125,1],[1.174609375,0],[0.041015625,0.5],[0.04,0.5]", "10 128 11 128 256 256 0 0"},
        {"U and V mirrored", 128, 64, ", \"tiling\": [-1,-1]", "[0,0],[1,0],[1,1],[0,1]",
         "128 64 0 64 0 0 128 0"},
        {"U mirrored", 128, 64, ", \"tiling\": [-1,1]", "[0,0],[1,0],[1,1],[0,1]", "128 0 0 0 0 64 128 64"},
        {"tiling 0.5 about the middle", 128, 64, ", \"tiling\": [0.5,0.5]", "[0,0],[1,0],[1,1],[0,1]",
         "32 16 96 16 96 48 32 48"},
        {"cropped", 128, 64, ", \"crop\": [0.25,0.5,0.5,0.25]", "[0,0],[1,0],[1,1],[0,1]",
         "32 32 96 32 96 48 32 48"},
        {"offset by parts of a tile", 128, 64, ", \"offset\": [0.25,0.5]", "[0,0],[1,0],[1,1],[0,1]",
         "0 0 96 0 96 32 0 32"},
        {"offset of a mirrored map", 128, 64, ", \"tiling\": [-1,1], \"offset\": [0.25,0]",
         "[0,0],[1,0],[1,1],[0,1]", "128 0 32 0 32 64 128 64"},
        {"rotated map", 128, 64, ", \"angle\": 0.5", "[0,0],[1,0],[1,1],[0,1]", "0 0 0 0 0 0 0 0"},
    };
    // An offset of 0.25 takes 0.25 * 128 = 32 off the U texel: 128 becomes 96, and 0 would be -32
    // and is held at 0. On a mirrored map it is added instead: 0 becomes 32, and 128 would be 160
    // and is held at 128. A rotated map is not worked out: all its texels are 0, with no message.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        plugin::writeBmp(scratch.path("wall.bmp"), c.width, c.height);
        Outcome run = scratch.exportScene(squareScene(wallMaterial("", c.map), c.tverts));
        EXPECT_EQ(run.result, 1);
        EXPECT_TRUE(run.messages.empty());
        // The header gives 256 256 whatever the size of the bitmap, while the texels are scaled
        // and held to the bitmap's own width and height.
        EXPECT_EQ(run.model, testutil::asWritten(stillHeader("TEXTURE 0 Wall.pcx 256 256\n") + kSquarePoints +
                                 "POLYGONS 1\n\t200 4 3 2 1 0 " + c.texels + "\n"));
    }
}

// The flags are hexadecimal and add up from a base of 200: 800 for a translucent material, 2000
// for a two-sided one and 4000 for texture animation. Two-sided and translucent is 200 + 2000 +
// 800 = 2a00. An opacity map counts as translucent even when the opacity itself is left alone.
TEST(PluginTexture, FlagsAndTextureAnimationFollowTheMaterial)
{
    // A start time of 640 ticks at 160 ticks a frame gives the 4 in "4 2 128 64"; the rate 2.5 is
    // written as 2, and the last two numbers equal the bitmap's size. A start of 159 ticks is 0
    // whole frames, so both the flag and the four numbers are left out.
    struct Case {
        const char *what;
        const char *material; // extra material members
        const char *map;      // extra map members
        const char *fields;   // flags, count, corners, animation numbers
    } cases[] = {
        {"opaque", "", "", "200 4 3 2 1 0"},
        {"opacity 0.5", ", \"opacity\": 0.5", "", "a00 4 3 2 1 0"},
        {"opacity map", ", \"opacityMapOn\": true", "", "a00 4 3 2 1 0"},
        {"two-sided", ", \"twoSided\": true", "", "2200 4 3 2 1 0"},
        {"two-sided, translucent", ", \"twoSided\": true, \"opacity\": 0", "", "2a00 4 3 2 1 0"},
        {"start 4 frames in", "", ", \"startTime\": 640, \"playbackRate\": 2.5", "4200 4 3 2 1 0 4 2 128 64"},
        {"start less than a frame in", "", ", \"startTime\": 159", "200 4 3 2 1 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        plugin::writeBmp(scratch.path("wall.bmp"), 128, 64);
        Outcome run = scratch.exportScene(squareScene(wallMaterial(c.material, c.map)));
        EXPECT_EQ(run.result, 1);
        EXPECT_TRUE(run.messages.empty());
        // The texels are the same in every case and come last, after any animation numbers, so
        // they are added here and not repeated in the table.
        EXPECT_EQ(run.model, testutil::asWritten(stillHeader("TEXTURE 0 Wall.pcx 256 256\n") + kSquarePoints + "POLYGONS 1\n\t" +
                                 c.fields + " 0 0 128 0 128 64 0 64\n"));
    }
}

TEST(PluginTexture, MaterialIdsPickSubMaterialsModuloTheirCount)
{
    // Four triangles with ids 0 to 3 under two sub-materials (opaque, then
    // translucent), and a multi material whose first slot is empty.
    auto scene = [](const std::string &slots) {
        // The slots are indices into the materials list or null, and the mesh uses material 2, the
        // multi material itself. The first face gives no id and counts as 0.
        return "{\"materials\": [" + wallMaterial() + "," + wallMaterial(", \"opacity\": 0.5") +
               ", {\"kind\": \"multi\", \"subMaterials\": [" + slots +
               "]}], \"nodes\": [{\"name\": \"Sq\", \"kind\": \"mesh\", \"material\": 2, \"mesh\": {"
               "\"verts\": [[0,0,0],[64,0,0],[64,0,64],[0,0,64]],"
               "\"faces\": [[0,1,2],{\"v\":[2,3,0],\"matId\":1},{\"v\":[0,1,2],\"matId\":2},"
               "{\"v\":[2,3,0],\"matId\":3}],"
               "\"tverts\": [[0,0],[1,0],[1,1],[0,1]], \"tvfaces\": [[0,1,2],[2,3,0],[0,1,2],[2,3,0]]}}]}";
    };
    struct Case {
        const char *slots;
        const char *polygons;
    } cases[] = {
        {"0, 1",
         "\t200 3 2 1 0 128 0 128 64 0 64\n\ta00 3 0 3 2 0 64 0 0 128 0\n"
         "\t200 3 2 1 0 128 0 128 64 0 64\n\ta00 3 0 3 2 0 64 0 0 128 0\n"},
        {"null, 1",
         "\t0 3 2 1 0\n\ta00 3 0 3 2 0 64 0 0 128 0\n"
         "\t0 3 2 1 0\n\ta00 3 0 3 2 0 64 0 0 128 0\n"},
    };
    // With two slots, ids 2 and 3 wrap round to 0 and 1, so the last two lines repeat the first
    // two. No face has an unseen edge, so all four stay triangles. An empty slot gives a polygon
    // with flags 0 and no texels, and the page name then comes from the other slot.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slots);
        Scratch scratch;
        plugin::writeBmp(scratch.path("wall.bmp"), 128, 64);
        Outcome run = scratch.exportScene(scene(c.slots));
        EXPECT_EQ(run.result, 1);
        EXPECT_TRUE(run.messages.empty());
        EXPECT_EQ(run.model, testutil::asWritten(stillHeader("TEXTURE 0 Wall.pcx 256 256\n") + kSquarePoints + "POLYGONS 4\n" +
                                 c.polygons));
    }
}

// The base name ends at the first ".bmp" or ".BMP" and starts after the last backslash before it,
// which is why "C:\maps.bmp\x.bmp" gives "maps". Mixed case, such as ".Bmp", is not recognised,
// and a name with nothing before the ending is refused in the same way.
TEST(PluginTexture, PageNameComesFromTheFirstBitmap)
{
    // With the drive and the file name around it, the folder makes a name of 3 + 250 + 9 = 262
    // characters, over the limit of 255, although the part before ".bmp" is only "Wall". The other
    // two strings lie on either side of the limit of 79.
    const std::string longFolder(250, 'f');
    const std::string base79(79, 'w'), base80(80, 'w');
    struct Case {
        std::string name; // as JSON string content
        std::string texture; // TEXTURE line; empty when refused
        std::string message;
    } cases[] = {
        {"C:\\\\maps\\\\Wall.bmp", "TEXTURE 0 Wall.pcx 256 256\n", ""},
        {"C:\\\\maps.bmp\\\\x.bmp", "TEXTURE 0 maps.pcx 256 256\n", ""},
        {"Wall.BMP", "TEXTURE 0 Wall.pcx 256 256\n", ""},
        {"C:\\\\" + base79 + ".bmp", "TEXTURE 0 " + base79 + ".pcx 256 256\n", ""},
        {"C:\\\\maps\\\\Wall.Bmp", "", "ZYMEXP: Texture Bitmap missing or format unsupported"},
        {"C:\\\\maps\\\\Wall.tga", "", "ZYMEXP: Texture Bitmap missing or format unsupported"},
        {".BMP", "", "ZYMEXP: Texture Bitmap missing or format unsupported"},
        {"C:\\\\maps\\\\my.wall.bmp", "",
         "ZYMEXP: Texture bitmap name cannot become a page name (longer than 255 characters, or a full stop, a "
         "byte 255 or more than 79 characters before .bmp): C:\\maps\\my.wall.bmp"},
        {"C:\\\\" + base80 + ".bmp", "",
         "ZYMEXP: Texture bitmap name cannot become a page name (longer than 255 characters, or a full stop, a "
         "byte 255 or more than 79 characters before .bmp): C:\\" + base80 + ".bmp"},
        {"C:\\\\" + longFolder + "\\\\Wall.bmp", "",
         "ZYMEXP: Texture bitmap name cannot become a page name (longer than 255 characters, or a full stop, a "
         "byte 255 or more than 79 characters before .bmp): C:\\" + longFolder + "\\Wall.bmp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        plugin::writeBmp(scratch.path("wall.bmp"), 128, 64);
        // A model from before shows whether the export wrote anything: it is replaced when the
        // name is accepted and must be unchanged when it is refused.
        testutil::writeFile(scratch.path("out.zym"), "old model\n");
        Outcome run = scratch.exportScene(squareScene(wallMaterial("", "", c.name)));
        // A refused page name still gives 1. A missing or unreadable image shows the same "missing
        // or format unsupported" text but gives -1, so the message alone does not tell which of
        // the two happened.
        EXPECT_EQ(run.result, 1);
        if (!c.texture.empty()) {
            EXPECT_TRUE(run.messages.empty());
            EXPECT_EQ(run.model, testutil::asWritten(stillHeader(c.texture) + kSquarePoints +
                                     "POLYGONS 1\n\t200 4 3 2 1 0 0 0 128 0 128 64 0 64\n"));
        } else {
            EXPECT_EQ(run.messages, std::vector<std::string>{c.message});
            EXPECT_EQ(run.model, "old model\n");
        }
        // The list is compared whole, input bitmap included, so a leftover temporary or animation
        // file would fail the test.
        EXPECT_EQ(run.files, (std::vector<std::string>{"out.zym", "wall.bmp"}));
    }
}

TEST(PluginTexture, FirstBitmapMetNamesThePage)
{
    // Node order, then sub-material order; the same name in other letters is
    // the same texture.
    Scratch scratch;
    plugin::writeBmp(scratch.path("wall.bmp"), 128, 64);
    plugin::writeBmp(scratch.path("roof.bmp"), 64, 64);
    // One texture vertex used for all three corners is enough: the mesh needs texture vertices to
    // be accepted, and the texels are not looked at here.
    std::string tri = "\"verts\": [[0,0,0],[1,0,0],[0,0,1]], \"faces\": [[0,1,2]], \"tverts\": [[0,0]], "
                      "\"tvfaces\": [[0,0,0]]";
    // Roof is material 0 and comes first in the list, but node A is met first and its multi
    // material lists material 1 before 0. Wall is therefore the first bitmap reached; going by the
    // order of the materials list would give Roof.
    std::string text =
        "{\"materials\": [{\"kind\": \"standard\", \"map\": {\"kind\": \"bitmap\", \"name\": \"C:\\\\Roof.bmp\", "
        "\"file\": \"roof.bmp\"}}, " + wallMaterial() +
        ", {\"kind\": \"multi\", \"subMaterials\": [1, 0]}],"
        "\"nodes\": [{\"name\": \"A\", \"kind\": \"mesh\", \"material\": 2, \"mesh\": {" + tri + "}},"
        "{\"name\": \"B\", \"kind\": \"mesh\", \"material\": 0, \"mesh\": {" + tri + "}}]}";
    Outcome run = scratch.exportScene(text);
    EXPECT_EQ(run.result, 1);
    // Only the start of the file is compared. Ending it in "LEV" shows that a single TEXTURE line
    // is followed directly by the next section, so the second bitmap does not add a line of its
    // own.
    const std::string head = testutil::asWritten("ZYM 2\nTYPE 200\nTEXTURE 0 Wall.pcx 256 256\n") + "LEV";
    EXPECT_EQ(run.model.substr(0, head.size()), head);
}

// A standard material with its diffuse map switched off or absent counts as omitted. A map or
// material of another kind, or a bitmap whose image cannot be loaded, counts as missing. In the
// sub-material case the unusable material is reached only through the multi material, so the
// sub-materials are checked as well.
TEST(PluginTexture, MaterialsAndMapsThatCannotBeUsedEndTheExport)
{
    const std::string omitted = "ZYMEXP: A texture bitmap has been omitted for a material";
    const std::string missing = "ZYMEXP: Texture Bitmap missing or format unsupported";
    struct Case {
        const char *what;
        std::string materials;
        std::string message;
    } cases[] = {
        {"diffuse map switched off", wallMaterial(", \"diffuseMapOn\": false"), omitted},
        {"diffuse map on without a map", "{\"kind\": \"standard\", \"map\": null}", omitted},
        {"map of another kind", "{\"kind\": \"standard\", \"map\": {\"kind\": \"other\"}}", missing},
        {"material of another kind", "{\"kind\": \"other\"}", missing},
        {"sub-material of another kind", "{\"kind\": \"multi\", \"subMaterials\": [1]}, {\"kind\": \"other\"}",
         missing},
        {"bitmap without image file",
         "{\"kind\": \"standard\", \"map\": {\"kind\": \"bitmap\", \"name\": \"C:\\\\Wall.bmp\"}}", missing},
        {"image file missing",
         "{\"kind\": \"standard\", \"map\": {\"kind\": \"bitmap\", \"name\": \"C:\\\\Wall.bmp\", "
         "\"file\": \"gone.bmp\"}}",
         missing},
        {"image file unreadable",
         "{\"kind\": \"standard\", \"map\": {\"kind\": \"bitmap\", \"name\": \"C:\\\\Wall.bmp\", "
         "\"file\": \"notes.txt\"}}",
         missing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        plugin::writeBmp(scratch.path("wall.bmp"), 128, 64);
        // This file exists but holds no image, which keeps the unreadable case apart from
        // gone.bmp, which is never created.
        testutil::writeFile(scratch.path("notes.txt"), "not an image\n");
        Outcome run = scratch.exportScene(squareScene(c.materials));
        // These refusals give -1, and neither a model nor an animation file may have been written
        // by then.
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.messages, std::vector<std::string>{c.message});
        EXPECT_FALSE(run.hasModel);
        EXPECT_FALSE(run.hasAnim);
    }
}

TEST(PluginTexture, MaterialWithoutTextureVerticesIsRefusedNamingTheObject)
{
    Scratch scratch;
    plugin::writeBmp(scratch.path("wall.bmp"), 128, 64);
    std::string text = "{\"materials\": [" + wallMaterial() +
                       "], \"nodes\": [{\"name\": \"Bare\", \"kind\": \"mesh\", \"material\": 0, \"mesh\": {"
                       "\"verts\": [[0,0,0],[1,0,0],[0,0,1]], \"faces\": [[0,1,2]]}}]}";
    Outcome run = scratch.exportScene(text);
    EXPECT_EQ(run.result, -1);
    // This message has the object's name in front, where the others have ZYMEXP, and ends in
    // "object " with nothing after it. The space at the end is part of the text and must match.
    EXPECT_EQ(run.messages, std::vector<std::string>{"Bare: Material assigned but no texture verts in object "});
    EXPECT_FALSE(run.hasModel);
}

// Infinity is refused and not held at the bitmap's edge as a large finite coordinate is. The rate
// of 3e9 is over the largest int, 2147483647; it needs the start time of 640 beside it, since
// without at least one whole frame the animation numbers are not written at all.
TEST(PluginTexture, TexelsThatAreNotNumbersAreRefused)
{
    struct Case {
        const char *what;
        const char *map;
        const char *tverts;
    } cases[] = {
        {"texture vertex not a number", "", "[0,0],[1,0],[\"nan\",1],[0,1]"},
        {"texture vertex infinite", "", "[0,0],[1,0],[1,\"inf\"],[0,1]"},
        {"infinite tiling", ", \"tiling\": [\"inf\", 1]", "[0,0],[1,0],[1,1],[0,1]"},
        {"texture animation with a rate beyond int", ", \"startTime\": 640, \"playbackRate\": 3e9",
         "[0,0],[1,0],[1,1],[0,1]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        plugin::writeBmp(scratch.path("wall.bmp"), 128, 64);
        Outcome run = scratch.exportScene(squareScene(wallMaterial("", c.map), c.tverts));
        // The result is 1 although no model is written; the bitmap the test made itself is the
        // only file left in the folder.
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.messages, std::vector<std::string>{
                                    "ZYMEXP: A value to be written is not a finite number or is too large in object Sq"});
        EXPECT_EQ(run.files, std::vector<std::string>{"wall.bmp"});
    }
}

} // namespace
