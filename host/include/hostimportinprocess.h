// The import of scene file bytes in the calling process, for the fuzz target
// of the mapping from Assimp's scene to the modeller's: in the import child
// the mapping runs where a fuzzer cannot see it. Only in builds with Assimp.
#ifndef HOSTIMPORTINPROCESS_H
#define HOSTIMPORTINPROCESS_H

#include <cstddef>
#include <string>

// Assimp's read of the bytes alone (no mapping), in the import child under
// the import limits (hostImportSetLimits). True when the child ended by
// itself, with a scene or with Assimp's refusal; false when it crashed or
// passed a limit, so that a read in this process would do the same.
bool hostImportReadsInChild(const void *data, size_t size, const char *formatHint);

// What hostImportDescribeMemory does in its child, here: Assimp's read and
// the mapping of its scene into a scene description.
bool hostImportDescribeMemoryHere(const void *data, size_t size, const char *formatHint,
                                  const char *source, double scale, std::string &description,
                                  std::string &error);

#ifdef _WIN32
// The import child's whole work on Windows (zymimport.exe's main): the
// request from standard input, the answer to standard output. Returns the
// child's exit status.
int hostImportServeChild();
#endif

#endif // HOSTIMPORTINPROCESS_H
