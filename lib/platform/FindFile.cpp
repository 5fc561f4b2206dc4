// Wildcard search, delete, rename, link and copy for systems without the Win32 calls.
#ifndef _WIN32

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform.h"

namespace {

// The state behind a search handle: FindFirstFileA allocates it, FindNextFileA advances it and
// FindClose deletes it. The names are gathered once, so files created later do not join a running
// search.
struct FindState {
    std::string directory; // with its trailing separator, or empty
    std::vector<std::string> names;
    // Index of the first name not yet looked at; fill moves it past names it skips as well as
    // those it returns.
    size_t next;
};

// Folds A to Z only and leaves other bytes alone, so matching and sorting do not depend on the
// locale.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// Whether the rest of a pattern is a full stop followed by stars alone: as
// on Windows, that also matches the end of a name, so "*.*" matches a name
// without a dot and "cube.*" matches "cube".
bool dotStarTail(const char *pat) {
    if (pat[0] != '.' || pat[1] != '*') return false;
    for (pat++; *pat == '*'; pat++) {
    }
    return *pat == 0;
}

// '*' matches any run of characters, '?' any one; letters match either case.
bool wildMatch(const char *pat, const char *name) {
    // Only the latest star is remembered. On a mismatch it takes in one more character and
    // matching resumes after it: for "a*b" against "aXbb" the star grows from nothing to "X" and
    // then "Xb", and the last b matches.
    const char *starPat = nullptr, *starName = nullptr;
    while (*name) {
        if (*pat == '*') {
            starPat = ++pat;
            starName = name;
        } else if (*pat == '?' || (*pat && lowerAscii(*pat) == lowerAscii(*name))) {
            ++pat;
            ++name;
        } else if (starPat) {
            pat = starPat;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pat == '*') ++pat;
    // The name is used up here, so what is left of the pattern must be able to match nothing.
    return *pat == 0 || dotStarTail(pat);
}

bool lessNoCase(const std::string &a, const std::string &b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
        // Compared as unsigned, so bytes above 127 sort after ASCII even where char is signed.
        if (x != y) return (unsigned char)x < (unsigned char)y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b; // names differing only in case keep a fixed order
}

// Shared by the first and next calls: returns the next name that fits, or false with errno ENOENT
// once the list runs out.
bool fill(FindState *state, WIN32_FIND_DATAA *found) {
    while (state->next < state->names.size()) {
        const std::string &name = state->names[state->next++];
        if (name.size() >= MAX_PATH) continue; // cannot be returned whole
        struct stat st;
        std::string full = state->directory + name;
        memset(found, 0, sizeof *found);
        // Attributes are read when a name is returned, not when it was listed. A name that can no
        // longer be examined, such as a dangling link, is still returned, as a normal file of size
        // 0.
        if (stat(full.c_str(), &st) == 0) {
            found->dwFileAttributes =
                S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
            // The size is split into two 32-bit halves: 5368709120 bytes gives high 1 and low
            // 1073741824.
            found->nFileSizeLow = (DWORD)((unsigned long long)st.st_size & 0xFFFFFFFFu);
            found->nFileSizeHigh = (DWORD)((unsigned long long)st.st_size >> 32);
        } else {
            found->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
        }
        memcpy(found->cFileName, name.c_str(), name.size() + 1);
        return true;
    }
    errno = ENOENT;
    return false;
}

} // namespace

HANDLE FindFirstFileA(const char *pattern, WIN32_FIND_DATAA *found) {
    if (!pattern || !found) {
        errno = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    const char *slash = nullptr;
    // The last separator of either kind ends the directory part, so data\tex\*.pcx splits into
    // data/tex/ and *.pcx. Wildcards count only in the last part; the directory is taken
    // literally.
    for (const char *p = pattern; *p; ++p)
        if (*p == '/' || *p == '\\') slash = p;
    std::string directory = slash ? std::string(pattern, slash + 1) : std::string();
    std::replace(directory.begin(), directory.end(), '\\', '/');
    const char *namePattern = slash ? slash + 1 : pattern;
    if (!*namePattern) {
        errno = ENOENT;
        return INVALID_HANDLE_VALUE;
    }

    DIR *dir = opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return INVALID_HANDLE_VALUE;
    FindState *state = new FindState;
    state->directory = directory;
    state->next = 0;
    while (struct dirent *entry = readdir(dir)) {
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
        if (wildMatch(namePattern, entry->d_name)) state->names.push_back(entry->d_name);
    }
    closedir(dir);
    // readdir gives no particular order, so sorting makes results repeatable.
    std::sort(state->names.begin(), state->names.end(), lessNoCase);
    // No match is a failure, not an empty search; the state is freed here because the caller gets
    // no handle to close.
    if (!fill(state, found)) {
        delete state;
        return INVALID_HANDLE_VALUE;
    }
    // The caller now owns the state and gives it back through FindClose.
    return state;
}

BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA *found) {
    if (!search || search == INVALID_HANDLE_VALUE || !found) return FALSE;
    return fill(static_cast<FindState *>(search), found) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE search) {
    if (!search || search == INVALID_HANDLE_VALUE) return FALSE;
    delete static_cast<FindState *>(search);
    return TRUE;
}

// Files only: like the Win32 call, fails on a directory, even an empty one.
BOOL DeleteFileA(const char *name) {
    if (!name) {
        errno = EINVAL;
        return FALSE;
    }
    return unlink(platformNativePath(name).c_str()) == 0 ? TRUE : FALSE;
}

// Like the Win32 call, refuses to replace an existing file.
BOOL MoveFileA(const char *from, const char *to) {
    if (!from || !to) {
        errno = EINVAL;
        return FALSE;
    }
    std::string source = platformNativePath(from), target = platformNativePath(to);
    struct stat st;
    // lstat does not follow links, so a dangling link at the target also counts as existing.
    if (lstat(target.c_str(), &st) == 0) {
        errno = EEXIST;
        return FALSE;
    }
    return rename(source.c_str(), target.c_str()) == 0 ? TRUE : FALSE;
}

BOOL MoveFileExA(const char *from, const char *to, DWORD flags) {
    // Without the replace flag this is a plain move, which refuses an existing target.
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return MoveFileA(from, to);
    if (!from || !to) {
        errno = EINVAL;
        return FALSE;
    }
    std::string source = platformNativePath(from), target = platformNativePath(to);
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR; // rename would take an empty directory's place
        return FALSE;
    }
    return rename(source.c_str(), target.c_str()) == 0 ? TRUE : FALSE;
}

BOOL CreateHardLinkA(const char *link, const char *target, void *security) {
    (void)security;
    if (!link || !target) {
        errno = EINVAL;
        return FALSE;
    }
    // The argument order turns round here: POSIX link takes the existing file first and the new
    // name second.
    return ::link(platformNativePath(target).c_str(), platformNativePath(link).c_str()) == 0 ? TRUE
                                                                                           : FALSE;
}

BOOL CopyFileA(const char *from, const char *to, BOOL failIfExists) {
    if (!from || !to) {
        errno = EINVAL;
        return FALSE;
    }
    std::string source = platformNativePath(from), target = platformNativePath(to);
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FALSE;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (errno == 0 || S_ISDIR(st.st_mode)) errno = EISDIR;
        close(in);
        return FALSE;
    }
    // O_EXCL makes the open itself fail when the target exists, leaving no gap between a check and
    // the creation.
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0),
                   st.st_mode & 07777);
    if (out < 0) {
        // close may change errno, so the reason for the failed open is kept across it.
        int error = errno;
        close(in);
        errno = error;
        return FALSE;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        // A signal that arrives before any data is read is no error; the read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write may take fewer bytes than asked, so the loop continues from where it stopped until
        // the whole chunk is out.
        for (ssize_t done = 0; done < n && ok;) {
            ssize_t w = write(out, buffer + done, (size_t)(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            else done += w;
        }
        if (!ok) break;
    }
    int error = errno;
    // The mode given to open is reduced by the umask and ignored for an existing target, so the
    // source's permissions are set again here. An earlier error is kept over a later one.
    if (fchmod(out, st.st_mode & 07777) != 0 && ok) ok = false, error = errno;
    // Some file systems report a failed write only at close, so its result decides success too.
    if (close(out) != 0 && ok) ok = false, error = errno;
    close(in);
    if (!ok) {
        // A failed copy leaves no partial target behind.
        unlink(target.c_str());
        errno = error;
        return FALSE;
    }
    return TRUE;
}

#endif // _WIN32
