// Pixels of small models drawn by zymview, worked out by hand.
//
// At --size 64 the margin is 8 pixels, so a level's larger extent spans
// the 48 pixels from 8 to 56 and its centre lies at (32, 32). A level from
// -100 to 100 is drawn at 0.24 pixels per unit: -100 -> 8 and 100 -> 56
// across, 100 -> 8 and -100 -> 56 down; pixels 8 to 55 have their centres
// inside.
#include <gtest/gtest.h>

#include <string>

#include "images.h"
#include "zymview_fixture.h"

using namespace zv;

namespace {

// A square at z = 0 whose corners run bottom left, top left, top right,
// bottom right as the front viewer sees them: clockwise, facing the viewer.
const std::vector<std::string> kSquarePoints = {"-100 -100 0", "-100 100 0", "100 100 0",
                                                "100 -100 0"};

struct Box {
    int x0, y0, x1, y1; // first and last pixel inside
};

// Every pixel of the 64 x 64 picture is the colour inside the box and the
// background outside.
void expectBox(const Png &png, Box box, Rgb inside) {
    ASSERT_EQ(png.width, 64);
    ASSERT_EQ(png.height, 64);
    int wrong = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            bool in = x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1;
            Rgb want = in ? inside : kBackground;
            if (png.at(x, y) != want && wrong++ < 5)
                ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << png.at(x, y)
                              << ", expected " << want;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(Zymview, PolygonFacingTheViewerFillsItsBox) {
    struct Case {
        const char *name;
        std::vector<std::string> points;
        Box box;
    } cases[] = {
        {"square", kSquarePoints, {8, 8, 55, 55}},
        // 200 wide, 100 tall: 48 x 24 pixels, centred (rows 20 to 43).
        {"wide", {"-100 -50 0", "-100 50 0", "100 50 0", "100 -50 0"}, {8, 20, 55, 43}},
        // 100 wide, 200 tall: columns 20 to 43.
        {"tall", {"-50 -100 0", "-50 100 0", "50 100 0", "50 -100 0"}, {20, 8, 43, 55}},
        // Away from the origin: the level's bounds are centred, not the origin.
        {"offset", {"300 -100 5", "300 100 5", "500 100 5", "500 -100 5"}, {8, 8, 55, 55}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        put("m.zym", model(c.points, {"0 4 0 1 2 3"}));
        ASSERT_EQ(view({"--view", "front", f("m.zym"), "--level", "1", "--size", "64", "-o", f("m.png")}), 0);
        expectBox(picture("m.png"), c.box, kFaceOnGrey);
    }
}

// Backs of one-sided polygons are drawn in the back-face shade, or left out
// with --cull (then the level draws nothing, which is said).
TEST_F(Zymview, TheBackOfAOneSidedPolygonIsShadedOrCulled) {
    struct Case {
        const char *polygon;
        bool front;  // drawn as a front (else in the back-face shade)
        bool culled; // left out with --cull
    } cases[] = {
        {"0 4 0 1 2 3", true, false},    // clockwise as seen: the front
        {"0 4 3 2 1 0", false, true},    // counter-clockwise: the back of a one-sided polygon
        {"0 4 1 2 3 0", true, false},    // the same front from another first corner
        {"2000 4 3 2 1 0", true, false}, // two-sided: the back is drawn, lit as a front
        {"2000 4 0 1 2 3", true, false},
        {"800 4 3 2 1 0", false, true},  // translucency does not make it two-sided
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.polygon);
        put("m.zym", model(kSquarePoints, {c.polygon}));
        ASSERT_EQ(view({"--view", "front", f("m.zym"), "--level", "1", "--size", "64", "-o", f("m.png")}), 0);
        expectBox(picture("m.png"), Box{8, 8, 55, 55}, c.front ? kFaceOnGrey : kBackFaceGrey);
        ASSERT_EQ(view({"--view", "front", f("m.zym"), "--level", "1", "--size", "64", "--cull", "-o", f("m.png")}), 0);
        expectBox(picture("m.png"), c.culled ? Box{-1, -1, -2, -2} : Box{8, 8, 55, 55}, kFaceOnGrey);
    }
}

// A triangle with its right angle at the viewer's top left, in every view:
// the view's right and up axes and its facing, with no view mirrored. Its
// long edge runs from (56, 8) to (8, 56), where x + y = 64 at the centres.
TEST_F(Zymview, EachViewShowsItsOwnAxes) {
    struct Case {
        const char *view;
        std::vector<std::string> points; // top left, top right, bottom left as seen
    } cases[] = {
        // front: x right, y up.
        {"front", {"-100 100 0", "100 100 0", "-100 -100 0"}},
        // side, from +x: z right, y up.
        {"side", {"0 100 -100", "0 100 100", "0 -100 -100"}},
        // top, from above: x right, z up.
        {"top", {"-100 0 100", "100 0 100", "-100 0 -100"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.view);
        put("m.zym", model(c.points, {"0 3 0 1 2"}));
        ASSERT_EQ(view({f("m.zym"), "--level", "1", "--size", "64", "--view", c.view, "-o",
                        f("m.png")}),
                  0);
        Png png = picture("m.png");
        EXPECT_EQ(png.at(9, 9), kFaceOnGrey);
        EXPECT_EQ(png.at(54, 9), kFaceOnGrey);  // 54.5 + 9.5 < 64
        EXPECT_EQ(png.at(9, 54), kFaceOnGrey);
        EXPECT_EQ(png.at(32, 32), kBackground); // 32.5 + 32.5 > 64
        EXPECT_EQ(png.at(54, 54), kBackground);
        EXPECT_EQ(png.at(7, 9), kBackground);
        EXPECT_EQ(png.at(9, 7), kBackground);

        // The same corners the other way round face away in this view.
        put("m.zym", model(c.points, {"0 3 2 1 0"}));
        ASSERT_EQ(view({f("m.zym"), "--level", "1", "--size", "64", "--view", c.view, "--cull", "-o",
                        f("m.png")}),
                  0);
        EXPECT_EQ(picture("m.png").at(9, 9), kBackground);
    }
}

// The cube of six outward quads, from the right, above and in front. Its
// corner nearest the viewer, (100, 100, -100), lies on the view's centre
// line and is drawn at (32, 32); above it the top (+y), below left the front
// (-z), below right the right face (+x).
//
// With r = (1,0,1)/sqrt2, u = (-1,2,1)/sqrt6 and f = (-1,-1,1)/sqrt3, the
// light direction is -r/3 + 2u/3 - 2f/3, and a face of normal n gets
// 1/4 + 3/4 max(0, n . light) of the grey 200:
//   top:   n . light = 4/(3 sqrt6) + 2/(3 sqrt3) = 0.9292 -> 0.9469 -> 189
//   front: 1/(3 sqrt2) - 2/(3 sqrt6) + 2/(3 sqrt3) = 0.3484 -> 0.5113 -> 102
//   right: -1/(3 sqrt2) - 2/(3 sqrt6) + 2/(3 sqrt3) < 0 -> 1/4 -> 50
TEST_F(Zymview, IsoViewShadesThreeFacesOfACube) {
    put("cube.zym", model({"-100 -100 -100", "100 -100 -100", "100 100 -100", "-100 100 -100",
                           "-100 -100 100", "100 -100 100", "100 100 100", "-100 100 100"},
                          {"0 4 0 3 2 1", "0 4 4 5 6 7", "0 4 0 1 5 4", "0 4 3 7 6 2",
                           "0 4 0 4 7 3", "0 4 1 2 6 5"}));
    ASSERT_EQ(view({f("cube.zym"), "--level", "1", "--size", "64", "--view", "iso", "-o",
                    f("c.png")}),
              0);
    Png png = picture("c.png");
    // The projected cube spans 400/sqrt6 up and down from the centre, the
    // larger extent: 48 pixels for 800/sqrt6 units.
    EXPECT_EQ(png.at(32, 20), (Rgb{189, 189, 189}));
    EXPECT_EQ(png.at(20, 40), (Rgb{102, 102, 102}));
    EXPECT_EQ(png.at(44, 40), (Rgb{50, 50, 50}));
    EXPECT_EQ(png.at(32, 6), kBackground);
    EXPECT_EQ(png.at(32, 58), kBackground);
    EXPECT_EQ(png.at(5, 32), kBackground);
}

// A small square at z = -50 in front of a large one at z = 50; the far one
// is textured with a page of one colour, so the two can be told apart. The
// near square spans -50 to 50: pixels 20 to 43.
TEST_F(Zymview, NearerPolygonHidesFartherOneInEitherFileOrder) {
    put("page.pcx", testutil::pcxPage(4, 4, std::vector<uint8_t>(16, 8)));
    // Palette entry 8 is (8, 247, 4), lit at 3/4.
    const Rgb farColour = {6, 185, 3};
    const std::string near = "0 4 4 5 6 7";
    const std::string far = "200 4 0 1 2 3 0 4 0 0 4 0 4 4";
    std::vector<std::string> points = {"-100 -100 50", "-100 100 50", "100 100 50",
                                       "100 -100 50",  "-50 -50 -50", "-50 50 -50",
                                       "50 50 -50",    "50 -50 -50"};
    for (auto order : {std::vector<std::string>{near, far}, std::vector<std::string>{far, near}}) {
        SCOPED_TRACE(order[0]);
        put("m.zym", model(points, order, "", "TEXTURE 0 page.pcx 4 4"));
        ASSERT_EQ(view({"--view", "front", f("m.zym"), "--level", "1", "--size", "64", "-o", f("m.png")}), 0);
        Png png = picture("m.png");
        for (int at : {20, 32, 43}) {
            EXPECT_EQ(png.at(at, 32), kFaceOnGrey) << at;
            EXPECT_EQ(png.at(32, at), kFaceOnGrey) << at;
        }
        EXPECT_EQ(png.at(19, 32), farColour);
        EXPECT_EQ(png.at(44, 32), farColour);
        EXPECT_EQ(png.at(10, 10), farColour);
        EXPECT_EQ(png.at(7, 10), kBackground);
    }
}

// The square carries texture coordinates that the reader stores as (0, 3),
// (0, 0), (3, 0), (3, 3) at its corners (the file's 4s are lowered where
// they grow along an edge), so texel column u = 3 (x + 0.5 - 8) / 48 and
// row v = 3 (y + 0.5 - 8) / 48, each taken to the nearest texel. Page pixel
// (column c, row r) holds palette entry 8 (4r + c) + 8, whose colour
// (i, 255 - i, i / 2) is lit at 3/4.
TEST_F(Zymview, TexelsComeFromThePageThroughItsPalette) {
    std::vector<uint8_t> texels;
    for (int i = 0; i < 16; i++) texels.push_back((uint8_t)(8 * i + 8));
    put("page.pcx", testutil::pcxPage(4, 4, texels));
    put("m.zym", model(kSquarePoints, {"200 4 0 1 2 3 0 4 0 0 4 0 4 4"}, "",
                       "TEXTURE 0 other.pcx 4 4"));
    ASSERT_EQ(view({"--view", "front", f("m.zym"), "--level", "1", "--size", "64", "--texture", f("page.pcx"),
                    "-o", f("m.png")}),
              0);
    Png png = picture("m.png");
    struct Case {
        int x, y;
        Rgb colour;
    } cases[] = {
        {10, 10, {6, 185, 3}},    // u 0.16, v 0.16: texel (0, 0), entry 8
        {40, 20, {42, 149, 21}},  // u 2.03, v 0.78: texel (2, 1), entry 56
        {54, 54, {96, 95, 48}},   // u 2.91, v 2.91: texel (3, 3), entry 128
        {20, 50, {84, 107, 42}},  // u 0.78, v 2.66: texel (1, 3), entry 112
        {15, 15, {6, 185, 3}},    // u 0.47: still texel 0
        {16, 16, {36, 155, 18}},  // u 0.53: texel (1, 1), entry 48
    };
    for (const Case &c : cases) EXPECT_EQ(png.at(c.x, c.y), c.colour) << c.x << "," << c.y;
    EXPECT_EQ(png.at(7, 30), kBackground);

    // Without a page the textured polygon is plain.
    ASSERT_EQ(view({"--view", "front", f("m.zym"), "--level", "1", "--size", "64", "-o", f("plain.png")}), 0);
    EXPECT_EQ(picture("plain.png").at(40, 20), kFaceOnGrey);
}

// The model's own page is the one its texture line names, beside the model.
TEST_F(Zymview, OwnPageIsFoundBesideTheModel) {
    put("own.pcx", testutil::pcxPage(4, 4, std::vector<uint8_t>(16, 8)));
    put("m.zym", model(kSquarePoints, {"200 4 0 1 2 3 0 4 0 0 4 0 4 4"}, "",
                       "TEXTURE 0 own.pcx 4 4"));
    ASSERT_EQ(view({"--view", "front", f("m.zym"), "--level", "1", "--size", "64", "-o", f("m.png")}), 0);
    EXPECT_EQ(picture("m.png").at(32, 32), (Rgb{6, 185, 3}));

    // The texture line comes from Windows, where letter case does not tell
    // files apart: OWN.pcx names own.pcx.
    put("m.zym", model(kSquarePoints, {"200 4 0 1 2 3 0 4 0 0 4 0 4 4"}, "",
                       "TEXTURE 0 OWN.pcx 4 4"));
    ASSERT_EQ(view({"--view", "front", f("m.zym"), "--level", "1", "--size", "64", "-o", f("m.png")}), 0);
    EXPECT_EQ(picture("m.png").at(32, 32), (Rgb{6, 185, 3}));
}

// Four strips 50 units wide side by side (12 pixels each: 8-19, 20-31,
// 32-43, 44-55). The tree's node 1 holds strips 0 and 2, node 2 strips 1 and
// 3; strip 2 is a piece of a split (flag 0x10000).
TEST_F(Zymview, BspColoursByNodeAndOutlinesSplitPieces) {
    std::vector<std::string> points;
    for (int x = -100; x <= 100; x += 50) {
        points.push_back(std::to_string(x) + " -100 0");
        points.push_back(std::to_string(x) + " 100 0");
    }
    // Strip k: bottom left 2k, top left 2k+1, top right 2k+3, bottom right 2k+2.
    auto strip = [](int k, const char *flags) {
        return std::string(flags) + " 4 " + std::to_string(2 * k) + " " +
               std::to_string(2 * k + 1) + " " + std::to_string(2 * k + 3) + " " +
               std::to_string(2 * k + 2);
    };
    const std::string bsp = "BSP 3\n\t-1 -1 -1 1\n\t2 0 2 -1 -1 -1\n\t-1 1 -1 3 -1 -1\n";
    put("m.zym", model(points, {strip(0, "0"), strip(1, "0"), strip(2, "10000"), strip(3, "0")},
                       bsp));
    ASSERT_EQ(view({"--view", "front", f("m.zym"), "--level", "1", "--size", "64", "--bsp", "-o", f("m.png")}), 0);
    Png png = picture("m.png");
    // The legend of three lines lies below the panel.
    EXPECT_EQ(png.width, 64);
    EXPECT_EQ(png.height, 64 + 32);

    Rgb node1 = png.at(14, 30), node2 = png.at(26, 30);
    EXPECT_NE(node1, node2);
    EXPECT_NE(node1, kBackground);
    EXPECT_NE(node2, kBackground);
    EXPECT_NE(node1, kWhite);
    EXPECT_NE(node2, kWhite);
    EXPECT_EQ(png.at(38, 30), node1) << "strip 2 is in node 1";
    EXPECT_EQ(png.at(50, 30), node2) << "strip 3 is in node 2";

    // The piece's border, all round, and nothing else.
    for (int y = 8; y <= 55; y++) {
        EXPECT_EQ(png.at(32, y), kWhite) << y;
        EXPECT_EQ(png.at(43, y), kWhite) << y;
    }
    for (int x = 32; x <= 43; x++) {
        EXPECT_EQ(png.at(x, 8), kWhite) << x;
        EXPECT_EQ(png.at(x, 55), kWhite) << x;
    }
    EXPECT_EQ(png.at(33, 9), node1);
    EXPECT_EQ(png.at(42, 54), node1);
    EXPECT_EQ(png.at(31, 30), node2) << "the strip beside the piece is not outlined";
    EXPECT_EQ(png.at(44, 30), node2);
    EXPECT_EQ(png.at(8, 30), node1) << "a whole polygon is not outlined";
    EXPECT_EQ(png.at(14, 8), node1);

    // Without --bsp: plain, no outline, no legend.
    ASSERT_EQ(view({"--view", "front", f("m.zym"), "--level", "1", "--size", "64", "-o", f("plain.png")}), 0);
    expectBox(picture("plain.png"), {8, 8, 55, 55}, kFaceOnGrey);
}

// By default every level is drawn, side by side, each under a label strip
// (12 pixels at this size); --level picks one.
TEST_F(Zymview, LevelsSideBySideEachLabelled) {
    std::string twoLevels =
        "ZYM 2\nTYPE 0\nLEVELS 2\nLEVEL 1\nPOINTS 4\n"
        "\t-100 -100 0\n\t-100 100 0\n\t100 100 0\n\t100 -100 0\n"
        "POLYGONS 1\n\t0 4 0 1 2 3\n"
        "LEVEL 2\nPOINTS 3\n\t-100 100 0\n\t100 100 0\n\t-100 -100 0\n"
        "POLYGONS 1\n\t0 3 0 1 2\n";
    put("two.zym", twoLevels);
    ASSERT_EQ(view({"--view", "front", f("two.zym"), "--size", "64"}), 0);
    Png png = picture("two.png");
    ASSERT_EQ(png.width, 128);
    ASSERT_EQ(png.height, 64); // the labels lie inside the panels' top 12 rows
    EXPECT_EQ(png.at(54, 54), kFaceOnGrey);      // level 1: the square
    EXPECT_EQ(png.at(64 + 9, 20), kFaceOnGrey);  // level 2: the triangle, below its label
    EXPECT_EQ(png.at(64 + 54, 54), kBackground);
    for (int panel = 0; panel < 2; panel++) {
        int text = 0;
        for (int y = 0; y < 12; y++)
            for (int x = 64 * panel; x < 64 * panel + 64; x++) text += png.at(x, y) == kText;
        EXPECT_GT(text, 20) << "label of level " << panel + 1;
    }

    ASSERT_EQ(view({"--view", "front", f("two.zym"), "--size", "64", "--level", "2", "-o", f("l2.png")}), 0);
    Png second = picture("l2.png");
    ASSERT_EQ(second.width, 64);
    ASSERT_EQ(second.height, 64);
    EXPECT_EQ(second.at(9, 9), kFaceOnGrey);
    EXPECT_EQ(second.at(54, 54), kBackground);
}

// Polygons of fewer than three corners are left out; the rest of the level
// is drawn.
TEST_F(Zymview, PolygonsOfFewerThanThreeCornersAreLeftOut) {
    put("m.zym", model(kSquarePoints, {"0 2 0 2", "0 1 3", "0 0", "0 4 0 1 2 3"}));
    ASSERT_EQ(view({"--view", "front", f("m.zym"), "--level", "1", "--size", "64", "-o", f("m.png")}), 0);
    expectBox(picture("m.png"), {8, 8, 55, 55}, kFaceOnGrey);
}

} // namespace
