// Cleaver: builds polygon BSP trees for the model files one wildcard pattern
// names, keeping each old file as a ".bak" backup.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "Imd.h"
#include "Tex.h"
#include "Bspmaths.h"
#include "Bsptree.h"

// A backup name is formed in a buffer of this size, ".bak" included.
#define BACKUP_NAME_SIZE 256
#define MAX_MODEL_PATH 1024

// The reader hands every textured corner to this hook. Cleaver keeps the
// coordinates exactly as read and uses no hardware texture pages.
int gm_TranslateTexCoords(int u, int v, int16_t *page, int16_t *aux, uint8_t *outU,
                          uint8_t *outV, int texpage, uint32_t flags) {
    (void)texpage;
    (void)flags;
    *outU = (uint8_t)u;
    *outV = (uint8_t)v;
    *page = 0;
    *aux = 0;
    return 1;
}

static void PrintUsage(void) {
    printf("Usage: Cleaver input_imd [-dnewtexturepcx] [-psx | -nobsp] [-v] [-w]\n");
    printf("input_imd can use wild cards\n");
    printf("\nCleaver V4.3 - %s %s\n", __DATE__, __TIME__);
    printf("Polygon BSP builder for IMD and ZYM models\n");
}

// Releases a model with everything Cleaver attached to it: the tree it built
// and the texture page entry its load registered.
static void ReleaseModel(ImdShape *model) {
    FreeBspTree(model);
    if (model->texpage >= 0) gm_TexRelease(model->texpage);
    gm_IMDRelease(model);
}

// Loads, converts, builds and saves one model file. Returns 1 when the file
// was rewritten, 0 when it counts as failed.
static int ProcessModelFile(const char *name, int buildBsp, int psx) {
    char backup[BACKUP_NAME_SIZE];

    printf("Loading IMD File - %s\n", name);
    if (strlen(name) + sizeof ".bak" > sizeof backup) {
        printf("File name too long to form its backup name - %s\n", name);
        return 0;
    }
    snprintf(backup, sizeof backup, "%s.bak", name);

    gm_IMDClearLastError();
    void *loaded = gm_IMDLoad(name, 0);
    if (!loaded) {
        printf("IMD Load failed...\n");
        fflush(stdout);
        if (gm_IMDLastError()[0]) fprintf(stderr, "%s: %s\n", name, gm_IMDLastError());
        return 0;
    }
    if (*(uint32_t *)loaded & IMD_XEFFECT) {
        // Effect and projectile records are not models: leave the file alone.
        printf("Not a model (effect or projectile file) - %s left unchanged\n", name);
        gm_IMDRelease((ImdShape *)loaded);
        return 0;
    }
    ImdShape *model = (ImdShape *)loaded;

    if (psx) {
        printf("Converting to PlayStation\n");
        for (int i = 0; i < model->npolys; i++) {
            model->polys[i].flags &= ~PF_TEXTURED;
            model->polys[i].flags |= PF_PSX;
        }
    }

    if (buildBsp) {
        printf("Generating BSP\n");
        if (!BuildModelBsp(model)) {
            printf("BSP build failed - %s left unchanged\n", name);
            ReleaseModel(model);
            return 0;
        }
        if (VerboseMode) {
            printf("Polygon BSP completed - summary:-\nNumber Of Polygons=%d\nNumber Of "
                   "Points=%d\nNumber Of Connectors=%d\n\n",
                   model->npolys, model->npoints, model->nconnectors);
            DumpNodeCount = 0;
            DumpPolyCount = 0;
            DumpBspTree(model->bsp);
        }
    }

    printf("Creating backup\n");
    DeleteFileA(backup);
    if (!MoveFileA(name, backup)) {
        printf("Unable to create backup file - %s. Saving aborted\n", backup);
        ReleaseModel(model);
        return 0;
    }
    printf("Saving IMD - %s\n", name);
    if (!gm_IMDSave(name, model, 1)) {
        // Never leave a half-written model: put the old file back.
        DeleteFileA(name);
        if (MoveFileA(backup, name))
            printf("Unable to save IMD - %s. Old file restored\n", name);
        else
            printf("Unable to save IMD - %s. Old file kept as %s\n", name, backup);
        ReleaseModel(model);
        return 0;
    }
    ReleaseModel(model);
    return 1;
}

int CleaverMain(int argc, char **argv) {
    int buildBsp = 1, psx = 0;

    VerboseMode = 0;
    for (int i = 2; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] != '-') {
            printf("Bad usage\n");
            PrintUsage();
            return -1;
        }
        switch (tolower((unsigned char)arg[1])) {
        case 'd': // names a new texture page; accepted, not used
            break;
        case 'n':
            buildBsp = 0;
            break;
        case 'p':
            psx = 1;
            break;
        case 'v':
            VerboseMode = 1;
            printf("Entering Verbose mode\n");
            break;
        case 'w':
            WarningsMode = 1;
            printf("Entering Warnings mode\n");
            break;
        default:
            printf("Bad option\n");
            PrintUsage();
            return -1;
        }
    }

    WIN32_FIND_DATAA found;
    HANDLE search = argc >= 2 ? FindFirstFileA(argv[1], &found) : INVALID_HANDLE_VALUE;
    if (search == INVALID_HANDLE_VALUE) {
        printf("No matching files\n");
        PrintUsage();
        return -1;
    }

    // Matches are worked on where they were found: the pattern's directory
    // joined with the found name.
    const char *pattern = argv[1];
    size_t dirLength = 0;
    for (size_t i = 0; pattern[i]; i++)
        if (pattern[i] == '/' || pattern[i] == '\\') dirLength = i + 1;

    int processed = 0, failed = 0;
    do {
        char path[MAX_MODEL_PATH];
        processed++;
        if (dirLength + strlen(found.cFileName) >= sizeof path) {
            printf("Loading IMD File - %.*s%s\n", (int)dirLength, pattern, found.cFileName);
            printf("Path too long - skipped\n");
            failed++;
            continue;
        }
        snprintf(path, sizeof path, "%.*s%s", (int)dirLength, pattern, found.cFileName);
        if (!ProcessModelFile(path, buildBsp, psx)) failed++;
    } while (FindNextFileA(search, &found));
    FindClose(search);

    printf("%d files processed\n", processed);
    if (failed > 0) printf("%d files were unsuccessfully processed\n", failed);
    return failed > 0 ? 1 : 0;
}

#ifndef CLEAVER_EMBEDDED
#include "FrameResource.h"

// The framework shuts down with the run: its resource registry, empty in
// Cleaver, is released.
int main(int argc, char **argv) {
    int status = CleaverMain(argc, argv);
    resShutDown();
    return status;
}
#endif
