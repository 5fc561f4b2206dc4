// Texture page registry.
#include <gtest/gtest.h>

#include <string>

#include "Imd.h"
#include "Tex.h"

namespace {

// Every test starts and ends with an empty registry.
class TexTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // Releasing an index that holds no entry changes nothing, so the loop can visit every index
    // without asking which are taken.
    static void clear()
    {
        for (int i = 0; i < MAX_TEXPAGES; i++) {
            gm_TexRelease(i);
        }
    }
};

TEST_F(TexTest, EntryRecordsPageWithoutImage)
{
    struct Case {
        int type;
        uint8_t stored;
    };
    // Only the low eight bits of the type are kept: 300 becomes 300 - 256 = 44, and -1 becomes
    // 255.
    const Case cases[] = {{0, 0}, {3, 3}, {255, 255}, {256, 0}, {300, 44}, {-1, 255}};
    int expectedIndex = 0;
    for (const Case &c : cases) {
        // Nothing is released inside the loop, so the indices count up from 0. The folder does not
        // become part of the stored name, and the size reads 256 by 256 although 7 and 9 are
        // passed.
        int index = gm_TexLoadNew("models\\", "my page.pcx", c.type, 7, 9);
        EXPECT_EQ(index, expectedIndex++) << c.type;
        const TexPage *page = gm_TexPage(index);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->type, c.stored) << c.type;
        EXPECT_STREQ(page->name, "my page.pcx");
        EXPECT_EQ(page->width, 256);
        EXPECT_EQ(page->height, 256);
        EXPECT_EQ(page->pixels, nullptr);
    }
}

// The name is not a key: a second load neither finds nor replaces the first entry.
TEST_F(TexTest, SameNameTwiceTakesTwoEntries)
{
    int first = gm_TexLoadNew("", "page1.pcx", 1, 0, 0);
    int second = gm_TexLoadNew("", "page1.pcx", 2, 0, 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_STREQ(gm_TexPage(first)->name, "page1.pcx");
    EXPECT_STREQ(gm_TexPage(second)->name, "page1.pcx");
    EXPECT_EQ(gm_TexPage(first)->type, 1);
    EXPECT_EQ(gm_TexPage(second)->type, 2);
}

TEST_F(TexTest, FullRegistryRefusesUntilAnEntryIsGivenBack)
{
    for (int i = 0; i < MAX_TEXPAGES; i++) {
        ASSERT_EQ(gm_TexLoadNew("", ("p" + std::to_string(i) + ".pcx").c_str(), i, 0, 0), i);
    }
    EXPECT_EQ(gm_TexLoadNew("", "extra.pcx", 0, 0, 0), -1);

    // The lowest free entry is taken again; the others keep their pages.
    gm_TexRelease(30);
    // Index 30 was given back first, yet 17 is handed out first, so the order of release plays no
    // part.
    gm_TexRelease(17);
    EXPECT_EQ(gm_TexPage(17), nullptr);
    EXPECT_EQ(gm_TexLoadNew("", "again.pcx", 5, 0, 0), 17);
    EXPECT_EQ(gm_TexLoadNew("", "again2.pcx", 5, 0, 0), 30);
    EXPECT_EQ(gm_TexLoadNew("", "extra.pcx", 0, 0, 0), -1);
    EXPECT_STREQ(gm_TexPage(17)->name, "again.pcx");
    EXPECT_STREQ(gm_TexPage(18)->name, "p18.pcx");
}

TEST_F(TexTest, LongBatchNeverFills)
{
    // One textured model after another, each giving its entry back.
    for (int model = 0; model < 3 * MAX_TEXPAGES; model++) {
        int index = gm_TexLoadNew("", "page.pcx", 0, 0, 0);
        ASSERT_EQ(index, 0) << model;
        gm_TexRelease(index);
    }
}

TEST_F(TexTest, NameLengthLimit)
{
    // The name's closing zero takes one of the TEXPAGE_NAME_SIZE bytes, so one character less is
    // the longest name that fits.
    std::string longest(TEXPAGE_NAME_SIZE - 1, 'a');
    std::string tooLong(TEXPAGE_NAME_SIZE, 'b');
    EXPECT_EQ(gm_TexLoadNew("", tooLong.c_str(), 0, 0, 0), -1);
    EXPECT_EQ(gm_TexLoadNew("", nullptr, 0, 0, 0), -1);
    int index = gm_TexLoadNew("", longest.c_str(), 0, 0, 0);
    EXPECT_EQ(index, 0); // refusals took no entry
    EXPECT_EQ(std::string(gm_TexPage(index)->name), longest);
}

TEST_F(TexTest, LookupOfUnregisteredIndexGivesNone)
{
    ASSERT_EQ(gm_TexLoadNew("", "page.pcx", 0, 0, 0), 0);
    // Only index 0 is taken. The values 1 and MAX_TEXPAGES - 1 are in range but empty; the rest
    // lie outside the table.
    for (int index : {-1, 1, MAX_TEXPAGES - 1, MAX_TEXPAGES, 1000}) {
        EXPECT_EQ(gm_TexPage(index), nullptr) << index;
    }
    // Giving back an index out of range or twice changes nothing.
    gm_TexRelease(-1);
    gm_TexRelease(MAX_TEXPAGES);
    gm_TexRelease(0);
    gm_TexRelease(0);
    EXPECT_EQ(gm_TexPage(0), nullptr);
    // After the double release, index 0 can be taken again as usual.
    EXPECT_EQ(gm_TexLoadNew("", "page.pcx", 0, 0, 0), 0);
}

} // namespace
