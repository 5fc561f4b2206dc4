/*
 * Runs shell commands for the tests, hands back their exit status and both output streams as text,
 * and records what the framework reports inside the test process. A command passes through files
 * in a temporary folder: the script is written there, the shell sends the streams beside it, and
 * they are read back before the folder goes. Environment variables choose the program, the command
 * that wraps it and the line ends expected of it. Report capture rests on two file-level variables
 * shared by the three hooks, so one capture at a time can be active.
 */
#include "testutil.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "Debug.h"

namespace testutil {

TempDir::TempDir() {
    const char *base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/cleaver-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) abort();
    path = buf.data();
}

TempDir::~TempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0) { /* best effort */ }
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool fileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

void writeFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool allBytes(const void *p, size_t n, unsigned char value) {
    const unsigned char *b = (const unsigned char *)p;
    for (size_t i = 0; i < n; i++)
        if (b[i] != value) return false;
    return true;
}

RunResult run(const std::string &command, const std::string &dir) {
    TempDir tmp;
    // Kept in a script file, the command can hold quotes of its own without upsetting the quoting
    // of the line below.
    writeFile(tmp.file("cmd.sh"), command + "\n");
    std::string full = "cd '" + (dir.empty() ? std::string(".") : dir) + "' && setsid sh '" +
                       tmp.file("cmd.sh") + "' </dev/null >'" + tmp.file("out") + "' 2>'" +
                       tmp.file("err") + "'";
    int rc = system(full.c_str());
    RunResult r;
    // system gives a wait status, not an exit status: exit 3 becomes 3, an end by signal 9 becomes
    // 137.
    if (WIFEXITED(rc))
        r.status = WEXITSTATUS(rc);
    else if (WIFSIGNALED(rc))
        r.status = 128 + WTERMSIG(rc);
    else
        r.status = -1;
    r.out = readFile(tmp.file("out"));
    r.err = readFile(tmp.file("err"));
    return r;
}

std::string programPath(const char *name, const std::string &builtPath) {
    const char *value = getenv(name);
    return value && *value ? std::string(value) : builtPath;
}

std::string programCommand(const std::string &path) {
    const char *runner = getenv("CLEAVER_RUNNER");
    std::string quoted = "'" + path + "'";
    return runner && *runner ? std::string(runner) + " " + quoted : quoted;
}

bool windowsTarget() {
    const char *target = getenv("CLEAVER_TARGET");
    return target && std::string(target) == "windows";
}

std::string asWritten(const std::string &text) {
    if (!windowsTarget()) return text;
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The hooks are plain functions and find their capture here. A second capture takes over from the
// first, and its end leaves no hook installed.
static ReportCapture *current = nullptr;
static int assertAnswerValue = 3;

static int onAssert(const char *text) {
    if (current) current->asserts.push_back(text);
    return assertAnswerValue;
}
static int onError(const char *text) {
    if (current) current->errors.push_back(text);
    return 1;
}
static int onMessage(const char *text) {
    if (current) current->messages.push_back(text);
    return 1;
}

ReportCapture::ReportCapture(int assertAnswer) {
    current = this;
    assertAnswerValue = assertAnswer;
    dbg_SetAssertCallback(onAssert);
    dbg_SetErrorBoxCallback(onError);
    dbg_SetMessageBoxCallback(onMessage);
}

ReportCapture::~ReportCapture() {
    dbg_SetAssertCallback(nullptr);
    dbg_SetErrorBoxCallback(nullptr);
    dbg_SetMessageBoxCallback(nullptr);
    current = nullptr;
}

void ReportCapture::clear() {
    asserts.clear();
    errors.clear();
    messages.clear();
}

} // namespace testutil
