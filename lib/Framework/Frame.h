// Whole-file loading and saving, string hashes and small helpers.
#ifndef FRAMEWORK_FRAME_H
#define FRAMEWORK_FRAME_H

#include <cstdint>
#include "platform.h"

// Declares the file, hash, path and percentage helpers; the BOOL functions return FALSE after
// reporting a failure, and their size outputs leave out the added zero byte.
BOOL frameLoadFile(const char *name, char **buffer, uint32_t *size);
BOOL frameLoadFileToBuffer(const char *name, char *buffer, unsigned bufferSize, uint32_t *size);
BOOL frameSaveFile(const char *name, const char *buffer, uint32_t size);
uint32_t frameHashString(const char *text);
uint32_t frameHashStringNoCase(const char *text);
void frameSplitPath(const char *path, int *dot, int *slash);
int framePercent(const char *file, int line, int a, int b);
int framePerNum(const char *file, int line, int range, int a, int b);
const char *frameSystemErrorText(DWORD code);

// Both macros pass the place of use, so a zero divisor is reported where the macro stands.
#define PERCENT(a, b) framePercent(__FILE__, __LINE__, (a), (b))
#define PERNUM(range, a, b) framePerNum(__FILE__, __LINE__, (range), (a), (b))

#endif
