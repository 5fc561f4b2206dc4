// Whole-or-nothing file writes through a temporary beside the file.
#include "Output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "Interrupt.h"
#include "SafeWrite.h"

// Resolves the path to the file to be replaced, writes the bytes to a temporary for that target,
// and commits it only after both the write and the close succeeded; a failure before that discards
// the temporary.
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
    FILE *file = platformCreateTemporaryRemovedOnSignal(target, temporary, "wb", &slot);
    if (file == NULL) {
        fprintf(stderr, "zymconvert: %s.tmp: %s\n", target.c_str(), strerror(errno ? errno : EIO));
        return 0;
    }
    errno = 0;
    size_t written = fwrite(bytes.data(), 1, bytes.size(), file);
    int error = written == bytes.size() ? 0 : (errno ? errno : EIO);
    // Buffered bytes may reach the file only at the close, so its failure counts too. The first
    // error is kept, and EIO serves when errno was left at 0.
    if (fclose(file) != 0 && error == 0) error = errno ? errno : EIO;
    if (error) {
        fprintf(stderr, "zymconvert: %s: %s\n", temporary.c_str(), strerror(error));
        platformDiscardTemporary(temporary, slot);
        return 0;
    }
    std::string why;
    if (!platformCommitTemporary(temporary, target, slot, why)) {
        fprintf(stderr, "zymconvert: %s: %s\n", path.c_str(), why.c_str());
        return 0;
    }
    return 1;
}
