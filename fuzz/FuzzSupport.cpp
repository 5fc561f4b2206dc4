/*
 * Gives fuzz targets scratch files, silenced output, automatic answers to reports and a leak
 * check. The scratch names live in one process-wide list, which numbers new names and tells the
 * exit handler what to unlink. Failures abort, so the fuzzer records them as crashes.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Debug.h"
#include "Mem.h"

namespace {

std::vector<std::string> &scratchFiles() {
    static std::vector<std::string> files;
    return files;
}

void removeScratchFiles() {
    for (const std::string &f : scratchFiles()) unlink(f.c_str());
}

} // namespace

const char *fuzzScratchFile(const char *suffix) {
    const char *tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/cleaver-fuzz-" +
                       std::to_string((long)getpid()) + "-" +
                       std::to_string(scratchFiles().size()) + suffix;
    // The list was already constructed by the call above. Exit work runs in reverse order, so the
    // handler registered here still finds the list alive.
    if (scratchFiles().empty()) atexit(removeScratchFiles);
    scratchFiles().push_back(path);
    return scratchFiles().back().c_str();
}

void fuzzWriteFile(const char *path, const uint8_t *data, size_t size) {
    FILE *file = fopen(path, "wb");
    // Empty input skips the write and leaves an empty file. Closing is checked too, since buffered
    // bytes may fail only then.
    if (!file || (size && fwrite(data, 1, size, file) != size) || fclose(file) != 0) {
        fprintf(stderr, "cannot write the scratch file %s\n", path);
        abort();
    }
}

void fuzzQuiet(void) {
    static bool done = false;
    if (!done && !getenv("FUZZ_VERBOSE")) {
        if (!freopen("/dev/null", "w", stdout)) abort();
    }
    // Set even when FUZZ_VERBOSE keeps the output, so the variable counts only on the first call.
    done = true;
}

namespace {

int goOn(const char *) { return 3; } // an assertion's "continue"
int shown(const char *) { return 1; }

} // namespace

void fuzzAnswerReports(void) {
    dbg_SetAssertCallback(goOn);
    dbg_SetErrorBoxCallback(shown);
    dbg_SetMessageBoxCallback(shown);
    dbg_DebuggerOutputOff();
}

void fuzzExpectBlocks(int expected, const char *what) {
    int live = memBlockCount();
    if (live != expected) {
        fprintf(stderr, "%s: %d tracked blocks live, expected %d\n", what, live, expected);
        abort();
    }
}
