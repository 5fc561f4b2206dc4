// zymimport.exe: the import child of the Windows build's zymexport (and of
// any program of the modeller's library), which starts it in a job object
// for each import of a scene file; not a program to run by hand.
#include <cstdio>
#include <cstring>

#include "hostimportinprocess.h"

int main(int argc, char **argv)
{
    if (argc != 2 || strcmp(argv[1], "--import-child") != 0) {
        fprintf(stderr, "zymimport: the scene import child of zymexport, started by it; not to be run by hand\n");
        return 2;
    }
    return hostImportServeChild();
}
