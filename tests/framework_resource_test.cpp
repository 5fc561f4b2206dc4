// Resource manager: single loads, resource lists and their syntax errors,
// lookups, releases, file slots, block heaps and the shared load buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Block.h"
#include "Debug.h"
#include "FrameResource.h"
#include "Mem.h"
#include "testutil.h"

using testutil::ReportCapture;
using testutil::TempDir;

namespace {

// What the test types were given and asked to release.
struct Record {
    std::vector<std::string> contents;  // buffer loads: the file bytes
    std::vector<std::string> paths;     // file loads: the full path
    std::vector<std::string> released;  // the data released, as text
    std::vector<bool> zeroAfter;        // buffer loads: a zero after the bytes
    std::vector<const char *> buffers;  // buffer loads: where the bytes were
    std::vector<BlockHeap *> heaps;     // the current block heap during a load
    std::vector<BlockHeap *> bufferHeaps; // the block heap holding the buffer
    std::vector<void *> data;           // what each successful load produced
    int failed = 0;
    std::string nested;                 // TEX loads this name while loading "outer.txt"
    bool nestedKeptBuffer = false;
};
Record rec;

// Keeps what it is given: a tracked copy of the text.
char *keep(const char *text, size_t length)
{
    char *copy = (char *)MALLOC(length + 1);
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

BOOL texLoad(char *buffer, uint32_t size, void **data)
{
    rec.contents.push_back(std::string(buffer, size));
    rec.zeroAfter.push_back(buffer[size] == 0);
    rec.buffers.push_back(buffer);
    rec.heaps.push_back(memGetBlockHeap());
    rec.bufferHeaps.push_back(blkFindHeap(buffer));
    std::string before(buffer, size);
    if (!rec.nested.empty() && before == "outer") {
        EXPECT_TRUE(resLoadFile("TEX", rec.nested.c_str()));
        rec.nestedKeptBuffer = std::string(buffer, size) == before;
    }
    *data = keep(buffer, size);
    rec.data.push_back(*data);
    return TRUE;
}

BOOL filLoad(const char *path, void **data)
{
    rec.paths.push_back(path);
    rec.heaps.push_back(memGetBlockHeap());
    *data = keep(path, strlen(path));
    rec.data.push_back(*data);
    return TRUE;
}

BOOL badLoad(char *, uint32_t, void **)
{
    rec.failed++;
    return FALSE;
}

void release(void *data)
{
    char *text = (char *)data;
    rec.released.push_back(text);
    FREE(text);
}

// The message of a report, without its position lines and answer question.
std::string message(const std::string &report)
{
    std::string text = report.substr(report.find("\n\n") + 2);
    const std::string question = "\n\nTERMINATE PROGRAM ?";
    if (text.size() >= question.size() &&
        text.compare(text.size() - question.size(), question.size(), question) == 0)
        text.resize(text.size() - question.size());
    return text;
}

std::vector<std::string> messages(const std::vector<std::string> &reports)
{
    std::vector<std::string> out;
    for (const std::string &r : reports) out.push_back(message(r));
    return out;
}

std::string parseError(const std::string &what, int line, int token, const std::string &text)
{
    return "RES file parse error:\n" + what + " at line " + std::to_string(line) +
           "\nToken: " + std::to_string(token) + ", Text: '" + text + "'\n";
}

// The items of a type, newest first, as name and block.
std::vector<std::pair<std::string, int>> items(const char *type)
{
    std::vector<std::pair<std::string, int>> out;
    for (ResType *t = resFirstType(); t; t = t->next)
        if (strcmp(t->name, type) == 0)
            for (ResData *d = t->items; d; d = d->next) out.push_back({d->name, d->block});
    return out;
}

struct ResourceTest : ::testing::Test {
    ReportCapture reports;
    TempDir dir;
    std::string oldDir;
    std::string printsFile;
    int blocksAtStart = 0;

    void SetUp() override
    {
        rec = Record();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir = cwd;
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        blocksAtStart = memBlockCount();
        resInitialise();
        resSetBaseDirectory("");
        resSetAfterLoad(NULL);
        // A list of one empty directory line leaves no directory, no shared
        // buffer and block 0 behind from earlier tests.
        EXPECT_TRUE(loadList("directory \"\"\n"));
        registerTypes();
        reports.clear();
    }
    void TearDown() override
    {
        resReleaseAll();
        dbg_CloseOutputFile();
        EXPECT_EQ(resFirstType(), nullptr);
        EXPECT_EQ(memBlockCount(), blocksAtStart) << "tracked blocks left behind";
        EXPECT_EQ(memGetBlockHeap(), nullptr);
        EXPECT_EQ(chdir(oldDir.c_str()), 0);
    }

    void registerTypes()
    {
        EXPECT_TRUE(resRegisterBufferType("TEX", texLoad, release));
        EXPECT_TRUE(resRegisterFileType("FIL", filLoad, release));
        EXPECT_TRUE(resRegisterBufferType("BAD", badLoad, release));
    }
    BOOL loadList(const std::string &text, int block = 0, char *buffer = NULL,
                  unsigned size = 0, BlockHeap *heap = NULL)
    {
        testutil::writeFile(dir.file("list.rdx"), text);
        return resLoadList(dir.file("list.rdx").c_str(), block, buffer, size, heap);
    }
    void file(const std::string &name, const std::string &contents)
    {
        for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1))
            mkdir(dir.file(name.substr(0, at)).c_str(), 0700);
        testutil::writeFile(dir.file(name), contents);
    }
    // Debug prints from here on go to a file; prints() reads it.
    void capturePrints()
    {
        printsFile = dir.file("prints.txt");
        dbg_SetOutputFile(printsFile.c_str());
    }
    std::string prints()
    {
        dbg_CloseOutputFile();
        return testutil::readFile(printsFile);
    }
};

// The list example: data\ as base, a directory line and a file line; with
// the type registered as binary its files come from textures.BIN.
TEST_F(ResourceTest, BaseDirectoryAndBinarySibling)
{
    file("data/textures/Page1.pcx", "plain");
    file("data/textures.BIN/Page1.pcx", "binary");
    struct Case {
        const char *type;
        bool binary;
        std::string loaded; // contents (TEX) or path (FIL)
    } cases[] = {
        {"TEX", false, "plain"},
        {"TEX", true, "binary"},
        {"FIL", false, "data\\textures\\Page1.pcx"},
        {"FIL", true, "data\\textures.BIN\\Page1.pcx"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.binary ? " binary" : ""));
        resReleaseAll();
        resInitialise();
        registerTypes();
        rec = Record();
        if (c.binary) resRegisterBinaryType(c.type);
        resSetBaseDirectory("data\\");
        capturePrints();
        ASSERT_TRUE(loadList("directory \"textures\"\nfile " + std::string(c.type) +
                             " \"Page1.pcx\"\n"));
        EXPECT_EQ(prints(), "directory: textures\n");
        if (strcmp(c.type, "TEX") == 0) {
            ASSERT_EQ(rec.contents, std::vector<std::string>{c.loaded});
            EXPECT_TRUE(rec.zeroAfter[0]);
        } else {
            EXPECT_EQ(rec.paths, std::vector<std::string>{c.loaded});
        }
        EXPECT_EQ(items(c.type), (std::vector<std::pair<std::string, int>>{{"page1.pcx", 0}}));
        EXPECT_STREQ(resGetCurrentName(), "page1.pcx");
        EXPECT_TRUE(resIsLoaded(c.type, "Page1.PCX"));
        EXPECT_EQ(resGetData(c.type, "PAGE1.PCX"), rec.data[0]);
        EXPECT_TRUE(reports.errors.empty());
        EXPECT_TRUE(reports.asserts.empty());
    }
}

// A path with a drive letter or a leading backslash replaces the base
// directory; an empty path goes back to it; a relative one always extends
// the base directory, not the directory before it.
TEST_F(ResourceTest, AbsoluteAndEmptyDirectories)
{
    struct Case {
        std::string list;
        std::string path;
    } cases[] = {
        {"directory \"c:\\abs\"\nfile FIL \"x.dat\"", "c:\\abs\\x.dat"},
        {"directory \"\\abs\\sub\"\nfile FIL \"x.dat\"", "\\abs\\sub\\x.dat"},
        {"directory \"textures\"\ndirectory \"\"\nfile FIL \"x.dat\"", "data\\x.dat"},
        {"directory \"c:\\abs\"\ndirectory \"sub\"\nfile FIL \"x.dat\"", "data\\sub\\x.dat"},
        {"file FIL \"x.dat\"", "data\\x.dat"},
    };
    resSetBaseDirectory("data\\");
    for (const Case &c : cases) {
        rec.paths.clear();
        EXPECT_TRUE(loadList(c.list)) << c.list;
        EXPECT_EQ(rec.paths, std::vector<std::string>{c.path}) << c.list;
        resReleaseAllData();
    }

    // A leading backslash names a real folder on this platform too.
    file("abs/Page2.pcx", "absolute");
    std::string windowsDir = dir.path;
    std::replace(windowsDir.begin(), windowsDir.end(), '/', '\\');
    ASSERT_EQ(windowsDir[0], '\\');
    EXPECT_TRUE(loadList("directory \"" + windowsDir + "\\abs\"\nfile TEX \"Page2.pcx\"\n"));
    EXPECT_EQ(rec.contents, std::vector<std::string>{"absolute"});
    EXPECT_TRUE(reports.errors.empty());
}

// Every syntax error is one report naming the line, the look-ahead token
// and its text; the list fails and the lines before keep their effects.
TEST_F(ResourceTest, SyntaxErrors)
{
    struct Case {
        std::string list;
        int line;
        int token;
        std::string text;
        std::vector<std::string> loaded; // paths FIL was given first
    } cases[] = {
        {"file tex Page1", 1, 257, "Page1", {}},
        {"", 1, 0, "", {}},
        {"// only a comment\n/* and\n another */\n", 4, 0, "", {}},
        {"directory textures", 1, 257, "textures", {}},
        {"File FIL \"a\"", 1, 257, "File", {}},
        {"file \"a\" \"b\"", 1, 258, "a", {}},
        {"file FIL \"\" \"b\"", 1, 258, "b", {""}},
        {"directory directory", 1, 259, "directory", {}},
        {"file FIL file", 1, 260, "file", {}},
        {"file FIL", 1, 0, "", {}},
        {"directory \"a\"\n\n  3", 3, '3', "3", {}},
        {"file FIL \"a\"\nfile FIL \"b\" .\nfile FIL \"c\"", 2, '.', ".", {"a", "b"}},
        {"file FIL \"a\"\r\nfile FIL b\r\nfile FIL \"c\"\r\n", 2, 257, "b", {"a"}},
        {"file FIL \"a\" /* c */ ; file FIL \"b\"", 1, ';', ";", {"a"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        rec.paths.clear();
        reports.clear();
        EXPECT_FALSE(loadList(c.list));
        EXPECT_EQ(messages(reports.errors),
                  std::vector<std::string>{parseError("Syntax error", c.line, c.token, c.text)});
        EXPECT_EQ(rec.paths, c.loaded);
        resReleaseAllData();
    }
}

// Comments of both forms, the warning at the end of the input inside one, a
// line end inside a quoted text, and bytes 0x80 to 0xFF outside quotes.
TEST_F(ResourceTest, ScannerRules)
{
    struct Case {
        std::string list;
        bool ok;
        std::vector<std::string> reports;
        std::vector<std::string> paths;
        std::string out; // on standard output
    } cases[] = {
        {"/* one\n two */ file FIL \"a\" // file FIL \"b\"\nfile FIL \"c/*x*/\"", true, {},
         {"a", "c/*x*/"}, ""},
        {"file FIL \"a\"\n/* not closed\nfile FIL \"b\"\n", true,
         {"Warning: reched end of file in a comment"}, {"a"}, ""},
        {"/* not closed", false,
         {"Warning: reched end of file in a comment", parseError("Syntax error", 1, 0, "")},
         {}, ""},
        {"directory \"te\nxt\"\nfile FIL \"a\"\nfile FIL b", false,
         {parseError("Unexpected end of line in string", 1, 258, "te"),
          parseError("Syntax error", 4, 257, "b")},
         {"text\\a"}, ""},
        {"\x80\xff" "file FIL \"\xe9t\xe9\" \xa0\n", true, {}, {"\xe9t\xe9"}, "\x80\xff\xa0"},
        {"file FIL \"a\\b\" file FIL \"\"", true, {}, {"a\\b", ""}, ""},
        {"fileFIL \"a\"", false, {parseError("Syntax error", 1, 257, "fileFIL")}, {}, ""},
        {"file A_b-9 \"x\"", false, {"resLoadFile: Unknown type: A_b-9"}, {}, ""},
        // A zero byte ends the input, as at the end of a zero-terminated text.
        {std::string("file FIL \"a\"\0file FIL \"b\"", 25), true, {}, {"a"}, ""},
        {std::string("file FIL \0\"b\"", 13), false, {parseError("Syntax error", 1, 0, "")},
         {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        rec.paths.clear();
        reports.clear();
        ::testing::internal::CaptureStdout();
        BOOL ok = loadList(c.list);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.ok ? TRUE : FALSE);
        EXPECT_EQ(messages(reports.errors), c.reports);
        EXPECT_EQ(rec.paths, c.paths);
        EXPECT_EQ(out, c.out);
        resReleaseAllData();
    }
}

// A token of 255 characters or more is reported once and fails the list;
// the program goes on, earlier lines keep their effects and the next list
// is scanned afresh.
TEST_F(ResourceTest, TokenOverflowFailsTheList)
{
    TRACKED_MEMORY_ONLY();
    const std::string fits(254, 'x'), tooLong(255, 'x'), cut(254, 'x');
    struct Case {
        std::string list;
        bool ok;
        std::vector<std::string> reports;
    } cases[] = {
        {"directory \"" + fits + "\"", true, {}},
        {"file FIL \"a\"\ndirectory \"" + tooLong + "\"\nfile FIL \"b\"", false,
         {parseError("Token buffer overflow", 2, 258, cut)}},
        {"file FIL \"a\"\n" + tooLong + " file FIL \"b\"", false,
         {parseError("Token buffer overflow", 2, 257, cut)}},
        {"file FIL \"a\"\nfile " + std::string(1000, 'y') + " \"b\"", false,
         {parseError("Token buffer overflow", 2, 257, std::string(254, 'y'))}},
        {"file FIL \"a\"\ndirectory \"" + std::string(200, 'x') + "\n" + std::string(100, 'x') +
             "\"",
         false,
         {parseError("Unexpected end of line in string", 2, 258, std::string(200, 'x')),
          parseError("Token buffer overflow", 3, 258, cut)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list.substr(0, 40));
        rec.paths.clear();
        reports.clear();
        EXPECT_EQ(loadList(c.list), c.ok ? TRUE : FALSE);
        EXPECT_EQ(messages(reports.errors), c.reports);
        if (!c.ok) {
            EXPECT_EQ(rec.paths, std::vector<std::string>{"a"});
        }
        resReleaseAllData();
        EXPECT_EQ(memBlockCount(), blocksAtStart + 3) << "only the three types remain";

        // The next list starts at line 1, outside any text.
        reports.clear();
        rec.paths.clear();
        EXPECT_TRUE(loadList("file FIL \"next\""));
        EXPECT_EQ(rec.paths, std::vector<std::string>{"next"});
        EXPECT_FALSE(loadList("file FIL x"));
        EXPECT_EQ(messages(reports.errors),
                  std::vector<std::string>{parseError("Syntax error", 1, 257, "x")});
        resReleaseAllData();
    }
}

// The same name twice for one type, and the same type twice, are asserted;
// the program goes on with both.
TEST_F(ResourceTest, Duplicates)
{
    EXPECT_TRUE(loadList("file FIL \"A.dat\"\nfile FIL \"a.DAT\""));
    EXPECT_EQ(messages(reports.asserts),
              std::vector<std::string>{"resLoadFile: Duplicate file name: a.DAT for type FIL"});
    EXPECT_EQ(items("FIL"), (std::vector<std::pair<std::string, int>>{{"a.dat", 0}, {"a.dat", 0}}));
    EXPECT_EQ(resGetData("FIL", "A.DAT"), rec.data[1]) << "the newest is found";

    reports.clear();
    EXPECT_TRUE(resRegisterFileType("FIL", filLoad, release));
    EXPECT_EQ(messages(reports.asserts),
              std::vector<std::string>{"resAlloc: Duplicate function for type: FIL"});
    int filTypes = 0;
    for (ResType *t = resFirstType(); t; t = t->next) filTypes += strcmp(t->name, "FIL") == 0;
    EXPECT_EQ(filTypes, 2);
    EXPECT_FALSE(resIsLoaded("FIL", "a.dat")) << "the new type shadows the old one";
}

// Items never asked for are reported when released; releasing the data
// keeps the types, releasing all drops them too.
TEST_F(ResourceTest, NotUsedReportOnRelease)
{
    ASSERT_TRUE(loadList("file FIL \"Used.dat\"\nfile FIL \"spare.dat\"\nfile FIL \"twice\""));
    EXPECT_NE(resGetData("FIL", "USED.DAT"), nullptr);
    EXPECT_NE(resGetData("FIL", "twice"), nullptr);
    EXPECT_NE(resGetData("FIL", "Twice"), nullptr);
    EXPECT_EQ(resGetData("FIL", "other"), nullptr);
    EXPECT_EQ(resGetData("NONE", "twice"), nullptr);
    EXPECT_EQ(messages(reports.asserts),
              (std::vector<std::string>{"resGetData: Unknown ID: other",
                                        "resGetData: Unknown type: NONE"}));
    int used[3] = {0, 0, 0};
    int i = 0;
    for (ResData *d = resFirstType()->next->items; d && i < 3; d = d->next) used[i++] = d->used;
    EXPECT_EQ(used[0], 2);
    EXPECT_EQ(used[1], 0);
    EXPECT_EQ(used[2], 1);

    capturePrints();
    resReleaseAllData();
    EXPECT_EQ(prints(), "FIL resource: spare.dat not used\n");
    EXPECT_EQ(rec.released, (std::vector<std::string>{"twice", "spare.dat", "Used.dat"}));
    EXPECT_NE(resFirstType(), nullptr);
    EXPECT_FALSE(resIsLoaded("FIL", "used.dat"));

    EXPECT_TRUE(resLoadFile("FIL", "again"));
    capturePrints();
    resReleaseAll();
    EXPECT_EQ(prints(), "FIL resource: again not used\n");
    EXPECT_EQ(resFirstType(), nullptr);
    EXPECT_FALSE(resLoadFile("FIL", "again"));
    EXPECT_EQ(message(reports.errors.back()), "resLoadFile: Unknown type: FIL");
}

// Releasing one block takes its items out of every type and keeps the
// others in their order; single loads take the block number last given.
TEST_F(ResourceTest, ReleaseByBlock)
{
    file("t1.pcx", "t1");
    file("t2.pcx", "t2");
    ASSERT_TRUE(loadList("file FIL \"a\"\nfile TEX \"t1.pcx\"\nfile FIL \"b\"", 1));
    ASSERT_TRUE(loadList("file FIL \"c\"", 2));
    ASSERT_TRUE(resLoadFile("FIL", "d"));
    ASSERT_TRUE(loadList("file FIL \"e\"\nfile TEX \"t2.pcx\"", 1));
    EXPECT_EQ(items("FIL"), (std::vector<std::pair<std::string, int>>{
                                {"e", 1}, {"d", 2}, {"c", 2}, {"b", 1}, {"a", 1}}));

    resReleaseBlockData(3);
    EXPECT_TRUE(rec.released.empty());
    resReleaseBlockData(1);
    EXPECT_EQ(rec.released, (std::vector<std::string>{"e", "b", "a", "t2", "t1"}));
    EXPECT_EQ(items("FIL"), (std::vector<std::pair<std::string, int>>{{"d", 2}, {"c", 2}}));
    EXPECT_TRUE(items("TEX").empty());
    EXPECT_TRUE(reports.asserts.empty());

    resReleaseBlockData(2);
    EXPECT_TRUE(items("FIL").empty());
}

// A buffer load that fails gives its file slot back, with or without the
// shared buffer: after seven failures all six slots are free.
TEST_F(ResourceTest, SlotsAfterSevenFailedLoads)
{
    file("bad.txt", "bad");
    static char shared[64];
    for (int i = 0; i < 7; i++) EXPECT_FALSE(loadList("file BAD \"bad.txt\"", 0, shared, sizeof shared));
    for (int i = 0; i < 7; i++) EXPECT_FALSE(loadList("file BAD \"bad.txt\""));
    for (int i = 0; i < 7; i++) EXPECT_FALSE(resLoadFile("BAD", "bad.txt"));
    for (int i = 0; i < 7; i++) EXPECT_FALSE(resLoadFile("TEX", "missing.txt"));
    EXPECT_EQ(rec.failed, 21);
    EXPECT_EQ(resFreeFileSlots(), RES_FILE_SLOTS);
    EXPECT_EQ(reports.errors.size(), 14u) << "each missing file: Couldn't open, then Unable to retreive";
    EXPECT_EQ(message(reports.errors.back()), "resLoadFile: Unable to retreive resource - missing.txt");
    file("good.txt", "good");
    EXPECT_TRUE(resLoadFile("TEX", "good.txt"));
    EXPECT_EQ(rec.contents, std::vector<std::string>{"good"});
}

// With a block heap given, the load functions' allocations and the records
// land in it, while the list text and the file buffers are tracked memory
// outside it; the block heap current before is current again afterwards.
TEST_F(ResourceTest, ListIntoBlockHeap)
{
    TRACKED_MEMORY_ONLY();
    file("one.pcx", "1");
    file("three.pcx", "333");
    BlockHeap *heap = NULL, *outer = NULL;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(blkCreate(&heap, 4096, 0));
    ASSERT_TRUE(blkCreate(&outer, 4096, 0));
    ::testing::internal::GetCapturedStdout();

    memSetBlockHeap(outer);
    // A long comment makes the list text far larger than the heap's room.
    std::string list = "/*" + std::string(8000, 'c') +
                       "*/\nfile TEX \"one.pcx\"\nfile TEX \"three.pcx\"\nfile FIL \"p\"\n";
    BOOL ok = loadList(list, 7, NULL, 0, heap);
    EXPECT_EQ(memGetBlockHeap(), outer);
    memSetBlockHeap(NULL);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(reports.errors.empty());
    EXPECT_TRUE(reports.asserts.empty());

    EXPECT_EQ(rec.heaps, (std::vector<BlockHeap *>{heap, heap, heap}));
    EXPECT_EQ(rec.bufferHeaps, (std::vector<BlockHeap *>{NULL, NULL}));
    ASSERT_EQ(rec.data.size(), 3u);
    EXPECT_TRUE(blkPointerValid(heap, rec.data[0], 2));
    EXPECT_TRUE(blkPointerValid(heap, rec.data[1], 4));
    EXPECT_TRUE(blkPointerValid(heap, rec.data[2], 2));
    int record = ((int)sizeof(ResData) + 3) / 4 * 4;
    EXPECT_EQ(heap->total, 4 + 4 + 4 + 3 * record) << "copies of 2, 4 and 2 bytes, three records";
    EXPECT_EQ(outer->total, 0);
    EXPECT_EQ(memBlockCount(), blocksAtStart + 3) << "list text and file buffers released";
    EXPECT_EQ(items("TEX"), (std::vector<std::pair<std::string, int>>{{"three.pcx", 7}, {"one.pcx", 7}}));

    resReleaseBlockData(7);
    EXPECT_EQ(rec.released.size(), 3u);
    EXPECT_EQ(heap->records, nullptr) << "everything went back to the heap";
    ::testing::internal::CaptureStdout();
    blkDestroy(heap);
    blkDestroy(outer);
    ::testing::internal::GetCapturedStdout();
}

// A file that does not fit below the shared buffer's size is reported and
// then loaded into a buffer of its own; one that fits uses the shared
// buffer, which a load started inside a load never overwrites.
TEST_F(ResourceTest, FileTooBigForSharedBuffer)
{
    file("small.txt", "small");
    file("big.txt", std::string(100, 'b'));
    file("fits.txt", std::string(15, 'f'));
    static char shared[16];
    ASSERT_TRUE(loadList("file TEX \"small.txt\"\nfile TEX \"big.txt\"\nfile TEX \"fits.txt\"", 0,
                         shared, sizeof shared));
    EXPECT_EQ(messages(reports.errors), std::vector<std::string>{"file too big !!:big.txt size 100\n"});
    ASSERT_EQ(rec.contents.size(), 3u);
    EXPECT_EQ(rec.contents[0], "small");
    EXPECT_EQ(rec.contents[1], std::string(100, 'b'));
    EXPECT_EQ(rec.contents[2], std::string(15, 'f'));
    EXPECT_EQ(rec.buffers[0], shared);
    EXPECT_NE(rec.buffers[1], shared);
    EXPECT_EQ(rec.buffers[2], shared);
    EXPECT_EQ(rec.zeroAfter, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(resFreeFileSlots(), RES_FILE_SLOTS);

    // A load function that loads another resource while it holds the
    // shared buffer.
    file("outer.txt", "outer");
    file("inner.txt", "inner");
    rec = Record();
    rec.nested = "inner.txt";
    reports.clear();
    ASSERT_TRUE(loadList("file TEX \"outer.txt\"", 0, shared, sizeof shared));
    EXPECT_EQ(rec.contents, (std::vector<std::string>{"outer", "inner"}));
    EXPECT_TRUE(rec.nestedKeptBuffer);
    EXPECT_EQ(rec.buffers[0], shared);
    EXPECT_NE(rec.buffers[1], shared);
    EXPECT_TRUE(reports.errors.empty());
    EXPECT_EQ(resFreeFileSlots(), RES_FILE_SLOTS);
}

} // namespace
