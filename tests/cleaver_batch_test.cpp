// A whole batch run in-process: every model Cleaver loads, builds, saves or
// refuses must give back all the tracked memory it took.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "Mem.h"
#include "Imd.h"
#include "Tex.h"
#include "images.h"
#include "testutil.h"

int CleaverMain(int argc, char **argv);

namespace {

using namespace testutil;

const char *kModels[] = {
    // textured triangle
    "ZYM 2\nTYPE 200\nTEXTURE 0 page1.pcx 256 256\nLEVELS 1\nLEVEL 1\nPOINTS 3\n"
    "\t0 0 0\n\t100 0 0\n\t0 100 0\nPOLYGONS 1\n\t     200 3 0 1 2 0 0 63 0 0 63\n",
    // two crossing quads: each cuts the other
    "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 8\n\t-100 -100 0\n\t100 -100 0\n\t100 100 0\n"
    "\t-100 100 0\n\t0 -100 -100\n\t0 -100 100\n\t0 100 100\n\t0 100 -100\nPOLYGONS 2\n"
    "\t0 4 0 1 2 3\n\t0 4 4 5 6 7\n",
    // a stored tree, replaced by a new build
    "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t100 0 0\n\t0 100 0\nPOLYGONS 1\n"
    "\t0 3 0 1 2\nBSP 2\n\t-1 -1 -1 1\n\t-1 0 -1 -1 -1\nCONNECTORS 1\n\t1 2 3\n",
    // two levels, a skipped polygon with a repeated point
    "ZYM 2\nTYPE 0\nLEVELS 2\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t100 0 0\n\t0 100 0\nPOLYGONS 2\n"
    "\t0 3 0 1 2\n\t0 3 0 1 1\nLEVEL 2\nPOINTS 3\n\t0 0 0\n\t5 0 0\n\t0 5 0\nPOLYGONS 1\n"
    "\t0 3 0 1 2\n",
    // refused: a point number outside the level
    "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t1 0 0\n\t0 1 0\nPOLYGONS 1\n"
    "\t0 3 0 1 9\n",
    // an effect file, left alone
    "ZYM 9\nfx.pcx 1 fx 1 2 3\n",
};

TEST(Batch, LongRunHoldsNoMoreTrackedBlocksThanBefore) {
    TempDir dir;
    const int rounds = 20;
    for (int i = 0; i < rounds; i++)
        for (size_t m = 0; m < sizeof kModels / sizeof kModels[0]; m++)
            writeFile(dir.file("m" + std::to_string(i) + "_" + std::to_string(m) + ".zym"),
                      kModels[m]);

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    int before = memBlockCount();
    std::vector<std::string> args = {"cleaver", "*.zym"};
    for (int pass = 0; pass < 2; pass++) { // the second pass reads the trees written by the first
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(&a[0]);
        testing::internal::CaptureStdout();
        int status = CleaverMain((int)argv.size(), argv.data());
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 1); // the refused model and the effect file fail
        EXPECT_NE(out.find("120 files processed\n40 files were unsuccessfully processed\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(memBlockCount(), before) << "pass " << pass;
    }
    ASSERT_EQ(chdir(cwd), 0);
}

// Remapping runs, successful and failed, give back every tracked block and
// every texture page entry, so a long run never fills the registry.
TEST(Batch, RemapRunsGiveBackTheirBlocksAndPageEntries) {
    TempDir dir;
    std::vector<uint8_t> page(16 * 16);
    for (int i = 0; i < 256; i++) page[i] = (uint8_t)i;
    writeFile(dir.file("old.pcx"), pcxPage(16, 16, page));
    writeFile(dir.file("new.pcx"), pcxPage(16, 16, page));
    const std::string head = "ZYM 2\nTYPE 200\nTEXTURE 0 ";
    const std::string body = " 256 256\nLEVELS 1\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t100 0 0\n"
                             "\t0 100 0\nPOLYGONS 1\n\t     200 3 0 1 2 ";
    for (int i = 0; i < 30; i++) {
        std::string n = std::to_string(i);
        writeFile(dir.file("ok" + n + ".zym"), head + "old.pcx" + body + "0 0 9 0 0 9\n");
        writeFile(dir.file("gone" + n + ".zym"), head + "gone.pcx" + body + "0 0 9 0 0 9\n");
        writeFile(dir.file("wide" + n + ".zym"), head + "old.pcx" + body + "0 0 40 0 0 9\n");
    }

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    int before = memBlockCount();
    std::vector<std::string> args = {"cleaver", "*.zym", "-dnew.pcx"};
    for (int pass = 0; pass < 2; pass++) {
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(&a[0]);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = CleaverMain((int)argv.size(), argv.data());
        std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1);
        // The models remapped in the first pass name new.pcx and remap again.
        EXPECT_NE(out.find("90 files processed\n60 files were unsuccessfully processed\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(memBlockCount(), before) << "pass " << pass;
        for (int i = 0; i < MAX_TEXPAGES; i++) EXPECT_EQ(gm_TexPage(i), nullptr) << i;
    }
    ASSERT_EQ(chdir(cwd), 0);
}

} // namespace
