// Cleaver: builds polygon BSP trees for the model files one wildcard pattern
// names, keeping each old file as a ".bak" backup.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "Frame.h"
#include "Mem.h"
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

// The system's reason for a failed file operation, on standard error, after
// the line on standard output that says what failed.
static void SayWhy(const char *name, const char *why) {
    fflush(stdout);
    fprintf(stderr, "%s: %s\n", name, why);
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

    // Never replace a readable model with one the next load would refuse.
    char reason[512];
    if (!gm_IMDCanSave(model, 1, reason, sizeof reason)) {
        printf("%s - %s left unchanged\n", reason, name);
        ReleaseModel(model);
        return 0;
    }

    printf("Creating backup\n");
    DeleteFileA(backup);
    if (!MoveFileA(name, backup)) {
        DWORD code = GetLastError();
        printf("Unable to create backup file - %s. Saving aborted\n", backup);
        SayWhy(backup, frameSystemErrorText(code));
        ReleaseModel(model);
        return 0;
    }
    printf("Saving IMD - %s\n", name);
    errno = 0;
    if (!gm_IMDSave(name, model, 1)) {
        int saveError = errno;
        SayWhy(name, saveError ? strerror(saveError) : "the model could not be written");
        // Never leave a half-written model: put the old file back.
        DeleteFileA(name);
        if (MoveFileA(backup, name)) {
            printf("Unable to save IMD - %s. Old file restored\n", name);
        } else {
            DWORD code = GetLastError();
            printf("Unable to save IMD - %s. Old file kept as %s\n", name, backup);
            SayWhy(backup, frameSystemErrorText(code));
        }
        ReleaseModel(model);
        return 0;
    }
    ReleaseModel(model);
    return 1;
}

// The names of the files that failed, for the list at the end of a run.
struct FailedFiles {
    char **names;
    int count;
    int capacity;
};

static void RememberFailure(FailedFiles *failed, const char *name) {
    if (failed->count == failed->capacity) {
        int capacity = failed->capacity ? failed->capacity * 2 : 16;
        char **names = (char **)MALLOC(sizeof(char *) * (size_t)capacity);
        if (!names) return; // the list is a courtesy; the counts stay right
        if (failed->count) memcpy(names, failed->names, sizeof(char *) * (size_t)failed->count);
        if (failed->names) FREE(failed->names);
        failed->names = names;
        failed->capacity = capacity;
    }
    size_t length = strlen(name) + 1;
    char *copy = (char *)MALLOC(length);
    if (!copy) return;
    memcpy(copy, name, length);
    failed->names[failed->count++] = copy;
}

// Lists the failed files on standard error, one a line, and forgets them.
static void ListFailures(FailedFiles *failed) {
    if (failed->count) fprintf(stderr, "Files that failed:\n");
    for (int i = 0; i < failed->count; i++) {
        fprintf(stderr, "%s\n", failed->names[i]);
        FREE(failed->names[i]);
    }
    if (failed->names) FREE(failed->names);
    failed->count = failed->capacity = 0;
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
    FailedFiles failures = {NULL, 0, 0};
    do {
        char path[MAX_MODEL_PATH];
        processed++;
        if (dirLength + strlen(found.cFileName) >= sizeof path) {
            printf("Loading IMD File - %.*s%s\n", (int)dirLength, pattern, found.cFileName);
            printf("Path too long - skipped\n");
            failed++;
            RememberFailure(&failures, found.cFileName);
            continue;
        }
        snprintf(path, sizeof path, "%.*s%s", (int)dirLength, pattern, found.cFileName);
#ifndef _WIN32
        // The search read '\\' as a directory separator: open the match by
        // the same path.
        for (size_t i = 0; i < dirLength; i++)
            if (path[i] == '\\') path[i] = '/';
#endif
        if (!ProcessModelFile(path, buildBsp, psx)) {
            failed++;
            RememberFailure(&failures, path);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);

    printf("%d files processed\n", processed);
    if (failed > 0) printf("%d files were unsuccessfully processed\n", failed);
    fflush(stdout);
    ListFailures(&failures);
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
