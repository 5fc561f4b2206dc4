// A file a program was given to read, checked before its loader sees it, so
// that a missing file, a folder or an empty file is told in the program's
// own words (the name as the user wrote it, then the reason) and never
// reaches the loader's reports.
#ifndef INPUTFILE_H
#define INPUTFILE_H

#include <cstddef>

// How many first bytes a check reads, and how many a message shows.
#define INPUT_HEAD_SIZE 64
#define INPUT_SHOWN_BYTES 4

struct InputHead {
    unsigned char bytes[INPUT_HEAD_SIZE];
    size_t length;
};

// 1 when path names something other than a folder that opens for reading
// and holds at least one byte, with its first bytes (up to INPUT_HEAD_SIZE)
// in head. Otherwise 0 with the reason in why: the system's text ("No such
// file or directory"), "is a folder", or "empty file, not KIND" ("empty
// file, not a model" for kind "a model").
int inputCheck(const char *path, const char *kind, InputHead *head, char *why, size_t whySize);

// The first INPUT_SHOWN_BYTES bytes (fewer when there are fewer) as a quoted
// C string: printable ASCII as it is, \" and \\, \t \n \r, the rest as \xHH
// ("\x89PNG" for a PNG image).
void inputQuote(const InputHead *head, char *out, size_t outSize);

#endif // INPUTFILE_H
