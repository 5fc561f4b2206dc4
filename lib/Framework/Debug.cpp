// Debug print channel, notice and error boxes, and assertion reports.
#include "Debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

// Every composed text fits this buffer, zero included; longer text is cut.
#define DBG_TEXT_SIZE 1000
// The copy handed to the debugger.
#define DBG_DEBUGGER_TEXT_SIZE 500

// Doubles as the mark for "no position recorded": dbg_ErrorBox compares errorFile with it and then
// leaves out the file and line. The initial text of errorFile must stay identical.
static const char NO_ERROR_FILE[] = "No valid Error file name";
static const char NO_ASSERT_FILE[] = "No Valid Assert File Name";

static bool debuggerOutput = true;
static FILE *outputFile = NULL;
// For all three hooks, a result of 0 means the hook did not decide, and the usual box is shown.
static DBG_CALLBACK messageBoxHook = NULL;
static DBG_CALLBACK errorBoxHook = NULL;
static DBG_CALLBACK assertHook = NULL;

static char errorFile[DBG_TEXT_SIZE] = "No valid Error file name";
static int errorLine = 0;
// dbg_AssertPosition's copy; ASSERT points dbg_AssertFile at its own text.
static char assertFile[DBG_TEXT_SIZE] = "";
const char *dbg_AssertFile = assertFile;
int dbg_AssertLine = 0;

// Copies text into buffer, cut to size - 1 characters.
static void copyCut(char *buffer, size_t size, const char *text)
{
    // size must be at least 1, as room for the zero is always taken. A text of 600 characters
    // copied into 500 bytes keeps its first 499.
    size_t length = strlen(text);
    if (length > size - 1) length = size - 1;
    memcpy(buffer, text, length);
    buffer[length] = 0;
}

// Appends formatted text at the end of buffer, never past its size.
static void appendV(char *buffer, size_t size, const char *format, va_list args)
{
    // buffer must already hold a terminated string, since its length decides where writing starts.
    // With 990 of 1000 bytes used, 10 remain, enough for 9 more characters and the zero.
    size_t used = strlen(buffer);
    if (used + 1 >= size) return;
    vsnprintf(buffer + used, size - used, format, args);
}

static void append(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    appendV(buffer, size, format, args);
    va_end(args);
}

// Sends text, cut to the local buffer, to the system's debug output. On Windows 95/98 it then also
// plays the sender's part of the DBWIN exchange: wait until the buffer is free, fill it, signal
// that data is there. Each early return closes the handles opened so far.
void dbg_OutputToDebugger(const char *text)
{
    char local[DBG_DEBUGGER_TEXT_SIZE];
    copyCut(local, sizeof local, text ? text : "");
    OutputDebugStringA(local);

#ifdef _WIN32
    // Windows 95/98 has no kernel debug channel that monitors can read, so
    // the text is also handed to a running monitor through DBWIN's buffer.
    OSVERSIONINFOA version;
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS)
        return;
    // The events are opened, never created, so a failure here means that no monitor is listening
    // and there is nothing to do.
    HANDLE bufferReady = OpenEventA(EVENT_MODIFY_STATE, FALSE, "DBWIN_BUFFER_READY");
    if (!bufferReady) return;
    HANDLE dataReady = OpenEventA(EVENT_MODIFY_STATE, FALSE, "DBWIN_DATA_READY");
    if (!dataReady) {
        CloseHandle(bufferReady);
        return;
    }
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 4096,
                                        "DBWIN_BUFFER");
    if (!mapping) {
        CloseHandle(dataReady);
        CloseHandle(bufferReady);
        return;
    }
    char *view = (char *)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 512);
    if (!view) {
        CloseHandle(mapping);
        CloseHandle(dataReady);
        CloseHandle(bufferReady);
        return;
    }
    // Waits without a time limit until the buffer may be written, so the calling thread stalls for
    // as long as the monitor keeps it busy.
    WaitForSingleObject(bufferReady, INFINITE);
    DWORD pid = GetCurrentProcessId();
    memcpy(view, &pid, sizeof pid);
    // The process id fills the first 4 bytes and the text follows. The 508 bytes left exceed the
    // size of local, so nothing more is cut here.
    copyCut(view + 4, 512 - 4, local);
    // Signalled only after id and text are complete, since the monitor may read at once.
    SetEvent(dataReady);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(dataReady);
    CloseHandle(bufferReady);
#endif
}

// Hands one finished text to the debugger and the output file.
static void printText(const char *text)
{
    if (debuggerOutput) dbg_OutputToDebugger(text);
    if (outputFile) {
        fputs(text, outputFile);
        // Flushed after each text so that the file is complete even if the program stops right
        // afterwards, as dbg_Assert can make it do.
        fflush(outputFile);
    }
}

void dbg_Printf(const char *format, ...)
{
    char text[DBG_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    printText(text);
}

void dbg_MessageBox(const char *format, ...)
{
    char text[DBG_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);

    // Logged before the hook is asked, so the text is recorded even when the hook suppresses the
    // box.
    dbg_Printf("MB: %s\n", text);
    if (messageBoxHook && messageBoxHook(text) != 0) return;
    MessageBoxA(NULL, text, "Debugging Message", MB_OK);
}

// Records the position that later dbg_ErrorBox calls print; it stays in force until the next call.
// The name is copied, so the caller's string need not survive. A NULL file brings back the "no
// position" mark.
void dbg_ErrorPosition(const char *file, int line)
{
    if (!file) {
        MessageBoxA(NULL, "Invalid error arguments\n", "Error", MB_OK | MB_ICONWARNING);
        copyCut(errorFile, sizeof errorFile, NO_ERROR_FILE);
        errorLine = 0;
        return;
    }
    copyCut(errorFile, sizeof errorFile, file);
    errorLine = line;
}

// Logs the message, then returns the hook's answer if it is not 0, otherwise the button reported
// by the message box.
int dbg_ErrorBox(const char *format, ...)
{
    char text[DBG_TEXT_SIZE];
    // append measures the existing string first, so the buffer has to start out empty.
    text[0] = 0;
    if (strcmp(errorFile, NO_ERROR_FILE) != 0)
        append(text, sizeof text, "File: %s\nLine: %d\n\n", errorFile, errorLine);
    va_list args;
    va_start(args, format);
    appendV(text, sizeof text, format, args);
    va_end(args);

    dbg_Printf("ErrorBox: %s\n", text);
    if (errorBoxHook) {
        int result = errorBoxHook(text);
        if (result != 0) return result;
    }
    return MessageBoxA(NULL, text, "Error", MB_OK | MB_ICONWARNING);
}

void dbg_AssertPosition(const char *file, int line)
{
    if (!file) {
        MessageBoxA(NULL, "Invalid assertion arguments\n", "Error", MB_OK | MB_ICONWARNING);
        file = NO_ASSERT_FILE;
        line = 0;
    }
    copyCut(assertFile, sizeof assertFile, file);
    dbg_AssertFile = assertFile;
    dbg_AssertLine = line;
}

// Returns 0 at once when the condition holds. Otherwise it logs the message with the recorded
// position and lets the hook or the user choose to terminate, break or continue. It can return
// after a failure, so code behind an assertion must still cope with the bad case.
int dbg_Assert(int condition, const char *format, ...)
{
    if (condition) return 0;

    // The recorded text, cut as a stored copy would be.
    if (dbg_AssertFile != assertFile) copyCut(assertFile, sizeof assertFile, dbg_AssertFile);
    dbg_AssertFile = assertFile;
    char text[DBG_TEXT_SIZE];
    text[0] = 0;
    append(text, sizeof text, "File: %s\nLine: %d\n\n", assertFile, dbg_AssertLine);
    va_list args;
    va_start(args, format);
    appendV(text, sizeof text, format, args);
    va_end(args);
    // Left out or cut when the message has already filled the buffer.
    append(text, sizeof text, "\n\nTERMINATE PROGRAM ?");

    dbg_Printf("ASSERT: %s\n", text);

    // 1 terminates, 2 breaks, any other non-zero value continues, 0 asks.
    int answer = assertHook ? assertHook(text) : 0;
    bool terminate, breakIn;
    // Hook answers and button codes need separate readings because their numbers clash: 2 from the
    // hook means break, while 2 from the box is IDCANCEL and means continue.
    if (answer != 0) {
        terminate = answer == 1;
        breakIn = answer == 2;
    } else {
        answer = MessageBoxA(NULL, text, "Assertion Failure", MB_YESNOCANCEL | MB_ICONWARNING);
        terminate = answer == IDYES;
        breakIn = answer == IDNO;
    }
    if (terminate) ExitProcess(3);
    if (breakIn) {
        // No full-screen display exists here that would need restoring first.
        DebugBreak();
        return 0;
    }
    return answer;
}

// Closes the current output file first, then starts the new one empty, as mode "w" truncates. If
// opening fails, outputFile stays NULL and printText skips the file.
void dbg_SetOutputFile(const char *filename)
{
    ASSERT(filename != NULL, "dbg_SetOutputFile passed NULL filename");
    dbg_CloseOutputFile();
    // Needed in addition to the assertion, which may return when the user chooses to continue.
    if (!filename) return;
    outputFile = fopen(filename, "w");
    if (!outputFile) dbg_MessageBox("Couldn't open debugging output file: %s", filename);
}

void dbg_CloseOutputFile(void)
{
    if (outputFile) {
        fclose(outputFile);
        // Stops printText from writing to a closed stream and makes a repeated call harmless.
        outputFile = NULL;
    }
}

void dbg_DebuggerOutputOn(void)
{
    debuggerOutput = true;
}

// Silences the debugger channel only; an open output file still receives every text.
void dbg_DebuggerOutputOff(void)
{
    debuggerOutput = false;
}

// Passing NULL removes the hook, so the box is always shown again.
void dbg_SetMessageBoxCallback(DBG_CALLBACK callback)
{
    messageBoxHook = callback;
}

void dbg_SetErrorBoxCallback(DBG_CALLBACK callback)
{
    errorBoxHook = callback;
}

void dbg_SetAssertCallback(DBG_CALLBACK callback)
{
    assertHook = callback;
}
