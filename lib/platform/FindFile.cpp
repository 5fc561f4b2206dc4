// Wildcard search, delete and rename for systems without the Win32 calls.
#ifndef _WIN32

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform.h"

namespace {

struct FindState {
    std::string directory; // with its trailing separator, or empty
    std::vector<std::string> names;
    size_t next;
};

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
    return *pat == 0 || dotStarTail(pat);
}

bool lessNoCase(const std::string &a, const std::string &b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
        if (x != y) return (unsigned char)x < (unsigned char)y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b; // names differing only in case keep a fixed order
}

bool fill(FindState *state, WIN32_FIND_DATAA *found) {
    while (state->next < state->names.size()) {
        const std::string &name = state->names[state->next++];
        if (name.size() >= MAX_PATH) continue; // cannot be returned whole
        struct stat st;
        std::string full = state->directory + name;
        memset(found, 0, sizeof *found);
        if (stat(full.c_str(), &st) == 0) {
            found->dwFileAttributes =
                S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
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
    std::sort(state->names.begin(), state->names.end(), lessNoCase);
    if (!fill(state, found)) {
        delete state;
        return INVALID_HANDLE_VALUE;
    }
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
    if (lstat(target.c_str(), &st) == 0) {
        errno = EEXIST;
        return FALSE;
    }
    return rename(source.c_str(), target.c_str()) == 0 ? TRUE : FALSE;
}

#endif // _WIN32
