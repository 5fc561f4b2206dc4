// The Win32 calls the framework and Cleaver make. On Windows these are the
// system's own; elsewhere lib/platform provides them with the same meaning.
#ifndef PLATFORM_H
#define PLATFORM_H

#include <cstdio>
#include <string>

#ifdef _WIN32
// The system's headers without the parts that define macros with common
// names (rad2, min, max, ...).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// MessageBoxA is the system's box where one can be shown. Where none can (no
// display: no visible window station, or the box cannot be created, as
// under wine without a display), caption and text go to standard error as
// off Windows, and the answer is OK, or Yes for a Yes/No/Cancel box.
// A program that shows boxes its own way (the modeller stand-in's library)
// exports platformShowMessageBox, as off Windows: when a module of the
// process exports it, every box is handed to it first, and shown as above
// only when it returns 0; otherwise its answer is the box's.
int platformMessageBoxA(HWND owner, const char *text, const char *caption, UINT style);
#define MessageBoxA platformMessageBoxA
extern "C" int platformShowMessageBox(const char *text, const char *caption, UINT style);

// DebugBreak raises a breakpoint while a debugger is attached
// (IsDebuggerPresent). Without one the process ends as an unhandled
// breakpoint would end it, with exit code 0x80000003, but without the
// system's crash handling, which could wait for an answer.
void platformDebugBreak(void);
#define DebugBreak platformDebugBreak

// ExitProcess, after flushing the standard streams: text already printed is kept.
[[noreturn]] void platformExitProcess(UINT code);
#define ExitProcess platformExitProcess

#else

#include <cstdint>

typedef int BOOL;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef void *HANDLE;
typedef void *HWND;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

// Message box styles and answers.
#define MB_OK 0x00000000u
#define MB_YESNOCANCEL 0x00000003u
#define MB_ICONWARNING 0x00000030u
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

// Shows caption and text on standard error. OK boxes return IDOK at once;
// Yes/No/Cancel boxes ask on the controlling terminal, or answer IDYES when
// the process has none.
int MessageBoxA(HWND owner, const char *text, const char *caption, UINT style);
// A program that shows message boxes its own way (the modeller stand-in's
// library) defines this. When any loaded module defines it, MessageBoxA hands
// every box to it first and prints only when it returns 0; otherwise its
// answer is the box's.
extern "C" int platformShowMessageBox(const char *text, const char *caption, UINT style);

// Text for an attached debugger: standard error, only while a tracer is attached.
void OutputDebugStringA(const char *text);
// Raises a breakpoint trap.
void DebugBreak(void);
// Ends the process at once with the code, without normal exit processing.
[[noreturn]] void ExitProcess(UINT code);

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
// Never reports the 95/98 family here.
BOOL GetVersionExA(OSVERSIONINFOA *info);

// Last error of a failed platform call (errno here).
DWORD GetLastError(void);
// The file calls below (CreateFileA, DeleteFileA, MoveFileA, FindFirstFileA
// and platformFopen) take a backslash as a directory separator, as Windows
// does, so paths built with backslashes name the files they name there.
// A drive letter has no meaning here.

// Whole-file reading, as frameLoadFileToBuffer uses it.
#define GENERIC_READ 0x80000000u
#define FILE_SHARE_READ 0x00000001u
#define OPEN_EXISTING 3
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
HANDLE CreateFileA(const char *name, DWORD access, DWORD share, void *security,
                   DWORD disposition, DWORD flags, HANDLE templ);
DWORD GetFileSize(HANDLE file, DWORD *high);
BOOL ReadFile(HANDLE file, void *buffer, DWORD toRead, DWORD *read, void *overlapped);
BOOL CloseHandle(HANDLE handle);

// Wildcard search. '*' and '?' match in the last path component without
// regard to ASCII letter case; '/' or '\' separate directories; directories
// match too; names come back sorted without regard to case.
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    char cFileName[MAX_PATH];
};
HANDLE FindFirstFileA(const char *pattern, WIN32_FIND_DATAA *found);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA *found);
BOOL FindClose(HANDLE search);

BOOL DeleteFileA(const char *name);
BOOL MoveFileA(const char *from, const char *to);
// Renames from to to; with MOVEFILE_REPLACE_EXISTING an existing file (not a
// directory) named to is replaced in one step, otherwise the call fails as
// MoveFileA does.
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
BOOL MoveFileExA(const char *from, const char *to, DWORD flags);
// Gives the existing file target a second name, link. Fails when link exists
// or the file system has no hard links.
BOOL CreateHardLinkA(const char *link, const char *target, void *security);
// Copies the bytes and permission bits of from into a new file to (an
// existing to is replaced unless failIfExists). A failed copy leaves no to.
BOOL CopyFileA(const char *from, const char *to, BOOL failIfExists);

#endif // _WIN32

// System message text of an error code (GetLastError), copied into buffer:
// at most size - 1 characters, zero-terminated, without a line end at the
// end. Returns the number of characters stored.
DWORD platformErrorText(DWORD code, char *buffer, DWORD size);

// Whether something (a file, a folder, a link to either) has that name, and
// whether it is a folder (or a link to one).
int platformFileExists(const char *path);
int platformIsFolder(const char *path);
// Whether two names lead to one file (the same file number on one volume).
int platformSameFile(const std::string &a, const std::string &b);

// The descriptor calls for pointing a standard stream elsewhere for a while:
// -1 (errno set) when they fail.
int platformFileno(FILE *stream);
int platformDup(int fd);
int platformDup2(int from, int to);
int platformClose(int fd);

// Memory for one large block straight from the system's pages, marked for
// the system's large pages where it has them (transparent huge pages on
// Linux), so that filling it costs a fault per 2 MB instead of per 4 KB:
// at least size bytes, or null when the system gives none (always on
// Windows, whose large pages need a privilege; the caller then takes
// ordinary memory). platformPagesRelease gives back what platformPagesTake
// gave, with the same size.
void *platformPagesTake(size_t size);
void platformPagesRelease(void *pages, size_t size);

// fopen for paths that use either separator: null, with errno set, when it fails.
FILE *platformFopen(const char *name, const char *mode);
// The path as this system names it: every separator turned into its own
// ('/' here, '\\' on Windows).
std::string platformNativePath(const char *name);

// Loadable modules and string tables.
#include "module.h"

#endif // PLATFORM_H
