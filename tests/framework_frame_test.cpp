// Whole-file loading and saving, hashes, path splitting, percentages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "Debug.h"
#include "Frame.h"
#include "Mem.h"
#include "testutil.h"

using testutil::ReportCapture;
using testutil::TempDir;

namespace {

// PERCENT and PERNUM put this path into their divide by zero messages, so it must match the path
// under which this source is compiled.
const std::string THIS_FILE = "tests/framework_frame_test.cpp";

struct FrameTest : ::testing::Test {
    ReportCapture reports;
    TempDir dir;
    // Taken when the fixture is built, before the test body runs. A test that loads a file into a
    // new buffer must FREE it, or the comparison in TearDown fails.
    int blocksAtStart = memBlockCount();
    void TearDown() override
    {
        dbg_CloseOutputFile();
        EXPECT_EQ(memBlockCount(), blocksAtStart) << "tracked blocks left behind";
    }
    // The message of the only error report, without its position lines.
    std::string onlyError()
    {
        EXPECT_EQ(reports.errors.size(), 1u);
        // EXPECT_EQ does not stop the function, so the empty case has to return before the first
        // element is read.
        if (reports.errors.empty()) return "";
        const std::string &text = reports.errors[0];
        EXPECT_EQ(text.rfind("File: lib/Framework/Frame.cpp\nLine: ", 0), 0u) << text;
        // Cuts after the first empty line, where the position header ends. The line number is left
        // out, so edits in Frame.cpp do not disturb the tests.
        return text.substr(text.find("\n\n") + 2);
    }
};

TEST_F(FrameTest, LoadFileKeepsBytesAndAddsZero)
{
    TRACKED_MEMORY_ONLY();
    // The last case has an explicit length of 6 because of the zero byte inside it. It also holds
    // a carriage return and a byte above 0x7F, to show that the contents are not translated.
    struct Case {
        std::string contents;
    } cases[] = {{""}, {"IMD 1\n"}, {std::string("a\0b\r\n\xff", 6)}};
    for (const Case &c : cases) {
        std::string name = dir.file("in.txt");
        testutil::writeFile(name, c.contents);
        char *buffer = NULL;
        // Starts at a wrong value so that the empty file proves the size is really written.
        uint32_t size = 99;
        ASSERT_TRUE(frameLoadFile(name.c_str(), &buffer, &size));
        ASSERT_EQ(size, c.contents.size());
        EXPECT_EQ(std::string(buffer, size), c.contents);
        // The added zero lets callers treat the buffer as text, but it is not counted in size.
        EXPECT_EQ(buffer[size], 0);
        EXPECT_TRUE(memPointerValid(buffer, size + 1)) << "a tracked block of size + 1";
        EXPECT_FALSE(memPointerValid(buffer, size + 2));
        FREE(buffer);
    }
    EXPECT_TRUE(reports.errors.empty());
}

TEST_F(FrameTest, LoadFileFailures)
{
    std::string missing = dir.file("missing.imd");
    char *buffer = NULL;
    uint32_t size = 0;
    EXPECT_FALSE(frameLoadFile(missing.c_str(), &buffer, &size));
    EXPECT_EQ(onlyError(), "Couldn't open " + missing);

    // A folder opens but cannot be read as a file.
    reports.clear();
    EXPECT_FALSE(frameLoadFile(dir.path.c_str(), &buffer, &size));
    EXPECT_EQ(reports.errors.size(), 1u);
}

TEST_F(FrameTest, LoadFileToBufferNeedsRoomForZero)
{
    std::string name = dir.file("hundred.bin");
    testutil::writeFile(name, std::string(100, 'h'));
    char buffer[101];
    uint32_t size = 0;
    // A file of 100 bytes needs a buffer of 101 because of the zero added at the end, so a buffer
    // of exactly the file's size is refused.
    EXPECT_FALSE(frameLoadFileToBuffer(name.c_str(), buffer, 100, &size));
    EXPECT_EQ(onlyError(), "file too big !!:" + name + " size 100\n");

    reports.clear();
    // Filled with another value first, so the zero found at index 100 must come from the loader.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_TRUE(frameLoadFileToBuffer(name.c_str(), buffer, 101, &size));
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(std::string(buffer, 100), std::string(100, 'h'));
    EXPECT_EQ(buffer[100], 0);
    EXPECT_TRUE(reports.errors.empty());
}

TEST_F(FrameTest, LoadFileToBufferFailuresNameSystemError)
{
    char buffer[1 << 16];
    uint32_t size = 0;
    std::string missing = dir.file("missing.rdx");
    EXPECT_FALSE(frameLoadFileToBuffer(missing.c_str(), buffer, sizeof buffer, &size));
    // Unlike frameLoadFile, this variant adds the system's error text on a second line.
    EXPECT_EQ(onlyError(), "Couldn't open " + missing + "\n" + strerror(ENOENT));

    reports.clear();
    EXPECT_FALSE(frameLoadFileToBuffer(dir.path.c_str(), buffer, sizeof buffer, &size));
    EXPECT_EQ(onlyError(), "Couldn't read data from " + dir.path + "\n" + strerror(EISDIR));
}

TEST_F(FrameTest, SaveFile)
{
    std::string name = dir.file("out.bin");
    // The old contents are longer than the new data, so any bytes left behind by a missing
    // truncation would show up.
    testutil::writeFile(name, "much longer old contents");
    std::string data("new\0data", 8);
    EXPECT_TRUE(frameSaveFile(name.c_str(), data.data(), (uint32_t)data.size()));
    EXPECT_EQ(testutil::readFile(name), data);
    EXPECT_TRUE(frameSaveFile(name.c_str(), "", 0));
    EXPECT_EQ(testutil::readFile(name), "");
    EXPECT_TRUE(reports.errors.empty());

    std::string bad = dir.file("no/such/out.bin");
    EXPECT_FALSE(frameSaveFile(bad.c_str(), "x", 1));
    EXPECT_EQ(onlyError(), "Couldn't open " + bad);
}

TEST(FrameHash, Values)
{
    struct Case {
        const char *text;
        uint32_t hash;
    } cases[] = {
        {"A", 65},
        {"AB", 65 * 16 + 66},
        {"ABCDEFGH", 0x06789EE8}, // the top nibble folds back in from the seventh byte on
        {"\x80", 0x0FFFFF70},     // bytes from 0x80 add negative amounts
    };
    // Each byte is added to the hash times 16, and a non-zero top nibble is then cleared and
    // folded into bits 4 to 7. For ABCDEFGH, the seventh byte gives 0x456789A7, which folds to
    // 0x056789E7. The eighth gives 0x56789EB8, which folds to 0x06789EE8.
    for (const Case &c : cases) EXPECT_EQ(frameHashString(c.text), c.hash) << c.text;

    std::string text;
    // The odd step of 37 runs through all 256 byte values. Zeros are then removed because they
    // would end the text early. Folding has to keep the result below 2 to the power 28 for any
    // input.
    for (int i = 0; i < 500; i++) text += (char)(i * 37 + 11);
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    EXPECT_LT(frameHashString(text.c_str()), 1u << 28);
    EXPECT_LT(frameHashStringNoCase(text.c_str()), 1u << 28);
}

TEST(FrameHash, NoCaseFoldsWithMask)
{
    EXPECT_EQ(frameHashStringNoCase("abc"), frameHashStringNoCase("ABC"));
    // Case is folded by clearing bit 0x20 in each byte, whether it is a letter or not. The digit
    // 1, 0x31, thus becomes 0x11.
    EXPECT_EQ(frameHashStringNoCase("abc"), frameHashString("ABC"));
    // The mask also moves digits and the full stop.
    EXPECT_EQ(frameHashStringNoCase("a1"), frameHashString("A\x11"));
    EXPECT_EQ(frameHashStringNoCase("."), 0x0Eu);
    // Masked bytes count as unsigned.
    EXPECT_EQ(frameHashStringNoCase("\xE0"), 0xC0u);
    // Both sides hash the byte 0xC0, but the plain version takes it as a negative number and the
    // masked one as 192.
    EXPECT_NE(frameHashStringNoCase("\xE0"), frameHashString("\xC0"));
}

TEST(FrameHashDeathTest, NullAndEmptyTextAbort)
{
    // Each call runs in a child process that has to die, and the pattern is matched against its
    // error output. The star in the later patterns is escaped because it would otherwise be a
    // repeat operator.
    EXPECT_DEATH(frameHashString(NULL), "String!=NULL");
    EXPECT_DEATH(frameHashString(""), "\\*String!=0x0");
    EXPECT_DEATH(frameHashStringNoCase(""), "\\*String!=0x0");
}

TEST(FrameSplitPath, Cases)
{
    struct Case {
        const char *path;
        int dot, slash;
    } cases[] = {
        {"dir\\name.ext", 8, 3}, {"name", -1, -1},    {"a.b\\c", 1, 3},
        {"x\\y\\z", -1, 3},       {".", 0, -1},        {"", -1, -1},
        {"dir/name.ext", 8, -1}, // only the backslash separates
    };
    for (const Case &c : cases) {
        // The value 42 is no valid result here, so a -1 shows that the function reports a missing
        // dot or backslash itself.
        int dot = 42, slash = 42;
        frameSplitPath(c.path, &dot, &slash);
        EXPECT_EQ(dot, c.dot) << c.path;
        EXPECT_EQ(slash, c.slash) << c.path;
    }
    int dot = 42;
    // Either output pointer may be NULL when the caller needs only the other position.
    frameSplitPath("a.b", &dot, NULL);
    EXPECT_EQ(dot, 1);
    int slash = 42;
    frameSplitPath("a\\b", NULL, &slash);
    EXPECT_EQ(slash, 1);
}

TEST_F(FrameTest, PercentAndPerNum)
{
    // Results are cut towards zero, so -1 of 3 gives -33. In the last case 30000000 * 100 no
    // longer fits in 32 bits, so the product has to be formed in a wider type.
    struct Case {
        int a, b, percent;
    } percents[] = {{1, 3, 33}, {-1, 3, -33}, {7, -2, -350}, {50, 50, 100}, {30000000, 1000, 3000000}};
    for (const Case &c : percents) EXPECT_EQ(PERCENT(c.a, c.b), c.percent) << c.a << "/" << c.b;
    EXPECT_EQ(PERNUM(10, 1, 3), 3);
    EXPECT_EQ(PERNUM(-10, 1, 3), -3);

    std::string log = dir.file("prints.txt");
    dbg_SetOutputFile(log.c_str());
    // A zero divisor does not stop the program: PERCENT gives 100, PERNUM gives its first
    // argument, and both print the caller's position. __LINE__ must stay on the same line as the
    // macro.
    int line1 = __LINE__; EXPECT_EQ(PERCENT(1, 0), 100);
    int line2 = __LINE__; EXPECT_EQ(PERNUM(7, 1, 0), 7);
    EXPECT_EQ(testutil::readFile(log),
              "Divide by 0 (PERCENT) in " + THIS_FILE + ",line " + std::to_string(line1) + "\n" +
                  "Divide by 0 (PERNUM) in " + THIS_FILE + ",line " + std::to_string(line2) + "\n");
}

TEST(FrameSystemError, TextOfCode)
{
    EXPECT_STREQ(frameSystemErrorText(ENOENT), strerror(ENOENT));
    const char *first = frameSystemErrorText(EACCES);
    EXPECT_STREQ(first, strerror(EACCES));
    // The second call overwrites the text that first points to, so a caller must use or copy a
    // result before asking for another.
    EXPECT_EQ(frameSystemErrorText(ENOENT), first) << "one shared buffer";
    // A code the system does not know still has to give a terminated text, at most 254 characters
    // long.
    EXPECT_LE(strlen(frameSystemErrorText(123456)), 254u);
}

} // namespace
