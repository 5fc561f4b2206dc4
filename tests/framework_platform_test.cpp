// The platform calls the framework makes, as provided off Windows; and the
// helpers both sides share, run in a program of the build under test.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "SafeWrite.h"
#include "platform.h"
#include "testutil.h"

namespace {

TEST(Platform, FileReading)
{
    testutil::TempDir dir;
    std::string name = dir.file("data.bin");
    std::string contents(5000, 'q');
    // The last byte differs from the rest, so a read that drops or shifts the end of the file
    // fails the comparison below.
    contents[4999] = 'e';
    testutil::writeFile(name, contents);

    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Starts at a nonzero value so that the zero below shows that GetFileSize stored the upper
    // half of the size, not that it left the variable alone.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(file, &high), 5000u);
    EXPECT_EQ(high, 0u);
    // The buffer is 1000 bytes longer than the file, so the request for 6000 runs into the end of
    // the file. The call must still succeed, and got tells how many bytes are valid.
    std::string buffer(6000, 0);
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(file, &buffer[0], 6000, &got, NULL)) << "a short read at the end is fine";
    EXPECT_EQ(got, 5000u);
    EXPECT_EQ(buffer.substr(0, 5000), contents);
    EXPECT_TRUE(CloseHandle(file));
}

TEST(Platform, OpenFailureSetsLastError)
{
    testutil::TempDir dir;
    HANDLE file = CreateFileA(dir.file("none").c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                              OPEN_EXISTING, 0, NULL);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    // Read straight after the failed open, before another call can replace the code. The code here
    // is an errno value, which is why it compares with ENOENT and its text with strerror.
    DWORD code = GetLastError();
    EXPECT_EQ(code, (DWORD)ENOENT);
    char text[256];
    DWORD length = platformErrorText(code, text, sizeof text);
    EXPECT_STREQ(text, strerror(ENOENT));
    EXPECT_EQ(length, strlen(strerror(ENOENT)));
    // Cut to size - 1 characters.
    EXPECT_EQ(platformErrorText(code, text, 4), 3u);
    // A size of 4 leaves room for three characters and the terminator: "No such file or directory"
    // would become "No ".
    EXPECT_EQ(std::string(text), std::string(strerror(ENOENT)).substr(0, 3));
}

// Names a search returns, in order.
std::vector<std::string> Search(const std::string &pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileA has already filled found with the first match, so the name is stored before
    // FindNextFileA overwrites it. A search that matches nothing returned above with an empty list
    // and has no handle to close.
    do {
        names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

TEST(Platform, WildcardsMatchAsOnWindows)
{
    testutil::TempDir dir;
    for (const char *name : {"cube", "cube.zym", "Cube.ZYM.bak", "wall.pcx", "a.b.c"})
        testutil::writeFile(dir.file(name), "x");
    using Names = std::vector<std::string>;
    // The order of names counts, as whole vectors are compared. It ignores case: cube.zym comes
    // before Cube.ZYM.bak, where plain byte order would put the capital first. "*.*" and "cube.*"
    // also match cube, which has no dot, while "*.b" must reach the end of the name and so does
    // not match a.b.c. The entries . and .. are not expected for "*".
    struct Case {
        const char *pattern;
        Names names;
    } cases[] = {
        {"*", {"a.b.c", "cube", "cube.zym", "Cube.ZYM.bak", "wall.pcx"}},
        {"*.*", {"a.b.c", "cube", "cube.zym", "Cube.ZYM.bak", "wall.pcx"}},
        {"cube.*", {"cube", "cube.zym", "Cube.ZYM.bak"}},
        {"cube*", {"cube", "cube.zym", "Cube.ZYM.bak"}},
        {"*.zym", {"cube.zym"}},
        {"*.ZYM*", {"cube.zym", "Cube.ZYM.bak"}},
        {"????", {"cube"}},
        {"*.b", {}},
        {"cube.", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        // The results are bare file names, without the directory that was part of the pattern.
        EXPECT_EQ(Search(dir.path + "/" + c.pattern), c.names);
        // A backslash separates directories too.
        EXPECT_EQ(Search(dir.path + "\\" + c.pattern), c.names);
    }
}

TEST(Platform, DeleteRemovesFilesNotDirectories)
{
    testutil::TempDir dir;
    std::string file = dir.file("f.bak"), folder = dir.file("d.bak");
    testutil::writeFile(file, "x");
    // The folder is left empty on purpose: the C library's remove() would delete an empty
    // directory, so only a call that really refuses directories passes.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    EXPECT_TRUE(DeleteFileA(file.c_str()));
    EXPECT_FALSE(testutil::fileExists(file));
    EXPECT_FALSE(DeleteFileA(folder.c_str()));
    struct stat st;
    EXPECT_EQ(stat(folder.c_str(), &st), 0) << "the empty directory must stay";
    EXPECT_FALSE(DeleteFileA(file.c_str())) << "already gone";
}

// Paths built with backslashes, as Windows names them, reach the files in
// the folders they name; forward slashes go on working.
TEST(Platform, BackslashSeparatesDirectories)
{
    testutil::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("data").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("data/tex").c_str(), 0700), 0);
    testutil::writeFile(dir.file("data/tex/page.pcx"), "pcx!");
    std::string windowsPath = dir.path + "\\data\\tex\\page.pcx";
    std::string mixedPath = dir.path + "/data\\tex/page.pcx";

    for (const std::string &path : {windowsPath, mixedPath}) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, NULL);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
        EXPECT_EQ(GetFileSize(file, NULL), 4u);
        EXPECT_TRUE(CloseHandle(file));

        FILE *stream = platformFopen(path.c_str(), "rb");
        ASSERT_NE(stream, nullptr) << path;
        // Zero filled and longer than the file, so the four bytes read are followed by a
        // terminator and can be compared as a string.
        char text[8] = {0};
        EXPECT_EQ(fread(text, 1, sizeof text, stream), 4u);
        EXPECT_STREQ(text, "pcx!");
        fclose(stream);
    }

    // Writing, renaming and deleting take the same paths.
    FILE *out = platformFopen((dir.path + "\\data\\new.txt").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fputs("new", out);
    fclose(out);
    // Read back through forward slashes: this shows that the file landed inside data, and not
    // beside it under a name that contains backslashes.
    EXPECT_EQ(testutil::readFile(dir.file("data/new.txt")), "new");
    EXPECT_TRUE(MoveFileA((dir.path + "\\data\\new.txt").c_str(),
                          (dir.path + "\\data\\tex\\moved.txt").c_str()));
    EXPECT_TRUE(testutil::fileExists(dir.file("data/tex/moved.txt")));
    // The source page.pcx still exists, so the existing target is what makes this move fail.
    EXPECT_FALSE(MoveFileA(windowsPath.c_str(), (dir.path + "\\data\\tex\\moved.txt").c_str()))
        << "an existing target is not replaced";
    EXPECT_TRUE(DeleteFileA((dir.path + "\\data\\tex\\moved.txt").c_str()));
    EXPECT_FALSE(testutil::fileExists(dir.file("data/tex/moved.txt")));

    // A missing folder on the way fails the open.
    EXPECT_EQ(platformFopen((dir.path + "\\none\\page.pcx").c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(Platform, ReplacementCallsKeepTheOldFileUntilTheyCanFinish)
{
    testutil::TempDir dir;
    std::string old = dir.file("m.zym"), fresh = dir.file("m.zym.tmp"), sub = dir.file("sub");
    testutil::writeFile(old, "old");
    testutil::writeFile(fresh, "new");
    // The directory serves twice: as a copy source that cannot be read as a file, and as a target
    // that a replacing move must refuse.
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);

    // A second name shares the bytes; a copy refuses an existing file and
    // leaves nothing when its source cannot be read.
    EXPECT_TRUE(CreateHardLinkA(dir.file("link").c_str(), old.c_str(), NULL));
    EXPECT_EQ(testutil::readFile(dir.file("link")), "old");
    EXPECT_FALSE(CreateHardLinkA(dir.file("link").c_str(), old.c_str(), NULL));
    // With the common umask of 022 a new file would get 0644, so finding 0640 on the copy shows
    // that the permission bits came from the source.
    ASSERT_EQ(chmod(old.c_str(), 0640), 0);
    EXPECT_TRUE(CopyFileA(old.c_str(), dir.file("copy").c_str(), TRUE));
    struct stat st;
    ASSERT_EQ(stat(dir.file("copy").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(CopyFileA(old.c_str(), dir.file("copy").c_str(), TRUE));
    // The last argument is FALSE here, so an existing target is no reason to refuse and the
    // failure comes from the source being a directory.
    EXPECT_FALSE(CopyFileA(sub.c_str(), dir.file("dircopy").c_str(), FALSE));
    EXPECT_FALSE(testutil::fileExists(dir.file("dircopy")));

    // Replacing: never a directory's place, an existing file's in one step.
    EXPECT_FALSE(MoveFileExA(fresh.c_str(), sub.c_str(), MOVEFILE_REPLACE_EXISTING));
    // Without the replace flag an existing target stops the move. Both refused moves must leave
    // fresh in place, since the next one needs it as its source.
    EXPECT_FALSE(MoveFileExA(fresh.c_str(), old.c_str(), 0));
    EXPECT_EQ(testutil::readFile(old), "old");
    EXPECT_TRUE(MoveFileExA(fresh.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(testutil::readFile(old), "new");
    EXPECT_FALSE(testutil::fileExists(fresh));
}

TEST(Platform, WriteTargetFollowsLinks)
{
    testutil::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("a").c_str(), 0755), 0);
    testutil::writeFile(dir.file("a/real.zym"), "x");
    // A relative link is read from its own folder: a/hop -> real.zym.
    ASSERT_EQ(symlink("real.zym", dir.file("a/hop").c_str()), 0);
    // Two links in a row: top leads to a/hop, whose text real.zym is read from inside a and gives
    // a/real.zym. Read from the top folder, it would name a file that does not exist.
    ASSERT_EQ(symlink("a/hop", dir.file("top").c_str()), 0);
    // These two links point at each other, so following them never reaches a file.
    ASSERT_EQ(symlink("loop2", dir.file("loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", dir.file("loop2").c_str()), 0);
    ASSERT_EQ(symlink("missing.zym", dir.file("dangling").c_str()), 0);
    // An empty target means that no file to write could be found, as with the loop. A dangling
    // link gives the name it points to, so that a write creates missing.zym and the link stays.
    struct Case {
        std::string path, target;
    } cases[] = {
        {dir.file("top"), dir.file("a/real.zym")},
        {dir.file("a/real.zym"), dir.file("a/real.zym")},
        {dir.file("new.zym"), dir.file("new.zym")},
        {dir.file("dangling"), dir.file("missing.zym")},
        {dir.file("loop1"), ""},
    };
    for (const Case &c : cases) EXPECT_EQ(platformWriteTarget(c.path), c.target) << c.path;

    // The temporary takes the next free name and, before it replaces the
    // file, the file's permission bits.
    std::string target = dir.file("a/real.zym");
    // Occupies the first temporary name, which forces the choice of .tmp1. The last check of this
    // test makes sure that this file was neither overwritten nor removed.
    testutil::writeFile(target + ".tmp", "someone else's");
    ASSERT_EQ(chmod(target.c_str(), 0604), 0);
    std::string temp;
    FILE *f = platformCreateTemporary(target, temp, "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(temp, target + ".tmp1");
    fputs("y", f);
    // Closing writes out the buffered text, so the temporary is complete before it takes the
    // target's place.
    fclose(f);
    // Has to come before the replacement: the temporary becomes the target, bringing its own mode
    // with it, and its old name is then gone.
    EXPECT_EQ(platformMatchFileMode(target, temp), 1);
    EXPECT_EQ(platformReplaceFile(temp, target), 1);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    // Reading through top passes both links, so this also shows that they still lead to the
    // replaced file.
    EXPECT_EQ(testutil::readFile(dir.file("top")), "y");
    EXPECT_EQ(testutil::readFile(target + ".tmp"), "someone else's");
}

TEST(Platform, VersionIsNeverTheOldFamily)
{
    OSVERSIONINFOA info;
    // GetVersionExA requires the caller to fill in the structure's size before the call.
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_NE(info.dwPlatformId, (DWORD)VER_PLATFORM_WIN32_WINDOWS);
}

TEST(Platform, OkBoxReturnsAtOnce)
{
    ::testing::internal::CaptureStderr();
    // The call must come back without waiting for an answer. With a single OK button the result
    // can only be IDOK, and the message goes to stderr, caption first.
    int answer = MessageBoxA(NULL, "text\nsecond line", "Caption", MB_OK | MB_ICONWARNING);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(err, "Caption\ntext\nsecond line\n");
}

// The helpers in a process of the build under test: this build's, or the
// Windows build's under wine (testutil::programCommand).
std::string platprog(const std::string &args)
{
    return testutil::programCommand(testutil::programPath("CLEAVER_TESTPROGS", TESTPROGS_DIR) +
                                    "/platprog") +
           " " + args;
}

TEST(PlatformProgram, NativePathUsesTheSystemsSeparator)
{
    // The quotes keep a shell from taking the backslash as an escape. The path mixes both
    // separators, so on either system one of them has to be converted.
    testutil::RunResult r = testutil::run(platprog("path 'dir\\sub/name.zym'"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, testutil::asWritten(testutil::windowsTarget() ? "dir\\sub\\name.zym\n"
                                                                   : "dir/sub/name.zym\n"));
}

// The system's own wording, as one line without a line end of its own (the
// Windows texts end with one).
TEST(PlatformProgram, SystemReasonIsOneLine)
{
    testutil::RunResult r = testutil::run(platprog("error"));
    EXPECT_EQ(r.status, 0);
    // The program prints the text between square brackets. The pattern allows no CR or LF inside
    // them and no blank before the closing one, so a line end left on the text, or turned into a
    // space, fails, as does an empty text.
    EXPECT_TRUE(std::regex_match(r.out, std::regex(testutil::asWritten("\\[[^\r\n]*[^\r\n ]\\]\n"))))
        << r.out;
}

// Both whole-file loads take either separator and give the bytes unchanged,
// CR LF included.
TEST(PlatformProgram, FileLoadsTakeEitherSeparator)
{
    testutil::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    testutil::writeFile(dir.file("sub/f.txt"), "ab\r\ncd");
    for (const char *name : {"'sub\\f.txt'", "sub/f.txt"}) {
        // The names are relative to the directory passed as the second argument.
        testutil::RunResult r = testutil::run(platprog(std::string("load ") + name), dir.path);
        EXPECT_EQ(r.status, 0) << name << r.err;
        // The count of 6 is a, b, CR, LF, c and d; a load that turned CR LF into LF would give 5.
        // One line is expected from each of the two loads.
        EXPECT_EQ(r.out, testutil::asWritten("6 [ab\r\ncd]\n6 [ab\r\ncd]\n")) << name;
    }
}

} // namespace
