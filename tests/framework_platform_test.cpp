// The platform calls the framework makes, as provided off Windows.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform.h"
#include "testutil.h"

namespace {

TEST(Platform, FileReading)
{
    testutil::TempDir dir;
    std::string name = dir.file("data.bin");
    std::string contents(5000, 'q');
    contents[4999] = 'e';
    testutil::writeFile(name, contents);

    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(file, &high), 5000u);
    EXPECT_EQ(high, 0u);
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
    DWORD code = GetLastError();
    EXPECT_EQ(code, (DWORD)ENOENT);
    char text[256];
    DWORD length = platformErrorText(code, text, sizeof text);
    EXPECT_STREQ(text, strerror(ENOENT));
    EXPECT_EQ(length, strlen(strerror(ENOENT)));
    // Cut to size - 1 characters.
    EXPECT_EQ(platformErrorText(code, text, 4), 3u);
    EXPECT_EQ(std::string(text), std::string(strerror(ENOENT)).substr(0, 3));
}

TEST(Platform, VersionIsNeverTheOldFamily)
{
    OSVERSIONINFOA info;
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_NE(info.dwPlatformId, (DWORD)VER_PLATFORM_WIN32_WINDOWS);
}

TEST(Platform, OkBoxReturnsAtOnce)
{
    ::testing::internal::CaptureStderr();
    int answer = MessageBoxA(NULL, "text\nsecond line", "Caption", MB_OK | MB_ICONWARNING);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(err, "Caption\ntext\nsecond line\n");
}

} // namespace
