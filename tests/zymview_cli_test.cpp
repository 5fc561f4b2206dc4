// The built zymview program: its command line, its output names, its
// failures and contact sheets.
#include <gtest/gtest.h>

#include <string>

#include "zymview_fixture.h"

using namespace zv;
using testutil::asWritten;

namespace {

// A square from -100 to 100 in the plane z = 0, with one polygon that names its four points in the
// order 0 1 2 3. That order makes its face look towards the front view. The sheet test counts on
// the exact extent, since it checks single pixels at the square's edges.
const std::string kSquare = model({"-100 -100 0", "-100 100 0", "100 100 0", "100 -100 0"},
                                  {"0 4 0 1 2 3"});

// One small triangle per level, with the LEVELS count matching the five blocks that follow. Five
// is the smallest number that breaks the pixel limit at --size 4096: four panels make 16384 x 4096
// = 67108864 pixels, exactly the limit, while five make 20480 x 4096 = 83886080.
std::string fiveLevels() {
    std::string s = "ZYM 2\nTYPE 0\nLEVELS 5\n";
    for (int i = 1; i <= 5; i++)
        s += "LEVEL " + std::to_string(i) +
             "\nPOINTS 3\n\t0 0 0\n\t0 9 0\n\t9 0 0\nPOLYGONS 1\n\t0 3 0 1 2\n";
    return s;
}

// Failures after the command line has been accepted: each exits with 1, names its reason and
// leaves an existing output file as it was.
TEST_F(Zymview, BadInputGivesTheReasonAndLeavesNoPicture) {
    struct Case {
        const char *name;
        std::string file; // the model's text, or none
        const char *args;
        const char *reason;
    } cases[] = {
        {"corrupt", "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINT 3\n", "m.zym -o out.png",
         "m.zym: (_load_level) expecting 'POINTS' directive\n"},
        {"missing", "", "none.zym -o out.png", "none.zym: No such file or directory\n"},
        {"no levels", "ZYM 2\nTYPE 0\nLEVELS 0\nLEVEL 1\n", "m.zym -o out.png",
         "m.zym: not a model the reader can load\n"},
        {"effect", "ZYM 9\nimage.pcx\n1 image 1 2 3\n", "m.zym -o out.png",
         "m.zym: an effect or projectile file, not a model\n"},
        {"level", kSquare, "m.zym --level 2 -o out.png", "m.zym: no level 2 (the model has 1)\n"},
        {"page", kSquare, "m.zym --texture nopage.pcx -o out.png",
         "zymview: nopage.pcx: No such file or directory\n"},
        {"not a page", kSquare, "m.zym --texture m.zym -o out.png",
         "m.zym: not a readable 8-bit PCX image\n"},
        // Five levels of 4096 x 4096 side by side under their labels.
        {"too large", fiveLevels(), "m.zym --size 4096 -o out.png",
         "zymview: a picture of 20480 x 4096 pixels is more than the 67108864 it may have\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so a model put there by an earlier case is still present.
        // The missing case therefore names none.zym, which no case writes.
        if (!c.file.empty()) put("m.zym", c.file);
        // The old contents go back before every run, so the comparison below shows whether this
        // run touched the file.
        put("out.png", "old picture");
        auto r = program(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(asWritten(c.reason)), std::string::npos) << r.err;
        EXPECT_EQ(testutil::readFile(f("out.png")), "old picture");
        EXPECT_FALSE(has("out.png.tmp"));
        // With -o given, the default name taken from the model must not be used either.
        EXPECT_FALSE(has("m.png"));
    }
}

// Usage errors exit with 2, apart from the 1 of a failed load or write. 8 and 4097 lie outside the
// 16 to 4096 that --size takes, 64x has trailing text after a valid number, and levels count from
// 1, so 0 is refused.
TEST_F(Zymview, UsageErrorsWriteNothing) {
    put("m.zym", kSquare);
    for (const char *args :
         {"", "m.zym --size 8", "m.zym --size 4097", "m.zym --size 64x", "m.zym --view back",
          "m.zym --level 0", "m.zym --level", "m.zym -o", "m.zym --bogus", "m.zym m.zym",
          "--bsp", "m.zym --texture"}) {
        SCOPED_TRACE(args);
        auto r = program(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(asWritten("Usage: zymview MODEL [-o OUT.png] [--size N] [--level K] "
                                       "[--view front|side|top|iso] [--bsp] [--cull] [--texture PAGE.pcx]\n")),
                  std::string::npos)
            << r.err;
        // No case names an output, so m.png is where a run that went ahead regardless would put
        // its picture.
        EXPECT_FALSE(has("m.png"));
    }
}

TEST_F(Zymview, HelpVersionAndOptionForms) {
    put("m.zym", kSquare);
    auto help = program("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: zymview [OPTIONS] MODEL"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--view front|side|top|iso"), std::string::npos) << help.out;
    auto version = program("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, asWritten("zymview 4.3.0\n"));

    // --opt=VALUE, attached short values and options after the model.
    auto r = program("m.zym --size=32 -opic.png --view=top");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has("pic.png"));

    // Each usage error in one line before the usage.
    struct Case {
        const char *args, *first;
    } cases[] = {
        {"m.zym --size 8", "zymview: --size: Value 8 not in range 16 to 4096\n"},
        {"m.zym m.zym", "zymview: The following argument was not expected: m.zym\n"},
        {"--bsp", "zymview: MODEL is required\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        auto e = program(c.args);
        EXPECT_EQ(e.status, 2);
        // rfind with position 0 matches only at the start of the text, so the reason must be the
        // first thing printed and the usage must follow it directly.
        EXPECT_EQ(e.err.rfind(asWritten(c.first) + "Usage: zymview MODEL", 0), 0u) << e.err;
    }
}

// Only the last extension of the file name is replaced: m.v1.zym keeps its .v1. A name without an
// extension gains .png, and the dot in the folder dir.d is not mistaken for one.
TEST_F(Zymview, DefaultOutputIsTheModelsNameWithPng) {
    ASSERT_EQ(system(("mkdir -p '" + f("sub") + "' '" + f("dir.d") + "'").c_str()), 0);
    struct Case {
        const char *model, *picture;
    } cases[] = {
        {"m.zym", "m.png"},
        {"sub/m.v1.zym", "sub/m.v1.png"},
        {"plain", "plain.png"},
        {"dir.d/model", "dir.d/model.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        put(c.model, kSquare);
        auto r = program(std::string("'") + c.model + "' --size 32");
        EXPECT_EQ(r.status, 0) << r.err;
        Png png = picture(c.picture);
        EXPECT_EQ(png.width, 32);
        EXPECT_FALSE(has(std::string(c.picture) + ".tmp"));
    }
}

// The message names out.png.tmp because the picture is first written under that temporary name,
// and that is the open that fails here.
TEST_F(Zymview, PictureThatCannotBeWrittenFails) {
    put("m.zym", kSquare);
    auto r = program("m.zym -o nodir/out.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(asWritten("nodir/out.png.tmp: No such file or directory\n")), std::string::npos)
        << r.err;
}

// Three models at --size 64: two columns, two rows; 4-pixel gaps, each 64 x 64
// thumbnail with its label inside its top 12 rows. Cell k lies at
// (4 + 68 (k % 2), 4 + 68 (k / 2)); a square from -100 to 100 fills the
// thumbnail's pixels 8 to 55 (below the label from row 12).
TEST_F(Zymview, SheetHasALabelledThumbnailPerModelAndShowsFailedLoads) {
    put("a.zym", kSquare);
    // The version is refused at load. Sorted between two good models, this one shows that the
    // sheet carries on after a failure and that c still gets the third cell.
    put("b.zym", "ZYM 7\n");
    put("c.zym", kSquare);
    put("notes.txt", "not matched");
    // The single quotes keep the shell from expanding the pattern, so the program does the
    // matching itself.
    auto r = program("'*.zym' --size 64 --view front -o sheet.png");
    EXPECT_EQ(r.status, 1) << "a failed load fails the run";
    EXPECT_NE(r.err.find(asWritten("b.zym: (IMDLoad) file version not supported\n")), std::string::npos)
        << r.err;
    Png png = picture("sheet.png");
    ASSERT_EQ(png.width, 4 + 2 * 68);
    ASSERT_EQ(png.height, 4 + 2 * 68);

    struct Cell {
        int x, y;
    } a = {4, 4}, b = {72, 4}, c = {4, 72}, empty = {72, 72};
    // Pixels 8 and 55 are the outermost ones inside the square; 7 and 56, checked below, are the
    // first ones outside. A shift or a change of scale by one pixel would fail here.
    EXPECT_EQ(png.at(a.x + 8, a.y + 20), kFaceOnGrey);
    EXPECT_EQ(png.at(a.x + 55, a.y + 55), kFaceOnGrey);
    EXPECT_EQ(png.at(a.x + 7, a.y + 20), kBackground);
    EXPECT_EQ(png.at(c.x + 8, c.y + 55), kFaceOnGrey);
    EXPECT_EQ(png.at(c.x + 56, c.y + 55), kBackground);
    // Opposite corners in the failure colour, with the gap beside them still background, show that
    // the fill covers the cell and does not spill over its left edge.
    EXPECT_EQ(png.at(b.x, b.y), kFailed);
    EXPECT_EQ(png.at(b.x + 63, b.y + 63), kFailed);
    EXPECT_EQ(png.at(b.x - 1, b.y), kBackground);
    EXPECT_EQ(png.at(empty.x + 32, empty.y + 32), kBackground);
    int text = 0; // the failed cell says so
    for (int y = b.y; y < b.y + 64; y++)
        for (int x = b.x; x < b.x + 64; x++) text += png.at(x, y) == kText;
    EXPECT_GT(text, 20);
    // The failed model keeps its label too, so b is counted along with the others.
    for (Cell cell : {a, b, c}) {
        int label = 0;
        for (int y = cell.y; y < cell.y + 12; y++)
            for (int x = cell.x; x < cell.x + 64; x++) label += png.at(x, y) == kText;
        EXPECT_GT(label, 20) << cell.x << "," << cell.y;
    }
}

// Without -o the sheet goes into the pattern's folder as sheet.png. One model gives one 32-pixel
// cell with a 4-pixel gap on each side, 40 x 40 in all.
TEST_F(Zymview, SheetOfAFolderLandsThereAndNeedsAMatch) {
    ASSERT_EQ(system(("mkdir -p '" + f("sub") + "'").c_str()), 0);
    put("sub/a.zym", kSquare);
    auto r = program("'sub/*.zym' --size 32");
    EXPECT_EQ(r.status, 0) << r.err;
    Png png = picture("sub/sheet.png");
    EXPECT_EQ(png.width, 4 + 36);
    EXPECT_EQ(png.height, 4 + 32 + 4);

    r = program("'sub/*.nothing' -o none.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(asWritten("sub/*.nothing: no matching files\n")), std::string::npos) << r.err;
    EXPECT_FALSE(has("none.png"));
}

} // namespace

namespace {

// A level that draws no pixel is named on standard error; the picture is
// still written and the run succeeds.
TEST_F(Zymview, ALevelThatDrawsNothingIsNamed) {
    // The same square with its points named in reverse, so it turns its back to the front view.
    // With every z at 0 it has no width from the side.
    put("m.zym", model({"-100 -100 0", "-100 100 0", "100 100 0", "100 -100 0"}, {"0 4 3 2 1 0"}));
    // A null note means that standard error must not mention an empty level at all.
    struct Case {
        const char *args, *note;
    } cases[] = {
        {"m.zym -o out.png --view front", nullptr}, // the back is drawn, shaded
        {"m.zym -o out.png --view front --cull", "m.zym: level 1 draws nothing in the front view with --cull\n"},
        {"m.zym -o out.png --view side", "m.zym: level 1 draws nothing in the side view\n"}, // edge on
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        auto r = program(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.note) EXPECT_NE(r.err.find(asWritten(c.note)), std::string::npos) << r.err;
        else EXPECT_EQ(r.err.find("draws nothing"), std::string::npos) << r.err;
        EXPECT_TRUE(has("out.png"));
    }
}

// The name has to end in .png, so out.png.bak is refused although it contains it. Case does not
// matter: OUT.PNG is accepted.
TEST_F(Zymview, AnOutputNotNamedPngIsRefused) {
    put("m.zym", kSquare);
    for (const char *out : {"out.jpg", "out", "out.png.bak"}) {
        SCOPED_TRACE(out);
        auto r = program(std::string("m.zym -o ") + out);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(asWritten(std::string("zymview: -o ") + out + ": the picture must be named NAME.png\n")),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(has(out));
    }
    EXPECT_EQ(program("m.zym -o OUT.PNG").status, 0);
}

TEST_F(Zymview, HelpPrintsTheUsageAndSucceeds) {
    auto r = program("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: zymview"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--cull"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

} // namespace

namespace {

// The default view is at an angle, so that a flat model draws: a floor at
// y = 0, seen edge on from the front, draws nothing there and fills the
// middle of the picture by default (its diamond holds the panel's centre).
TEST_F(Zymview, TheDefaultViewDrawsAFlatFloor) {
    const std::string floor = model({"-100 0 -100", "-100 0 100", "100 0 100", "100 0 -100"}, {"0 4 0 1 2 3"});
    const std::string sample = testutil::readFile(SOURCE_DIR "/examples/floor-notexture.zym");
    // Both floors go through the same checks. The loop holds pointers, and comparing the address
    // tells which model the trace should name.
    for (const std::string *m : {&floor, &sample}) {
        SCOPED_TRACE(m == &floor ? "a square floor" : "examples/floor-notexture.zym");
        put("floor.zym", *m);
        // --level 1 keeps the picture to a single 64-pixel panel however many levels the model
        // has. This run first proves that the floor is edge on from the front, which gives the
        // default view below its meaning.
        auto front = program("floor.zym --level 1 --size 64 --view front -o front.png");
        EXPECT_EQ(front.status, 0) << front.err;
        EXPECT_NE(front.err.find("floor.zym: level 1 draws nothing in the front view"), std::string::npos)
            << front.err;

        auto r = program("floor.zym --level 1 --size 64 -o floor.png");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("draws nothing"), std::string::npos) << r.err;
        Png png = picture("floor.png");
        ASSERT_EQ(png.width, 64);
        EXPECT_NE(png.at(32, 32), kBackground);
        int drawn = 0;
        for (int y = 0; y < png.height; y++)
            for (int x = 0; x < png.width; x++) drawn += png.at(x, y) != kBackground;
        // More than 512 of the 4096 pixels must be drawn. A floor seen nearly edge on, as a line
        // about 64 pixels long, would fall well short.
        EXPECT_GT(drawn, 64 * 64 / 8);
    }
    auto help = program("--help");
    EXPECT_NE(help.out.find("default iso"), std::string::npos) << help.out;
}

} // namespace
