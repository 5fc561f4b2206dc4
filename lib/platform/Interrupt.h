// A run ended from outside: Ctrl-C (SIGINT), a kill (SIGTERM) or a closed
// terminal (SIGHUP, where there is one). Programs that write files install
// these handlers so that no temporary of theirs outlives the process, and so
// that Cleaver can end between two files instead of in the middle of one.
#ifndef INTERRUPT_H
#define INTERRUPT_H

// Installs the handlers. With defer set, the first signal only records
// itself (interruptCaught) and the program stops at its next safe point; a
// second signal, or any signal without defer, removes every registered file
// and ends the process at once with 128 + the signal number.
// Also ignores SIGPIPE and SIGXFSZ, so that a closed output or a file size
// limit makes writes fail with a reason (EPIPE, EFBIG) instead of ending the
// process with half a file written.
void interruptInstall(int defer);

// The signal caught so far (SIGINT, SIGTERM, SIGHUP), or 0.
int interruptCaught(void);

// The exit status of a run ended by the signal: 128 + its number.
int interruptExitStatus(int signal);

// The signal's name ("SIGINT"), for messages.
const char *interruptSignalName(int signal);

// Registers a file to be removed when a signal ends the process (the path
// is copied). Returns its slot, or -1 when all 256 slots are taken.
int interruptRemoveOnSignal(const char *path);

// Forgets a registered file (the file itself stays). Accepts -1.
void interruptForget(int slot);

#endif
