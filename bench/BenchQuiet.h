// Sends standard output to nowhere while it lives: the messages of the code
// a benchmark times are not part of its report.
#ifndef BENCH_QUIET_H
#define BENCH_QUIET_H

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

struct Quiet {
    int saved;
    Quiet() {
        fflush(stdout);
        saved = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~Quiet() {
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

#endif
