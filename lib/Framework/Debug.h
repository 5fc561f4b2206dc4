// Debug output, notice and error boxes, and assertion reports.
#ifndef FRAMEWORK_DEBUG_H
#define FRAMEWORK_DEBUG_H

#include "platform.h"

// A hook gets the complete composed text; 0 means "not handled, show the box".
typedef int (*DBG_CALLBACK)(const char *text);

void dbg_Printf(const char *format, ...);
void dbg_MessageBox(const char *format, ...);
void dbg_ErrorPosition(const char *file, int line);
int dbg_ErrorBox(const char *format, ...);
// Records a copy of the file text (cut to 999 characters) and the line as the
// position of the next assertion report; a null file shows a notice and
// records "No Valid Assert File Name".
void dbg_AssertPosition(const char *file, int line);
int dbg_Assert(int condition, const char *format, ...);
void dbg_SetOutputFile(const char *filename);
void dbg_CloseOutputFile(void);
void dbg_DebuggerOutputOn(void);
void dbg_DebuggerOutputOff(void);
void dbg_SetMessageBoxCallback(DBG_CALLBACK callback);
void dbg_SetErrorBoxCallback(DBG_CALLBACK callback);
void dbg_SetAssertCallback(DBG_CALLBACK callback);
void dbg_OutputToDebugger(const char *text);

// The recorded assertion position. ASSERT stores its own source file, a text
// that never changes, by pointer alone; the report copies it only when it is
// composed. dbg_AssertPosition points it at its own copy.
extern const char *dbg_AssertFile;
extern int dbg_AssertLine;

// Evaluates the arguments of a passing ASSERT, as a failing one would.
template <typename... Args>
inline void dbg_AssertArguments(const Args &...)
{
}

#define DBPRINTF(...) dbg_Printf(__VA_ARGS__)
#define DBMB(...) dbg_MessageBox(__VA_ARGS__)
#define DBERROR(...) (dbg_ErrorPosition(__FILE__, __LINE__), dbg_ErrorBox(__VA_ARGS__))
// The position is recorded on every pass, before the condition is evaluated,
// and the arguments are always evaluated; only a failing check calls dbg_Assert.
#define ASSERT(condition, ...)                                               \
    (dbg_AssertFile = __FILE__, dbg_AssertLine = __LINE__,                   \
     (condition) ? (dbg_AssertArguments(__VA_ARGS__), 0) : dbg_Assert(0, __VA_ARGS__))

#endif
