// The stand-in's bitmap manager: sizes from image headers for the names a
// scene registers, and the loads that fail.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "hostscene.h"
#include "scenefiles.h"
#include "testutil.h"

namespace {

// Appends v with its most significant byte first, the order PNG uses: 300 (0x12C) becomes 00 00 01
// 2C.
void put32be(std::string &s, uint32_t v)
{
    for (int i = 3; i >= 0; --i) s += (char)((v >> (8 * i)) & 0xFF);
}

using testutil::bmpFile;

// The start of a PNG file: signature and header chunk (the size is all that
// is read).
std::string pngStart(uint32_t width, uint32_t height)
{
    std::string s = "\x89PNG\r\n\x1a\n";
    // The header chunk's data length: 4 bytes of width, 4 of height and the 5 bytes appended
    // below.
    put32be(s, 13);
    s += "IHDR";
    put32be(s, width);
    put32be(s, height);
    // The length is passed explicitly because the zero bytes would otherwise end the literal after
    // two characters.
    s += std::string("\x08\x02\x00\x00\x00", 5);
    put32be(s, 0); // checksum, not checked for the size
    return s;
}

// The fixture owns the scene from load() until TearDown, which also runs when a test has failed
// early or has set the pointer back to null.
struct Fixture : ::testing::Test {
    testutil::TempDir dir;
    HostScene *scene = nullptr;

    // Returns void because ASSERT_NE needs that in a helper; the scene's state comes back through
    // the member.
    void load()
    {
        testutil::writeFile(dir.file("wall.bmp"), bmpFile(128, 64));
        // A negative height marks a BMP whose rows are stored from the top; the size test expects
        // it reported as 16.
        testutil::writeFile(dir.file("top.bmp"), bmpFile(32, -16));
        testutil::writeFile(dir.file("sky.png"), pngStart(300, 200));
        testutil::writeFile(dir.file("text.bmp"), "this is no image");
        // The raw string leaves the doubled backslashes for JSON to undo, so the registered name
        // is C:\maps\Wall.bmp. No gone.bmp is written above, and the last map has no "file"
        // member: two separate ways to fail.
        testutil::writeFile(dir.file("scene.json"), R"({"materials": [
          {"kind": "standard", "map": {"kind": "bitmap", "name": "C:\\maps\\Wall.bmp", "file": "wall.bmp"}},
          {"kind": "standard", "map": {"kind": "bitmap", "name": "C:\\maps\\Top.bmp", "file": "top.bmp"}},
          {"kind": "standard", "map": {"kind": "bitmap", "name": "C:\\maps\\Sky.png", "file": "sky.png"}},
          {"kind": "standard", "map": {"kind": "bitmap", "name": "C:\\maps\\Text.bmp", "file": "text.bmp"}},
          {"kind": "standard", "map": {"kind": "bitmap", "name": "C:\\maps\\Gone.bmp", "file": "gone.bmp"}},
          {"kind": "standard", "map": {"kind": "bitmap", "name": "C:\\maps\\NoFile.bmp"}}]})");
        std::string error;
        scene = hostSceneLoad(dir.file("scene.json").c_str(), error);
        ASSERT_NE(scene, nullptr) << error;
    }
    void TearDown() override { hostSceneRelease(scene); }
};

TEST_F(Fixture, SizesComeFromTheImageHeaders)
{
    load();
    struct Case {
        const char *name;
        int width, height;
    } cases[] = {
        {"C:\\maps\\Wall.bmp", 128, 64},
        {"c:\\MAPS\\wall.BMP", 128, 64}, // names compared as the modeller's file system does
        {"C:\\maps\\Top.bmp", 32, 16},   // stored top-down
        {"C:\\maps\\Sky.png", 300, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BitmapInfo info;
        info.SetName(c.name);
        // Preset so that the check below depends on Load storing a status.
        BMMRES status = 99;
        Bitmap *bm = TheManager->Load(&info, &status);
        // Fatal, since bm is dereferenced below; the remaining cases are then skipped.
        ASSERT_NE(bm, nullptr);
        EXPECT_EQ(status, BMMRES_SUCCESS);
        EXPECT_EQ(bm->Width(), c.width);
        EXPECT_EQ(bm->Height(), c.height);
        EXPECT_EQ(info.Width(), c.width);
        EXPECT_EQ(info.Height(), c.height);
        // The info keeps the caller's spelling, such as c:\MAPS\wall.BMP, not the registered one.
        EXPECT_STREQ(info.Name(), c.name);
        bm->DeleteThis();
    }
}

TEST_F(Fixture, LoadsThatFail)
{
    load();
    struct Case {
        const char *what;
        const char *name;
        BMMRES status;
    } cases[] = {
        {"not an image", "C:\\maps\\Text.bmp", BMMRES_INVALIDFORMAT},
        {"file missing", "C:\\maps\\Gone.bmp", BMMRES_FILENOTFOUND},
        {"no file given", "C:\\maps\\NoFile.bmp", BMMRES_FILENOTFOUND},
        {"name unknown", "C:\\maps\\Other.bmp", BMMRES_FILENOTFOUND},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BitmapInfo info;
        info.SetName(c.name);
        BMMRES status = 99;
        EXPECT_EQ(TheManager->Load(&info, &status), nullptr);
        EXPECT_EQ(status, c.status);
        // A failed load leaves no size behind in the info.
        EXPECT_EQ(info.Width(), 0);
        EXPECT_EQ(TheManager->Load(&info), nullptr); // without a status record too
    }
}

TEST_F(Fixture, NamesLastOnlyWhileTheirSceneIsCurrent)
{
    load();
    hostSceneRelease(scene);
    // Cleared so that TearDown does not release the same scene twice.
    scene = nullptr;
    BitmapInfo info;
    info.SetName("C:\\maps\\Wall.bmp");
    EXPECT_EQ(TheManager->Load(&info), nullptr);
}

} // namespace
