// Runs the platform helpers and the framework's file calls in a process of
// this build, for tests that check them on the build's own system (a
// Windows build under wine as well):
//   platprog path P   prints platformNativePath(P)
//   platprog error    prints, in brackets, the reason text for opening a missing file
//   platprog load P   loads P with frameLoadFile and frameLoadFileToBuffer and
//                     prints the size and the bytes of each, in brackets
#include <cstdio>
#include <cstring>

#include "Debug.h"
#include "Frame.h"
#include "Mem.h"
#include "platform.h"

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "path") == 0 && argc > 2) {
        printf("%s\n", platformNativePath(argv[2]).c_str());
        return 0;
    }
    if (strcmp(mode, "error") == 0) {
        HANDLE file = CreateFileA("no such file.txt", GENERIC_READ, FILE_SHARE_READ, NULL,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
        if (file != INVALID_HANDLE_VALUE) return 1;
        printf("[%s]\n", frameSystemErrorText(GetLastError()));
        return 0;
    }
    if (strcmp(mode, "load") == 0 && argc > 2) {
        char *data = NULL;
        uint32_t size = 0;
        if (!frameLoadFile(argv[2], &data, &size)) return 1;
        printf("%u [%s]\n", (unsigned)size, data);
        FREE(data);
        char buffer[64];
        if (!frameLoadFileToBuffer(argv[2], buffer, sizeof buffer, &size)) return 1;
        printf("%u [%s]\n", (unsigned)size, buffer);
        return 0;
    }
    return 2;
}
