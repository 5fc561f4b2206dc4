// Runs one report situation in a fresh process, for tests that need the
// process's starting state, its exit status or its standard error.
//   dbgprog assert   an assertion with no hook: the box decides
//   dbgprog hook1    an assertion hook that answers 1 (terminate)
//   dbgprog hook2    an assertion hook that answers 2 (break)
//   dbgprog fresh    error and assertion texts before any position is recorded
//   dbgprog notice   a notice box with no hook
//   dbgprog ask      a Yes/No/Cancel box; prints the answer
#include <cstdio>
#include <cstring>

#include "Debug.h"

static int answerWith1(const char *) { return 1; }
static int answerWith2(const char *) { return 2; }
static int recordText(const char *text)
{
    printf("[%s]\n", text);
    return 3;
}

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "assert") == 0) {
        printf("before\n");
        ASSERT(FALSE, "boom %d", 7);
        printf("after\n");
        return 0;
    }
    if (strcmp(mode, "hook1") == 0 || strcmp(mode, "hook2") == 0) {
        dbg_SetAssertCallback(mode[4] == '1' ? answerWith1 : answerWith2);
        ASSERT(FALSE, "hooked");
        printf("after\n");
        return 0;
    }
    if (strcmp(mode, "fresh") == 0) {
        dbg_SetErrorBoxCallback(recordText);
        dbg_SetAssertCallback(recordText);
        dbg_ErrorBox("plain %s", "error");
        dbg_Assert(0, "plain %s", "assertion");
        return 0;
    }
    if (strcmp(mode, "notice") == 0) {
        DBMB("note %d", 1);
        printf("returned\n");
        return 0;
    }
    if (strcmp(mode, "ask") == 0) {
        int answer = MessageBoxA(NULL, "question", "caption", MB_YESNOCANCEL | MB_ICONWARNING);
        printf("%d\n", answer);
        return 0;
    }
    return 2;
}
