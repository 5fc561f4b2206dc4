// Whole-or-nothing file writes through a temporary beside the file.
#include "Output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "Interrupt.h"
#include "SafeWrite.h"

// Creates the temporary and registers it for removal with no signal in
// between, so that a signal never leaves it behind.
static FILE *CreateRegistered(const std::string &target, std::string &temporary, int *slot)
{
    sigset_t held, old;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    int masked = sigprocmask(SIG_BLOCK, &held, &old) == 0;
    FILE *file = platformCreateTemporary(target, temporary, "wb");
    int error = errno;
    *slot = file ? interruptRemoveOnSignal(temporary.c_str()) : -1;
    if (masked) sigprocmask(SIG_SETMASK, &old, NULL);
    errno = error;
    return file;
}

int zcWriteFile(const std::string &path, const std::string &bytes)
{
    errno = 0;
    std::string target = platformWriteTarget(path);
    if (target.empty()) {
        fprintf(stderr, "zymconvert: %s: %s\n", path.c_str(), strerror(errno ? errno : EIO));
        return 0;
    }
    std::string temporary;
    int slot = -1;
    errno = 0;
    FILE *file = CreateRegistered(target, temporary, &slot);
    if (file == NULL) {
        fprintf(stderr, "zymconvert: %s.tmp: %s\n", target.c_str(), strerror(errno ? errno : EIO));
        return 0;
    }
    errno = 0;
    size_t written = fwrite(bytes.data(), 1, bytes.size(), file);
    int error = written == bytes.size() ? 0 : (errno ? errno : EIO);
    if (fclose(file) != 0 && error == 0) error = errno ? errno : EIO;
    int done = 0;
    if (error) {
        fprintf(stderr, "zymconvert: %s: %s\n", temporary.c_str(), strerror(error));
    } else {
        errno = 0;
        if (!platformMatchFileMode(target, temporary) || !platformReplaceFile(temporary, target)) {
            fprintf(stderr, "zymconvert: %s: %s\n", path.c_str(), strerror(errno ? errno : EIO));
        } else {
            done = 1;
        }
    }
    // Removed before it is forgotten, so that a signal in between finds
    // nothing left to remove.
    if (!done) remove(temporary.c_str());
    interruptForget(slot);
    return done;
}
