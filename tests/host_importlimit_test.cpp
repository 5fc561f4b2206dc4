// zymexport's import child under its limits, end to end: a file that makes the
// importer spin or grow is refused with the limit it passed, the old model
// left as it was, and the child never outlives a zymexport that is killed.
// The same for the Windows build under wine (scripts/test-windows.sh), whose
// child is zymimport.exe in a job object.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "hostimport.h"
#include "testutil.h"

namespace {

using testutil::RunResult;

const std::string kZymexportPath = testutil::programPath("ZYMEXPORT_BIN", ZYMEXPORT_BIN);
const std::string kZymexport = testutil::programCommand(kZymexportPath);
const std::string kKestrel = testutil::programPath("KESTREL_DLE", std::string(BIN_DIR) + "/Kestrel.dle");

// A PLY header cut off after its format line: Assimp's reader looks for the
// rest for ever, whatever the file is named.
const char kCutPlyHeader[] = "ply\nformat ascii";
// An OFF file that promises two million points and gives none: Assimp takes
// some 500 MB for them over a second or two before it gives up.
const char kHungryOff[] = "OFF\n2000000 1 0\n";
// One triangle, 100 model units a side at --scale 100.
const char kTriangle[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

struct ImportLimit : ::testing::Test {
    testutil::TempDir dir;
    void SetUp() override
    {
        if (!hostImportAvailable()) GTEST_SKIP() << "built without Assimp";
        if (!testutil::fileExists(kKestrel)) GTEST_SKIP() << "Kestrel.dle is not built";
    }
    // Killed after two minutes, so that a limit that fails to stop the
    // importer fails the test instead of hanging it (exit status 137).
    RunResult zymexport(const std::string &args)
    {
        return testutil::run("timeout -s KILL 120 " + kZymexport + " " + args, dir.path);
    }
};

// Each limit refuses the file it stops, naming the file and the limit, and
// writes nothing: the old model stays. The time limit is the PLY header's
// only way out, and the memory case has no time limit, so a loaded machine
// changes neither outcome.
TEST_F(ImportLimit, FileThatPassesALimitIsRefusedWithIt)
{
    struct Case {
        const char *name, *bytes, *limit, *message;
    } cases[] = {
        {"cut.ply", kCutPlyHeader, "4096,1",
         "zymexport: cut.ply: cannot be imported: the importer ran longer than its time limit of 1 s and was "
         "stopped (--import-limit)\n"},
        {"cut.gltf", kCutPlyHeader, "4096,1.5",
         "zymexport: cut.gltf: cannot be imported: the importer ran longer than its time limit of 1.5 s and was "
         "stopped (--import-limit)\n"},
        {"hungry.off", kHungryOff, "128,0",
         "zymexport: hungry.off: cannot be imported: the importer used more than its memory limit of 128 MB and "
         "was stopped (--import-limit)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testutil::writeFile(dir.file(c.name), c.bytes);
        testutil::writeFile(dir.file("out.zym"), "the user's old model\n");
        RunResult r = zymexport(std::string("--import-limit ") + c.limit + " " + c.name + " out.zym");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, testutil::asWritten(c.message));
        EXPECT_EQ(testutil::readFile(dir.file("out.zym")), "the user's old model\n");
        EXPECT_FALSE(testutil::fileExists(dir.file("out.ani")));
    }
}

// Within its limits (or with none) an import exports as it would without
// the option.
TEST_F(ImportLimit, ImportWithinTheLimitsExports)
{
    testutil::writeFile(dir.file("tri.obj"), kTriangle);
    RunResult plain = zymexport("--scale 100 tri.obj plain.zym");
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const char *limit : {"128,60", "0,0", "4096,0", "0,30"}) {
        SCOPED_TRACE(limit);
        RunResult r = zymexport(std::string("--import-limit ") + limit + " --scale 100 tri.obj out.zym");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, testutil::asWritten("zymexport: wrote out.zym\n"));
        EXPECT_EQ(r.err, plain.err);
        EXPECT_EQ(testutil::readFile(dir.file("out.zym")), testutil::readFile(dir.file("plain.zym")));
    }
}

TEST_F(ImportLimit, BadValueIsAUsageError)
{
    // The usage in one line and where the help is close each error.
    const std::string usageClose = testutil::asWritten(
        "Usage: zymexport [--scale F | --fit N] [--up y|z|auto] [--anim none|transform|frames] "
        "[--import-limit MB,SECONDS] [--pages] [--depfile FILE] SCENE OUT.zym\nTry 'zymexport --help' for more information.\n");
    testutil::writeFile(dir.file("tri.obj"), kTriangle);
    for (const char *value : {"64", "64,", ",5", "-1,5", "5,-1", "1.5,5", "5,x", "5,1e99", "5;5", " 5,5"}) {
        SCOPED_TRACE(value);
        RunResult r = zymexport(std::string("--import-limit '") + value + "' tri.obj out.zym");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, testutil::asWritten(std::string("zymexport: --import-limit needs MB,SECONDS: megabytes (a "
                                                         "whole number) and seconds, 0 or more (is \"") +
                                             value + "\")\n") +
                             usageClose);
        EXPECT_FALSE(testutil::fileExists(dir.file("out.zym")));
    }
    RunResult twice = zymexport("--import-limit 64,5 --import-limit 64,5 tri.obj out.zym");
    EXPECT_EQ(twice.status, 2);
    EXPECT_EQ(twice.err, testutil::asWritten("zymexport: --import-limit given twice\n") + usageClose);
    RunResult missing = zymexport("tri.obj out.zym --import-limit");
    EXPECT_EQ(missing.status, 2);
}

// ---------------------------------------------------------------- the child

// The processes whose parent is pid (from /proc).
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> found;
    DIR *proc = opendir("/proc");
    if (!proc) return found;
    while (dirent *e = readdir(proc)) {
        char *end = nullptr;
        long id = strtol(e->d_name, &end, 10);
        if (id <= 0 || *end) continue;
        std::string stat = testutil::readFile("/proc/" + std::string(e->d_name) + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == pid)
            found.push_back((pid_t)id);
    }
    closedir(proc);
    return found;
}

// The processor time process pid has used, in clock ticks (/proc), or -1.
long long cpuTicks(pid_t pid)
{
    std::string stat = testutil::readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    // After the name: state and ten more fields, then user and system time.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long user = 0, system = 0;
    for (int i = 0; i < 11 && fields >> field; ++i) {
    }
    return fields >> user >> system ? user + system : -1;
}

// The import children of the zymexport that is process pid, running in
// folder: its own children on Linux; under wine a Windows program's child is
// not, and is found by its program, zymimport.exe, and its folder.
std::vector<pid_t> importChildren(pid_t pid, const std::string &folder)
{
    if (!testutil::windowsTarget()) return childrenOf(pid);
    std::vector<pid_t> found;
    char *real = realpath(folder.c_str(), nullptr);
    std::string where = real ? real : folder;
    free(real);
    DIR *proc = opendir("/proc");
    if (!proc) return found;
    while (dirent *e = readdir(proc)) {
        char *end = nullptr;
        long id = strtol(e->d_name, &end, 10);
        if (id <= 0 || *end) continue;
        std::string base = "/proc/" + std::string(e->d_name);
        if (testutil::readFile(base + "/cmdline").find("zymimport.exe") == std::string::npos) continue;
        char cwd[4096];
        ssize_t n = readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1);
        if (n > 0 && std::string(cwd, (size_t)n) == where) found.push_back((pid_t)id);
    }
    closedir(proc);
    return found;
}

// zymexport ended while its child spins on the PLY header (well within the
// default limits): the child goes with it, whether zymexport's handler ends
// it or it is killed outright. This process takes the orphaned child as its
// own (a subreaper), so it can wait for it; a child still there after a
// minute has outlived zymexport, and is killed and reported. A Windows
// program has no handlers of these signals: under wine only the kill is
// tried.
TEST_F(ImportLimit, ChildDoesNotOutliveZymexport)
{
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    testutil::writeFile(dir.file("cut.ply"), kCutPlyHeader);
    std::vector<int> signals = {SIGKILL, SIGTERM, SIGINT, SIGHUP};
    if (testutil::windowsTarget()) signals = {SIGKILL};
    const char *runner = getenv("CLEAVER_RUNNER");
    for (int signal : signals) {
        SCOPED_TRACE(testing::Message() << "signal " << signal);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            int quiet = open("/dev/null", O_RDWR);
            if (quiet < 0 || dup2(quiet, 0) < 0 || dup2(quiet, 1) < 0 || dup2(quiet, 2) < 0 ||
                chdir(dir.path.c_str()) != 0)
                _exit(126);
            if (runner && *runner)
                execl(runner, runner, kZymexportPath.c_str(), "cut.ply", "out.zym", (char *)nullptr);
            else
                execl(kZymexportPath.c_str(), kZymexportPath.c_str(), "cut.ply", "out.zym", (char *)nullptr);
            _exit(127);
        }
        std::vector<pid_t> children;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((children = importChildren(pid, dir.path)).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        int status = 0;
        if (children.size() != 1) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "zymexport started " << children.size() << " import children";
        }
        pid_t child = children[0];
        // Under wine the child's start is wine's own work, in which a job
        // cannot yet end it: it is taken once it spins on the file.
        while (testutil::windowsTarget() && cpuTicks(child) < 20 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "zymexport ended before the signal";
        kill(pid, signal);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (signal == SIGKILL) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        }
        bool gone = false;
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!gone && std::chrono::steady_clock::now() < deadline) {
            pid_t ended = waitpid(child, &status, WNOHANG);
            gone = ended == child || (ended < 0 && errno == ECHILD && kill(child, 0) != 0);
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!gone) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        EXPECT_TRUE(gone) << "the import child outlived zymexport";
        EXPECT_FALSE(testutil::fileExists(dir.file("out.zym")));
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

} // namespace
