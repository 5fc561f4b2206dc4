// Runs Cleaver on a command line and raises a signal at a chosen point of a
// chosen file's save, as Ctrl-C or a kill would arrive there:
//   interruptprog STEP N SIGNAL COUNT PATTERN [options]
// raises SIGNAL (a number) COUNT times when the save of the N-th file
// (counted from 1) reaches STEP ("written" or "backed up").
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cleaver.h"

static const char *wantedStep;
static int wantedFile, signalNumber, raises, seen;

static void OnStep(const char *step, const char *name) {
    (void)name;
    if (strcmp(step, wantedStep) != 0 || ++seen != wantedFile) return;
    for (int i = 0; i < raises; i++) raise(signalNumber);
}

int main(int argc, char **argv) {
    if (argc < 6) return 2;
    wantedStep = argv[1];
    wantedFile = atoi(argv[2]);
    signalNumber = atoi(argv[3]);
    raises = atoi(argv[4]);
    CleaverSaveHook = OnStep;
    // The program name, then Cleaver's own arguments.
    argv[4] = argv[0];
    return CleaverMain(argc - 4, argv + 4);
}
