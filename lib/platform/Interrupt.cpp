// Signal handlers that end a run without leaving temporaries behind.
#include "Interrupt.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#define platformUnlink _unlink
#define platformExitNow _exit
#else
#include <unistd.h>
#define platformUnlink unlink
#define platformExitNow _exit
#endif

namespace {

const int kSlots = 256;
// Copies of the registered paths; a slot is cleared before its copy is freed,
// so the handler never reads freed memory.
char *volatile slots[kSlots];
// Both flags are volatile sig_atomic_t because the handler and the normal code share them.
volatile sig_atomic_t caught = 0;
volatile sig_atomic_t deferring = 0;

void removeRegistered(void)
{
    for (int i = 0; i < kSlots; i++) {
        // Read once into a local, so the pointer tested is the one used even if the slot changes.
        // Nothing is freed here, as free may not be called from a signal handler.
        char *path = slots[i];
        if (path) platformUnlink(path);
    }
}

extern "C" void onSignal(int signal)
{
    if (deferring && !caught) {
        caught = signal;
#ifdef _WIN32
        ::signal(signal, onSignal); // the system's runtime resets the handler
#endif
        return;
    }
    removeRegistered();
    // _exit skips exit handlers and stdio flushing, which are not allowed in a signal handler.
    // SIGINT, number 2, gives status 130.
    platformExitNow(128 + signal);
}

void handle(int signal)
{
#ifdef _WIN32
    ::signal(signal, onSignal);
#else
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets many interrupted system calls resume, so a deferred signal does not make
    // them fail with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
#endif
}

} // namespace

void interruptInstall(int defer)
{
    // Set before the handlers go in, so the first signal already finds the chosen mode.
    deferring = defer ? 1 : 0;
    handle(SIGINT);
    handle(SIGTERM);
#ifndef _WIN32
    handle(SIGHUP);
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
#endif
}

int interruptCaught(void)
{
    return caught;
}

int interruptExitStatus(int signal)
{
    return 128 + signal;
}

const char *interruptSignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
#ifndef _WIN32
    case SIGHUP:
        return "SIGHUP";
#endif
    default:
        return "a signal";
    }
}

int interruptRemoveOnSignal(const char *path)
{
    if (!path) return -1;
    // Takes the lowest free slot, so a forgotten number may be handed out again; forget each slot
    // just once.
    for (int i = 0; i < kSlots; i++) {
        if (slots[i]) continue;
        size_t length = strlen(path) + 1;
        char *copy = (char *)malloc(length);
        // Running out of memory also gives -1, as does a null path.
        if (!copy) return -1;
        memcpy(copy, path, length);
        // Published only once the copy is complete, so the handler never sees half a path.
        slots[i] = copy;
        return i;
    }
    return -1;
}

void interruptForget(int slot)
{
    if (slot < 0 || slot >= kSlots) return;
    char *path = slots[slot];
    slots[slot] = nullptr;
    free(path);
}
