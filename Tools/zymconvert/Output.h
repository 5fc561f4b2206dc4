// Writing a file whole or not at all: the bytes go to a temporary beside
// it (removed if a signal ends the run), which then takes its name.
#ifndef ZYMCONVERT_OUTPUT_H
#define ZYMCONVERT_OUTPUT_H

#include <string>

// Writes bytes as the file path. A symbolic link stays a link and the file
// it leads to is replaced; a replaced file keeps its permission bits. Returns
// 1, or 0 with one line on standard error naming the file and the system's
// reason; the old file, if any, is then as it was and no temporary is left.
int zcWriteFile(const std::string &path, const std::string &bytes);

#endif
