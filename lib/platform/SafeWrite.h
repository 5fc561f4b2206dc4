// Replacing a file so that it is at every instant either its old bytes or
// its complete new bytes: the new contents go to a temporary beside it,
// which then takes its name in one rename.
#ifndef SAFEWRITE_H
#define SAFEWRITE_H

#include <cstdio>
#include <string>

// The file that writing to path should replace: when path is a symbolic
// link, the end of its chain of links (a relative link read from the link's
// folder), so that the link itself stays; otherwise path. Empty, with errno
// set, when a link cannot be followed (a loop, a name too long). On Windows,
// path.
std::string platformWriteTarget(const std::string &path);

// Creates a new file beside target to hold its replacement: target + ".tmp",
// or ".tmp1" up to ".tmp99" when those names are taken (an existing file is
// never opened). Opened for writing with mode ("w", text, or "wb"), its name
// in temp. Null, with errno set and temp empty, when none can be created.
FILE *platformCreateTemporary(const std::string &target, std::string &temp, const char *mode);

// platformCreateTemporary, with the new temporary registered for removal
// should a signal end the program (interruptRemoveOnSignal; *slot := its
// slot for interruptForget, -1 when none). On POSIX the signals are held
// meanwhile, so that none lands between the creation and the registration.
FILE *platformCreateTemporaryRemovedOnSignal(const std::string &target, std::string &temp, const char *mode,
                                             int *slot);

// Gives temp the permission bits of target and, where the system allows,
// its owner and group, so that the replacement is the same kind of file.
// Returns 1, also when target does not exist (temp keeps its own); 0 with
// errno set when the bits cannot be set. On Windows, 1 and nothing changes.
int platformMatchFileMode(const std::string &target, const std::string &temp);

// Puts a finished temporary (made by platformCreateTemporaryRemovedOnSignal,
// slot its slot) in place of target: target's permission bits, then one
// rename. Returns 1; or 0 with the system's reason in why and the temporary
// removed. Either way the slot is forgotten.
int platformCommitTemporary(const std::string &temp, const std::string &target, int slot, std::string &why);

// Removes a temporary that is not to be put in place, then forgets its slot
// (in that order, so that a signal in between finds nothing left to remove).
void platformDiscardTemporary(const std::string &temp, int slot);

// Puts temp in place of target in one step (an existing file is replaced).
// Returns 1, or 0 with the reason in GetLastError; temp is then left as it
// was, for the caller to remove.
int platformReplaceFile(const std::string &temp, const std::string &target);

#endif
