// Helpers shared by the tests: scratch folders, whole-file text, child
// processes and capture of the framework's reports.
#ifndef TESTUTIL_H
#define TESTUTIL_H

#include <string>
#include <vector>

// Opens a test that needs the tracked allocator (its records, zones, reports,
// block counts or pointer checks that reject): a build with
// FRAMEWORK_TRACK_MEMORY=OFF skips it.
#ifdef MEM_UNTRACKED
#define TRACKED_MEMORY_ONLY() \
    GTEST_SKIP() << "needs tracked memory; this build has FRAMEWORK_TRACK_MEMORY=OFF"
#else
#define TRACKED_MEMORY_ONLY() (void)0
#endif

namespace testutil {

// A fresh folder under the system's temporary directory, removed at the end.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string file(const std::string &name) const { return path + "/" + name; }
};

std::string readFile(const std::string &path);
bool fileExists(const std::string &path);
void writeFile(const std::string &path, const std::string &text);

// True when all n bytes at p hold the value (fill patterns of the allocators).
bool allBytes(const void *p, size_t n, unsigned char value);

struct RunResult {
    int status; // exit status, or 128 + signal number
    std::string out;
    std::string err;
};
// Runs a shell command line in the given folder (empty: current), with no
// standard input and no controlling terminal.
RunResult run(const std::string &command, const std::string &dir = "");

// Programs that tests run as child processes are the build's own, unless the
// environment names those of another build (scripts/test-windows.sh does,
// for the Windows build under wine):
//   CLEAVER_BIN        the cleaver program
//   CLEAVER_TESTPROGS  the folder of the test programs (tests/progs)
//   CLEAVER_RUNNER     a command that runs each of them (the wine runner)
//   CLEAVER_TARGET     "windows" when they are Windows programs

// The value of the environment variable name, or builtPath when it is unset or empty.
std::string programPath(const char *name, const std::string &builtPath);
// A shell command (to which arguments may be appended) that runs the program
// at path: the path quoted, after CLEAVER_RUNNER when that is set.
std::string programCommand(const std::string &path);
// True when the programs under test are Windows programs.
bool windowsTarget();
// text as such a program writes it to a text-mode stream (standard output and
// error, the model writer): every "\n" becomes CR LF on Windows.
std::string asWritten(const std::string &text);

// Installs hooks for the assertion, error and message boxes that record each
// composed text and answer with the given value (3 = continue for
// assertions). The hooks are removed again at destruction.
struct ReportCapture {
    std::vector<std::string> asserts, errors, messages;
    explicit ReportCapture(int assertAnswer = 3);
    ~ReportCapture();
    void clear();
};

} // namespace testutil

#endif
