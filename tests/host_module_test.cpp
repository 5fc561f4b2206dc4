// Loading a shared module as the host loads a plug-in, its string table
// through LoadStringA, and the message boxes of the modeller stand-in.
#include <cstring>
#include <dlfcn.h>
#include <string>

#include <gtest/gtest.h>

#include "hostscene.h"
#include "platform.h"

namespace {

// Each test gets its own load of STRINGMODULE, released again afterwards. If the load fails, the
// ASSERT in SetUp makes gtest skip the test body but still run TearDown.
struct Module : ::testing::Test {
    HMODULE module = nullptr;
    void SetUp() override
    {
        module = LoadLibraryA(STRINGMODULE);
        ASSERT_NE(module, nullptr) << platformLoadError();
    }
    void TearDown() override
    {
        // The handle is null here after a failed load, or when the test body has already freed the
        // module and cleared it.
        if (module) FreeLibrary(module);
    }
};

TEST_F(Module, ExportsAreFoundByName)
{
    typedef int (*Answer)(void);
    Answer answer = (Answer)GetProcAddress(module, "moduleAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(module, "noSuchExport"), nullptr);
    EXPECT_NE(std::string(platformLoadError()), "");
}

TEST_F(Module, ItsConstructorFindsItsOwnHandle)
{
    // This export is a variable, not a function, so the looked-up address is read as a pointer to
    // the handle stored there.
    HMODULE *atLoad = (HMODULE *)(void *)GetProcAddress(module, "moduleHandleAtLoad");
    ASSERT_NE(atLoad, nullptr);
    EXPECT_EQ(*atLoad, module);
    EXPECT_EQ(platformModuleOf((const void *)GetProcAddress(module, "moduleAnswer")), module);
}

TEST_F(Module, FreeLibraryUnloadsIt)
{
    ASSERT_TRUE(FreeLibrary(module));
    // Clearing the handle keeps TearDown from freeing the module a second time.
    module = nullptr;
    // platformModuleOf took no reference of its own, so the module is gone.
    EXPECT_EQ(dlopen(STRINGMODULE, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(Module, LoadStringCopiesAsWin32Does)
{
    struct Case {
        const char *what;
        UINT id;
        // The size counts the terminating zero while the returned length does not: the 19
        // characters need size 20, and size 4 leaves room for 3, "ZYM".
        int size;
        int length;
        const char *text;
    } cases[] = {
        {"whole text", 40237, 256, 19, "ZYM File Export DLL"},
        {"exactly fits", 40237, 20, 19, "ZYM File Export DLL"},
        {"truncated to size - 1", 40237, 4, 3, "ZYM"},
        {"room for the zero only", 40237, 1, 0, ""},
        {"the 1033 entry is preferred", 8, 256, 5, "Eight"},
        {"another language when 1033 is absent", 7, 256, 6, "Sieben"},
        {"empty text", 9, 256, 0, ""},
        {"absent id", 2, 256, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char buffer[256];
        // With no zero in the buffer beforehand, the empty results pass only if LoadStringA writes
        // the terminator itself, even for an absent id.
        memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(LoadStringA(module, c.id, buffer, c.size), c.length);
        EXPECT_STREQ(buffer, c.text);
    }
    char buffer[4] = "abc";
    EXPECT_EQ(LoadStringA(module, 1, buffer, 0), 0);
    EXPECT_STREQ(buffer, "abc"); // size 0: nothing written
    // A null module also returns 0, but with room in the buffer the old "abc" is replaced by an
    // empty string.
    EXPECT_EQ(LoadStringA(nullptr, 1, buffer, 4), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(HostModule, MissingModuleIsNotLoaded)
{
    EXPECT_EQ(LoadLibraryA("/nonexistent/Kestrel.dle"), nullptr);
    EXPECT_NE(std::string(platformLoadError()).find("/nonexistent/Kestrel.dle"), std::string::npos);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(HostModule, WindowCallsDoNothing)
{
    EXPECT_EQ(GetActiveWindow(), nullptr);
    InitCommonControls();
}

TEST(HostMessages, BoxesPrintCaptionAndTextOnOneLine)
{
    // The list of shown messages outlives a single test, so it is emptied first to make the count
    // of 2 below exact.
    hostClearShownMessages();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(GetActiveWindow(), "No data to export", "ZYMEXP", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "Material assigned but no texture verts in object ", "Box01", MB_OK), IDOK);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ZYMEXP: No data to export\nBox01: Material assigned but no texture verts in object \n");
    ASSERT_EQ(hostShownMessages().size(), 2u);
    // The recorded message has no line end; only the stderr output adds one.
    EXPECT_EQ(hostShownMessages()[0], "ZYMEXP: No data to export");
    hostClearShownMessages();
    EXPECT_TRUE(hostShownMessages().empty());
}

TEST(HostMessages, AssertionReportsAreCounted)
{
    // The count is compared with its earlier value, as other reports in the same process may have
    // raised it already.
    int before = hostAssertCount();
    ::testing::internal::CaptureStderr();
    assert1(1234, "max2zym");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "assert1: max2zym line 1234\n");
    EXPECT_EQ(hostAssertCount(), before + 1);
}

} // namespace
