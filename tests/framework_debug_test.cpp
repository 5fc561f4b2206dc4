// Debug print channel, notice, error and assertion reports.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Debug.h"
#include "testutil.h"

using testutil::ReportCapture;
using testutil::TempDir;

namespace {

// Has to match the path text that DBERROR and ASSERT record for this source. A build that passes
// the compiler a different path to it would make the position checks fail.
const std::string THIS_FILE = "tests/framework_debug_test.cpp";

// Reports go to the hooks; prints go to an output file in a scratch folder.
struct DebugTest : ::testing::Test {
    // Members are initialised in the order they are declared, so dir must come before log, which
    // is built from it.
    TempDir dir;
    std::string log = dir.file("debug.txt");
    ReportCapture reports;
    void SetUp() override { dbg_SetOutputFile(log.c_str()); }
    // The output file and the debugger switch are process-wide. They are put back here so that a
    // test which turned the debugger output off does not affect the next one.
    void TearDown() override
    {
        dbg_CloseOutputFile();
        dbg_DebuggerOutputOn();
    }
    std::string printed() { return testutil::readFile(log); }
};

// Builds the header that precedes the message in error and assertion reports once a position is
// known. The empty line at its end separates the two.
std::string position(const std::string &file, int line)
{
    return "File: " + file + "\nLine: " + std::to_string(line) + "\n\n";
}

TEST_F(DebugTest, PrintReachesFileExactlyAsFormattedOnce)
{
    // The argument itself contains a percent sign. If the finished text were passed through
    // formatting a second time, that part would be read as a conversion and the output would
    // change.
    DBPRINTF("%s|%d\n", "100% of %d", 5);
    DBPRINTF("second\n");
    EXPECT_EQ(printed(), "100% of %d|5\nsecond\n");
}

TEST_F(DebugTest, OutputFileIsTruncatedAndClosed)
{
    // SetUp already has this file open. Setting the same name again has to close it and start from
    // an empty file, so the old contents disappear.
    testutil::writeFile(log, "old contents\n");
    dbg_SetOutputFile(log.c_str());
    DBPRINTF("new\n");
    dbg_CloseOutputFile();
    // Printing without an output file is allowed: the text is missing from the file and no notice
    // is raised.
    DBPRINTF("after close\n");
    EXPECT_EQ(printed(), "new\n");
    EXPECT_TRUE(reports.messages.empty());
}

TEST_F(DebugTest, UnopenableOutputFileGivesNotice)
{
    std::string bad = dir.file("no/such/dir/out.txt");
    dbg_SetOutputFile(bad.c_str());
    ASSERT_EQ(reports.messages.size(), 1u);
    EXPECT_EQ(reports.messages[0], "Couldn't open debugging output file: " + bad);
    // The previous file was closed first.
    DBPRINTF("lost\n");
    // A failed open leaves no output file at all; the module does not fall back to the previous
    // one.
    EXPECT_EQ(printed().find("lost"), std::string::npos);
}

TEST_F(DebugTest, NullOutputFileNameAsserts)
{
    dbg_SetOutputFile(NULL);
    ASSERT_EQ(reports.asserts.size(), 1u);
    // The position names the library source, because the assertion sits inside dbg_SetOutputFile
    // and not at the caller. The answer from reports lets the call return.
    EXPECT_EQ(reports.asserts[0].rfind("File: lib/Framework/Debug.cpp\nLine: ", 0), 0u);
    EXPECT_NE(reports.asserts[0].find("\n\ndbg_SetOutputFile passed NULL filename\n\nTERMINATE "
                                      "PROGRAM ?"),
              std::string::npos);
}

TEST_F(DebugTest, NoticeGoesToHookAndPrint)
{
    DBMB("value %d", 42);
    ASSERT_EQ(reports.messages.size(), 1u);
    EXPECT_EQ(reports.messages[0], "value 42");
    EXPECT_EQ(printed(), "MB: value 42\n");
}

TEST_F(DebugTest, LongNoticeIsCutTo999)
{
    std::string text(1200, 'x');
    DBMB("%s", text.c_str());
    ASSERT_EQ(reports.messages.size(), 1u);
    // The hook gets the notice cut to 999 characters. The print is cut separately after its prefix
    // is added, leaving room for 999 - 4 = 995 characters of the text.
    EXPECT_EQ(reports.messages[0], std::string(999, 'x'));
    // "MB: " and the text, cut to 999 characters: the newline is lost.
    EXPECT_EQ(printed(), "MB: " + std::string(995, 'x'));
}

TEST_F(DebugTest, ErrorReportCarriesPositionAndRepeatsIt)
{
    // __LINE__ shares a line with the macro so that both give the same number. Splitting this line
    // would break the comparison.
    int line = __LINE__; DBERROR("Bad thing %d", 5);
    // Called directly, dbg_ErrorBox records no position of its own, so the report repeats the one
    // that DBERROR stored before.
    dbg_ErrorBox("again");
    ASSERT_EQ(reports.errors.size(), 2u);
    EXPECT_EQ(reports.errors[0], position(THIS_FILE, line) + "Bad thing 5");
    EXPECT_EQ(reports.errors[1], position(THIS_FILE, line) + "again");
    EXPECT_EQ(printed(), "ErrorBox: " + reports.errors[0] + "\nErrorBox: " + reports.errors[1] +
                             "\n");
}

TEST_F(DebugTest, MissingErrorFileShowsBoxAndDropsPrefix)
{
    ::testing::internal::CaptureStderr();
    // A missing file name is reported in a box on standard error even though an error hook is
    // installed; the hook does not see it. Afterwards no position is held, and the next error
    // comes without a header.
    dbg_ErrorPosition(NULL, 12);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Error\nInvalid error arguments\n\n");
    dbg_ErrorBox("message only");
    ASSERT_EQ(reports.errors.size(), 1u);
    EXPECT_EQ(reports.errors[0], "message only");
}

TEST_F(DebugTest, MissingAssertFileStoresDefaultName)
{
    ::testing::internal::CaptureStderr();
    dbg_AssertPosition(NULL, 12);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Error\nInvalid assertion arguments\n\n");
    dbg_Assert(0, "x");
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_EQ(reports.asserts[0], position("No Valid Assert File Name", 0) +
                                      "x\n\nTERMINATE PROGRAM ?");
}

TEST_F(DebugTest, AssertPositionFollowsTextNotPointer)
{
    // An array that can be changed gives two different names at one address. Code that compared
    // only pointers would take the second name for the first and report one.c.
    char name[] = "one.c";
    dbg_AssertPosition(name, 1);
    name[0] = 't';
    dbg_AssertPosition(name, 2);
    name[0] = 'x'; // the stored text is a copy
    dbg_Assert(0, "m");
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_EQ(reports.asserts[0], position("tne.c", 2) + "m\n\nTERMINATE PROGRAM ?");
}

TEST_F(DebugTest, LongFileNameIsCut)
{
    std::string name(1500, 'f');
    dbg_ErrorPosition(name.c_str(), 3);
    dbg_ErrorBox("m");
    // The header's first six characters, "File: ", leave 999 - 6 = 993 for the name. The line
    // number and the message no longer fit and are lost.
    ASSERT_EQ(reports.errors.size(), 1u);
    // The stored name is cut to 999, then the whole text to 999.
    EXPECT_EQ(reports.errors[0], "File: " + std::string(993, 'f'));
}

TEST_F(DebugTest, TrueAssertionIsSilentButMovesPositionAndEvaluatesArguments)
{
    int evaluated = 0;
    // The message arguments are evaluated even when the condition holds, so side effects in them
    // happen every time. The position is stored as well, which the dbg_Assert call below relies
    // on.
    int line = __LINE__; int result = ASSERT(1 == 1, "never %d", ++evaluated);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(evaluated, 1);
    EXPECT_TRUE(reports.asserts.empty());
    EXPECT_EQ(printed(), "");

    dbg_Assert(0, "later %d", 9);
    ASSERT_EQ(reports.asserts.size(), 1u);
    EXPECT_EQ(reports.asserts[0], position(THIS_FILE, line) + "later 9\n\nTERMINATE PROGRAM ?");
    EXPECT_EQ(printed(), "ASSERT: " + reports.asserts[0] + "\n");
}

TEST_F(DebugTest, ContinueAnswerIsReturned)
{
    // An answer of 3, the default of ReportCapture, is neither terminate nor break. ASSERT hands
    // such an answer back to the caller.
    EXPECT_EQ(ASSERT(0, "a"), 3);
    // The capture created last receives the reports, so this one answers 7 in place of the
    // fixture's.
    ReportCapture other(7);
    EXPECT_EQ(ASSERT(0, "b"), 7);
    EXPECT_EQ(other.asserts.size(), 1u);
}

TEST_F(DebugTest, LongAssertionIsCutTo999)
{
    std::string text(1200, 'y');
    int line = __LINE__; ASSERT(0, "%s", text.c_str());
    ASSERT_EQ(reports.asserts.size(), 1u);
    std::string prefix = position(THIS_FILE, line);
    // The header counts towards the limit of 999, so the longer the file name, the less of the
    // message remains.
    EXPECT_EQ(reports.asserts[0], prefix + std::string(999 - prefix.size(), 'y'));
}

// Lives outside the test because a signal handler is a plain function and cannot reach a test's
// local variables.
int traps = 0;
void onTrap(int) { traps++; }

TEST_F(DebugTest, BreakAnswerRaisesTrapWithoutBoxAndReturnsZero)
{
    // The answer 2 asks for a break into the debugger. ASSERT raises SIGTRAP, shows no box and
    // returns 0 once the handler has run.
    ReportCapture breaking(2);
    // By default SIGTRAP ends the process, so the handler must be in place before the assertion.
    // The old one is put back afterwards.
    void (*old)(int) = signal(SIGTRAP, onTrap);
    traps = 0;
    ::testing::internal::CaptureStderr();
    int result = ASSERT(0, "break here");
    std::string err = ::testing::internal::GetCapturedStderr();
    signal(SIGTRAP, old);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(traps, 1);
    EXPECT_EQ(err, "");
    EXPECT_EQ(breaking.asserts.size(), 1u);
}

TEST_F(DebugTest, ErrorHookZeroShowsBoxAndReturnsItsAnswer)
{
    // A hook that returns 0 declines the report. The normal box is then shown on standard error,
    // and its answer, IDOK, becomes the result.
    dbg_SetErrorBoxCallback([](const char *) { return 0; });
    ::testing::internal::CaptureStderr();
    int answer = DBERROR("shown");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(err.rfind("Error\n", 0), 0u);
    EXPECT_NE(err.find("\n\nshown\n"), std::string::npos);

    // Any other value counts as the answer: 5 is passed straight back and no box appears.
    dbg_SetErrorBoxCallback([](const char *) { return 5; });
    ::testing::internal::CaptureStderr();
    answer = DBERROR("hooked");
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, 5);
    EXPECT_EQ(err, "");
}

TEST_F(DebugTest, MessageHookZeroShowsBox)
{
    dbg_SetMessageBoxCallback([](const char *) { return 0; });
    ::testing::internal::CaptureStderr();
    DBMB("box %s", "text");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Debugging Message\nbox text\n");
}

TEST_F(DebugTest, DebuggerChannelQuietWithoutTracer)
{
    // With the file closed, the debugger channel is the only place left for prints. Without a
    // tracer it writes nothing to standard error.
    dbg_CloseOutputFile();
    ::testing::internal::CaptureStderr();
    DBPRINTF("to the debugger\n");
    dbg_OutputToDebugger("direct\n");
    dbg_DebuggerOutputOff();
    DBPRINTF("nowhere\n");
    std::string err = ::testing::internal::GetCapturedStderr();
    // Only a tracer would see these.
    EXPECT_EQ(err, "");
}

// Runs body in a child process traced by this one, with its standard error
// sent to file. Returns false when tracing is not permitted here.
bool runTraced(const std::string &file, void (*body)())
{
    pid_t child = fork();
    if (child == 0) {
        // The child leaves through _exit so that it does not run the test program's own exit
        // handling. The codes 10 and 11 mark failures before body; the parent treats any code
        // other than 0 as a failed run.
        if (!freopen(file.c_str(), "w", stderr)) _exit(10);
        if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) _exit(11);
        // Stops the child so that the parent sees it in waitpid and resumes it. From then on body
        // runs as a traced process.
        raise(SIGSTOP);
        body();
        fflush(stderr);
        _exit(0);
    }
    int status = 0;
    for (;;) {
        if (waitpid(child, &status, 0) != child) return false;
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        int sig = WSTOPSIG(status);
        // The tracer decides whether a signal reaches the child. The SIGSTOP used for start-up is
        // swallowed with 0; others are passed on, so that a crash in body still ends the child and
        // the loop.
        ptrace(PTRACE_CONT, child, NULL, (void *)(intptr_t)(sig == SIGSTOP ? 0 : sig));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void tracedPrints()
{
    dbg_SetAssertCallback(NULL);
    DBPRINTF("seen %d%%\n", 50);
    // The line printed while the channel is off must be missing from the result, and the notice
    // below shows that the channel comes back.
    dbg_DebuggerOutputOff();
    DBPRINTF("switched off\n");
    dbg_DebuggerOutputOn();
    // Answering with 1 suppresses the notice box, which would otherwise write to the same standard
    // error and mix with the debugger output.
    dbg_SetMessageBoxCallback([](const char *) { return 1; });
    DBMB("%s", std::string(1200, 'n').c_str());
}

TEST(DebuggerChannel, TracerSeesPrintsCutTo499)
{
    TempDir dir;
    std::string err = dir.file("stderr.txt");
    if (!runTraced(err, tracedPrints)) GTEST_SKIP() << "tracing is not permitted here";
    // The debugger channel cuts a text to 499 characters, 4 for the prefix and 495 of the notice.
    // That is shorter than the 999 allowed in the output file.
    EXPECT_EQ(testutil::readFile(err), "seen 50%\nMB: " + std::string(495, 'n'));
}

// The following need a fresh process, or the real box without a terminal
// (on Windows: without a display). They run the test program of this build,
// or of the build the environment names (testutil::programCommand).
std::string prog(const std::string &args)
{
    return testutil::programCommand(testutil::programPath("CLEAVER_TESTPROGS", TESTPROGS_DIR) +
                                    "/dbgprog") +
           " " + args;
}
using testutil::asWritten;

TEST(AssertionBox, WithoutTerminalAnswersYesAndExitsWith3)
{
    testutil::RunResult r = testutil::run(prog("assert"));
    // The box has nobody to ask, so the question counts as answered with yes. That terminates the
    // program with exit code 3.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, asWritten("before\n"));
    EXPECT_EQ(r.err.rfind(asWritten("Assertion Failure\nFile: tests/progs/dbgprog.cpp\nLine: "), 0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find(asWritten("\n\nboom 7\n\nTERMINATE PROGRAM ?\n")), std::string::npos)
        << r.err;
}

// A break without a debugger ends the process: by the trap signal here, and
// on Windows with the breakpoint exception's code 0x80000003, of which a
// process here (wine) sees the low 8 bits.
TEST(AssertionBox, HookAnswers)
{
    struct Case {
        const char *mode;
        // A process ended by a signal is expected as 128 plus the signal number. SIGTRAP is 5 on
        // Linux, which gives 133.
        int status;
    } cases[] = {{"hook1", 3}, {"hook2", testutil::windowsTarget() ? 0x03 : 128 + SIGTRAP}};
    for (const Case &c : cases) {
        testutil::RunResult r = testutil::run(prog(c.mode));
        EXPECT_EQ(r.status, c.status) << c.mode;
        EXPECT_EQ(r.out, "") << c.mode;
        EXPECT_EQ(r.err.find("Assertion Failure"), std::string::npos) << c.mode;
    }
}

TEST(ReportsAtStart, NoPositionsRecordedYet)
{
    testutil::RunResult r = testutil::run(prog("fresh"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, asWritten("[plain error]\n[File: \nLine: 0\n\nplain assertion\n\n"
                               "TERMINATE PROGRAM ?]\n"));
}

TEST(NoticeBox, ReturnsAtOnceWithoutHook)
{
    testutil::RunResult r = testutil::run(prog("notice"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, asWritten("returned\n"));
    EXPECT_EQ(r.err, asWritten("Debugging Message\nnote 1\n"));
}

TEST(QuestionBox, WithoutTerminalAnswersYes)
{
    testutil::RunResult r = testutil::run(prog("ask"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, asWritten(std::to_string(IDYES) + "\n"));
    EXPECT_EQ(r.err, asWritten("caption\nquestion\n"));
}

} // namespace
