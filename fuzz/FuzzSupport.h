// Helpers shared by the fuzz targets: a scratch file of the process's own and
// a check that every tracked block came back.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>

// A file name unique to this process, made once (under TMPDIR or /tmp), with
// the suffix appended; the file is removed when the process exits. Never
// none: on failure the process aborts, as a fuzz target must not go on.
const char *fuzzScratchFile(const char *suffix);
// Writes the bytes to the file, replacing it; aborts on failure.
void fuzzWriteFile(const char *path, const uint8_t *data, size_t size);
// Sends standard output to nowhere: the library's trace lines only slow a
// fuzzer down.
void fuzzQuiet(void);
// Answers every report of the framework without a box: assertions go on,
// error and notice boxes count as shown, debugger output is off. Decoders
// report bad data that way, which is not a fault.
void fuzzAnswerReports(void);
// Aborts, naming what, when fewer or more tracked blocks are live than at
// the recorded count.
void fuzzExpectBlocks(int expected, const char *what);

#endif
