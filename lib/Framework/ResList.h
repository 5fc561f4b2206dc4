// What the resource list scanner (ResLex.l), the parser (ResParse.y) and
// the resource manager share. Not for use outside these three.
#ifndef FRAMEWORK_RESLIST_H
#define FRAMEWORK_RESLIST_H

#include <cstdint>

#include "platform.h"

// Token slots: a ring of ten, each holding one token value of at most 254
// characters. A longer token is a token buffer overflow.
#define RES_TOKEN_SLOTS 10
#define RES_TOKEN_SIZE 255

// Scanner. resScanStart gives it the text (length bytes; a zero byte ends
// the input early) and starts at line 1, at the beginning of a line;
// resScanEnd drops all scanner state so that the next list starts afresh.
void resScanStart(const char *text, uint32_t length);
void resScanEnd(void);
// The current line (from 1) and the text of the current token: an
// identifier or keyword as written, a quoted text's value, a character
// token's character, and "" at the end of the input.
int resScanLine(void);
const char *resScanTokenText(void);
// TRUE once a token was too long for its slot: it has been reported, the
// scanner gave end of input, and the list fails.
BOOL resScanOverflowed(void);

// Parser: 0 when the whole list parsed and every line succeeded.
int res_parse(void);
// The one report form of the list, with the current line and token text.
void resParseReport(const char *message, int token);

// The meaning of a directory line, given by the resource manager.
void resDirectoryLine(const char *path);

#endif
