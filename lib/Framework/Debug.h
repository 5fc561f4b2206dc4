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

#define DBPRINTF(...) dbg_Printf(__VA_ARGS__)
#define DBMB(...) dbg_MessageBox(__VA_ARGS__)
#define DBERROR(...) (dbg_ErrorPosition(__FILE__, __LINE__), dbg_ErrorBox(__VA_ARGS__))
// The position is recorded on every pass and the arguments are always evaluated.
#define ASSERT(condition, ...) \
    (dbg_AssertPosition(__FILE__, __LINE__), dbg_Assert((condition) != 0, __VA_ARGS__))

#endif
