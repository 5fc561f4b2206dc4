// The Win32 calls the framework makes, for POSIX systems; on Windows the
// system's own, with the few wrappers and helpers both sides share.
#include "platform.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32

#include <cerrno>
#include <cstring>
#include <psapi.h>

#undef MessageBoxA
#undef DebugBreak
#undef ExitProcess

// Whether this process can show a window: its window station is visible
// (it is not, for a service).
static bool displayVisible(void)
{
    USEROBJECTFLAGS flags;
    DWORD needed = 0;
    if (!GetUserObjectInformationA(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags,
                                   &needed))
        return true; // the box itself will tell
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// The platformShowMessageBox that a module of the process exports, or null.
static int (*messageBoxHook(void))(const char *, const char *, UINT)
{
    HMODULE modules[512];
    DWORD needed = 0;
    if (!EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed)) return NULL;
    DWORD count = needed / sizeof modules[0];
    if (count > sizeof modules / sizeof modules[0]) count = sizeof modules / sizeof modules[0];
    for (DWORD i = 0; i < count; i++) {
        FARPROC found = GetProcAddress(modules[i], "platformShowMessageBox");
        // Through void (*)(void), the type that converts to any other.
        if (found) return (int (*)(const char *, const char *, UINT))(void (*)(void))found;
    }
    return NULL;
}

int platformMessageBoxA(HWND owner, const char *text, const char *caption, UINT style)
{
    if (int (*hook)(const char *, const char *, UINT) = messageBoxHook()) {
        int answer = hook(text, caption, style);
        if (answer != 0) return answer;
    }
    if (displayVisible()) {
        int answer = MessageBoxA(owner, text, caption, style);
        if (answer > 0) return answer; // 0 (or less, under wine): no box was shown
    }
    fflush(stdout);
    fprintf(stderr, "%s\n%s\n", caption ? caption : "", text ? text : "");
    fflush(stderr);
    return (style & MB_TYPEMASK) == MB_YESNOCANCEL ? IDYES : IDOK;
}

void platformDebugBreak(void)
{
    if (IsDebuggerPresent()) {
        DebugBreak();
        return;
    }
    platformExitProcess(EXCEPTION_BREAKPOINT);
}

void platformExitProcess(UINT code)
{
    fflush(NULL);
    ExitProcess(code);
}

DWORD platformErrorText(DWORD code, char *buffer, DWORD size)
{
    if (!buffer || size == 0) return 0;
    char *message = NULL;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  NULL, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  (LPSTR)&message, 0, NULL);
    if (!message) length = 0;
    // The system's texts end with a line end of their own.
    while (length > 0 && (message[length - 1] == '\n' || message[length - 1] == '\r' ||
                          message[length - 1] == ' '))
        length--;
    if (length > size - 1) length = size - 1;
    if (length) memcpy(buffer, message, length);
    buffer[length] = 0;
    if (message) LocalFree(message);
    return length;
}

// The path as Windows names it: every '/' a backslash.
std::string platformNativePath(const char *name)
{
    std::string path(name);
    for (char &c : path)
        if (c == '/') c = '\\';
    return path;
}

#else

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <cstdint>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// Writes all of text to a descriptor, retrying short writes.
static void writeAll(int fd, const char *text, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += n;
        length -= (size_t)n;
    }
}

// Asks on the controlling terminal. Without one the answer is Yes, so that a
// batch run ends instead of waiting for an answer nobody can give.
static int askYesNoCancel(void)
{
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty < 0) return IDYES;
    int answer = IDYES;
    for (;;) {
        static const char prompt[] = "[Y]es / [N]o / [C]ancel ";
        writeAll(tty, prompt, sizeof prompt - 1);
        char line[64];
        ssize_t n = read(tty, line, sizeof line - 1);
        if (n <= 0) break; // end of input: Yes
        char c = line[0];
        if (c == 'y' || c == 'Y') { answer = IDYES; break; }
        if (c == 'n' || c == 'N') { answer = IDNO; break; }
        if (c == 'c' || c == 'C') { answer = IDCANCEL; break; }
    }
    close(tty);
    return answer;
}

// Defined only by a program or library that shows boxes its own way.
#pragma weak platformShowMessageBox

int MessageBoxA(HWND owner, const char *text, const char *caption, UINT style)
{
    (void)owner;
    if (platformShowMessageBox) {
        int answer = platformShowMessageBox(text, caption, style);
        if (answer != 0) return answer;
    }
    fflush(stdout);
    fprintf(stderr, "%s\n%s\n", caption ? caption : "", text ? text : "");
    fflush(stderr);
    if ((style & 0x0Fu) == MB_YESNOCANCEL) return askYesNoCancel();
    return IDOK;
}

// True while a tracer (debugger) is attached to this process.
static bool readTracerAttached(void)
{
    FILE *status = fopen("/proc/self/status", "r");
    if (!status) return false;
    char line[256];
    bool attached = false;
    while (fgets(line, sizeof line, status)) {
        if (strncmp(line, "TracerPid:", 10) == 0) {
            attached = strtol(line + 10, NULL, 10) != 0;
            break;
        }
    }
    fclose(status);
    return attached;
}

// Reading the status file costs far more than a print, so the answer is
// kept for a tenth of a second; a debugger that attaches is seen after that.
// A forked child asks again for itself.
static bool tracerAttached(void)
{
    static pid_t checkedBy = 0;
    static bool attached = false;
    static struct timespec checked;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long elapsed = (long long)(now.tv_sec - checked.tv_sec) * 1000000000LL +
                        (now.tv_nsec - checked.tv_nsec);
    pid_t self = getpid();
    if (checkedBy != self || elapsed < 0 || elapsed > 100000000LL) {
        attached = readTracerAttached();
        checked = now;
        checkedBy = self;
    }
    return attached;
}

void OutputDebugStringA(const char *text)
{
    if (!text || !tracerAttached()) return;
    writeAll(2, text, strlen(text));
}

void DebugBreak(void)
{
    raise(SIGTRAP);
}

void ExitProcess(UINT code)
{
    // Text already printed is kept; nothing else of the normal exit runs.
    fflush(NULL);
    _exit((int)code);
}

BOOL GetVersionExA(OSVERSIONINFOA *info)
{
    if (!info) return FALSE;
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 0;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

DWORD GetLastError(void)
{
    return (DWORD)errno;
}

DWORD platformErrorText(DWORD code, char *buffer, DWORD size)
{
    if (!buffer || size == 0) return 0;
    const char *text = strerror((int)code);
    size_t length = strlen(text);
    if (length > size - 1) length = size - 1;
    memcpy(buffer, text, length);
    buffer[length] = 0;
    return (DWORD)length;
}

// The path as this system names it: every backslash a directory separator.
std::string platformNativePath(const char *name)
{
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}


// A file handle is the descriptor number.
static int handleToFd(HANDLE handle)
{
    return (int)(intptr_t)handle;
}

HANDLE CreateFileA(const char *name, DWORD access, DWORD share, void *security,
                   DWORD disposition, DWORD flags, HANDLE templ)
{
    (void)share;
    (void)security;
    (void)flags;
    (void)templ;
    if (!name || access != GENERIC_READ || disposition != OPEN_EXISTING) {
        errno = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    int fd = open(platformNativePath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    return (HANDLE)(intptr_t)fd;
}

DWORD GetFileSize(HANDLE file, DWORD *high)
{
    struct stat st;
    if (fstat(handleToFd(file), &st) != 0) {
        if (high) *high = 0;
        return 0xFFFFFFFFu;
    }
    uint64_t size = (uint64_t)st.st_size;
    if (high) *high = (DWORD)(size >> 32);
    return (DWORD)size;
}

BOOL ReadFile(HANDLE file, void *buffer, DWORD toRead, DWORD *read, void *overlapped)
{
    (void)overlapped;
    int fd = handleToFd(file);
    DWORD total = 0;
    char *out = (char *)buffer;
    BOOL ok = TRUE;
    while (total < toRead) {
        ssize_t n = ::read(fd, out + total, toRead - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = FALSE;
            break;
        }
        if (n == 0) break; // end of file
        total += (DWORD)n;
    }
    if (read) *read = total;
    return ok;
}

BOOL CloseHandle(HANDLE handle)
{
    return close(handleToFd(handle)) == 0 ? TRUE : FALSE;
}

#endif // _WIN32

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>

int platformFileExists(const char *path)
{
    return path && GetFileAttributesA(platformNativePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int platformIsFolder(const char *path)
{
    DWORD attributes = path ? GetFileAttributesA(platformNativePath(path).c_str()) : INVALID_FILE_ATTRIBUTES;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The volume and file number of a file, when it can be opened for them.
static bool fileIdentity(const std::string &path, BY_HANDLE_FILE_INFORMATION &info)
{
    HANDLE file = CreateFileA(platformNativePath(path.c_str()).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return ok;
}

int platformSameFile(const std::string &a, const std::string &b)
{
    BY_HANDLE_FILE_INFORMATION x, y;
    if (!fileIdentity(a, x) || !fileIdentity(b, y)) return 0;
    return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

int platformFileno(FILE *stream) { return _fileno(stream); }
int platformDup(int fd) { return _dup(fd); }
int platformDup2(int from, int to) { return _dup2(from, to); }
int platformClose(int fd) { return _close(fd); }

void *platformPagesTake(size_t) { return NULL; }
void platformPagesRelease(void *, size_t) {}
#else
int platformFileExists(const char *path)
{
    struct stat st;
    return path && lstat(platformNativePath(path).c_str(), &st) == 0;
}

int platformIsFolder(const char *path)
{
    struct stat st;
    return path && stat(platformNativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int platformSameFile(const std::string &a, const std::string &b)
{
    struct stat x, y;
    if (stat(platformNativePath(a.c_str()).c_str(), &x) != 0 ||
        stat(platformNativePath(b.c_str()).c_str(), &y) != 0)
        return 0;
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

int platformFileno(FILE *stream) { return fileno(stream); }
int platformDup(int fd) { return dup(fd); }
int platformDup2(int from, int to) { return dup2(from, to); }
int platformClose(int fd) { return close(fd); }

#define LARGE_PAGE ((size_t)2 << 20)
#define SMALL_PAGE ((size_t)4096)

// The size rounded up to whole small pages; 0 when that does not fit.
static size_t smallPages(size_t size)
{
    if (size > SIZE_MAX - 2 * LARGE_PAGE) return 0;
    return (size + SMALL_PAGE - 1) & ~(SMALL_PAGE - 1);
}

void *platformPagesTake(size_t size)
{
    size_t length = smallPages(size);
    if (length == 0) return NULL;
    // One large page more than needed, so that a large page's boundary can
    // start the block; the ends beyond it go back at once.
    char *map = (char *)mmap(NULL, length + LARGE_PAGE, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return NULL;
    char *start = (char *)(((uintptr_t)map + LARGE_PAGE - 1) & ~(uintptr_t)(LARGE_PAGE - 1));
    if (start > map) munmap(map, (size_t)(start - map));
    char *end = start + length, *mapEnd = map + length + LARGE_PAGE;
    if (mapEnd > end) munmap(end, (size_t)(mapEnd - end));
    // Large pages for the whole ones only: a large page at the end would be
    // filled in full however little of it the block uses. Only a hint:
    // without such pages the block is ordinary memory.
    size_t whole = length & ~(LARGE_PAGE - 1);
    if (whole > 0) madvise(start, whole, MADV_HUGEPAGE);
    return start;
}

void platformPagesRelease(void *pages, size_t size)
{
    if (pages) munmap(pages, smallPages(size));
}
#endif

// Both systems: fopen of the path as this system names it.
FILE *platformFopen(const char *name, const char *mode)
{
    if (!name || !mode) {
        errno = EINVAL;
        return NULL;
    }
    return fopen(platformNativePath(name).c_str(), mode);
}
