// Replacing a file through a temporary beside it.
#include "SafeWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Interrupt.h"
#include "platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Replaces a file by way of a temporary in the same folder that is renamed over it. The order is
// to resolve symbolic links to the real target, create the temporary beside that, write it, then
// commit or discard it. The temporary's path and its signal slot tie these steps together, and
// both endings give up the slot. No step here flushes or closes the stream, so that is the
// caller's part before committing.
std::string platformWriteTarget(const std::string &path)
{
#ifdef _WIN32
    return path;
#else
    std::string current = platformNativePath(path.c_str());
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        // A name that does not exist ends the chain too, so a dangling link yields the file it
        // points to, ready to be created.
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char buffer[PATH_MAX];
        ssize_t n = readlink(current.c_str(), buffer, sizeof buffer);
        if (n < 0) return std::string();
        // readlink cuts a long target short without an error, so a full buffer may hold only part
        // of it.
        if ((size_t)n >= sizeof buffer) {
            errno = ENAMETOOLONG;
            return std::string();
        }
        std::string link(buffer, (size_t)n);
        // From "a/b/link", a link to "../c" becomes "a/b/../c"; the dots are left for the system
        // to resolve.
        if (link[0] != '/') {
            size_t slash = current.find_last_of('/');
            if (slash != std::string::npos) link = current.substr(0, slash + 1) + link;
        }
        current = link;
    }
    errno = ELOOP;
    return std::string();
#endif
}

FILE *platformCreateTemporary(const std::string &target, std::string &temp, const char *mode)
{
    bool binary = mode && mode[0] && mode[1] == 'b';
    std::string base = platformNativePath(target.c_str());
    for (int n = 0; n < 100; n++) {
        temp = base + ".tmp" + (n ? std::to_string(n) : std::string());
#ifdef _WIN32
        // The system's runtime does not know fopen's "x": a new file only,
        // through the descriptor calls.
        int fd = _open(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | (binary ? _O_BINARY : _O_TEXT),
                       _S_IREAD | _S_IWRITE);
        FILE *f = fd >= 0 ? _fdopen(fd, binary ? "wb" : "w") : nullptr;
        if (fd >= 0 && !f) {
            // Closing and unlinking may change errno, and the caller needs the reason of the
            // failed fdopen.
            int error = errno;
            _close(fd);
            _unlink(temp.c_str());
            errno = error;
            break;
        }
#else
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        FILE *f = fd >= 0 ? fdopen(fd, binary ? "wb" : "w") : nullptr;
        if (fd >= 0 && !f) {
            int error = errno;
            close(fd);
            unlink(temp.c_str());
            errno = error;
            break;
        }
#endif
        if (f) return f;
        // Only a taken name is worth another try; a missing folder or denied access would fail for
        // each suffix.
        if (errno != EEXIST) break;
    }
    temp.clear();
    return nullptr;
}

FILE *platformCreateTemporaryRemovedOnSignal(const std::string &target, std::string &temp, const char *mode,
                                             int *slot)
{
#ifndef _WIN32
    sigset_t held, old;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    int masked = sigprocmask(SIG_BLOCK, &held, &old) == 0;
#endif
    FILE *file = platformCreateTemporary(target, temp, mode);
    int error = errno;
    *slot = file ? interruptRemoveOnSignal(temp.c_str()) : -1;
#ifndef _WIN32
    // A signal held back arrives here, once the slot is registered. Restoring the old mask keeps
    // blocked whatever the caller had blocked.
    if (masked) sigprocmask(SIG_SETMASK, &old, NULL);
#endif
    errno = error;
    return file;
}

int platformMatchFileMode(const std::string &target, const std::string &temp)
{
#ifdef _WIN32
    (void)target;
    (void)temp;
    return 1;
#else
    struct stat st;
    if (stat(target.c_str(), &st) != 0) return 1;
    // Owner and group first: changing them may clear set-id bits.
    if (chown(temp.c_str(), st.st_uid, st.st_gid) != 0) {
        // Not the owner's to give: keep at least the group where allowed.
        if (chown(temp.c_str(), (uid_t)-1, st.st_gid) != 0) errno = 0;
    }
    // The mask drops the file type bits: 0100644 becomes 0644.
    return chmod(temp.c_str(), st.st_mode & 07777) == 0;
#endif
}

int platformReplaceFile(const std::string &temp, const std::string &target)
{
    return MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 1 : 0;
}

int platformCommitTemporary(const std::string &temp, const std::string &target, int slot, std::string &why)
{
    int ok = 0;
    if (!platformMatchFileMode(target, temp)) {
        why = strerror(errno ? errno : EIO);
    } else if (!platformReplaceFile(temp, target)) {
        // The reason is fetched before the discard below, whose remove could overwrite it.
        char text[256];
        why = platformErrorText(GetLastError(), text, sizeof text) ? text : "the file could not be renamed";
    } else {
        ok = 1;
    }
    // After the rename the temporary's name is gone, so there is only the slot to give up.
    if (ok) interruptForget(slot);
    else platformDiscardTemporary(temp, slot);
    return ok;
}

void platformDiscardTemporary(const std::string &temp, int slot)
{
    if (!temp.empty()) remove(temp.c_str());
    interruptForget(slot);
}
