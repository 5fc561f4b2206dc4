// Cleaver: builds polygon BSP trees for the model files one wildcard pattern
// names, keeping each old file as a ".bak" backup.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <string>

#include "platform.h"
#include "Interrupt.h"
#include "SafeWrite.h"
#include "Frame.h"
#include "Mem.h"
#include "Imd.h"
#include "Pcx.h"
#include "Tex.h"
#include "cleaver.h"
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

// ---------------------------------------------------------------------------
// Texture page remapping

// Coordinates are bytes, so a page may be at most this wide and tall.
#define MAX_PAGE_SIZE 256
// Start of the best-match scan: more differences than any block can have.
#define NO_MATCH 99999

int CountDifferences(const uint8_t *a, const uint8_t *b, int length) {
    int count = 0;
    for (int i = 0; i < length; i++)
        if (a[i] != b[i]) count++;
    return count;
}

// The rectangle of texels a polygon's coordinates span: w columns from
// minU and h rows from minV, h being one less than the rows the corners
// cover.
struct TexBlock {
    int minU, maxU, minV, maxV, w, h;
};

static int HasTexCoords(const ImdPoly *poly) {
    return (poly->flags & (PF_TEXTURED | PF_PSX)) && poly->texcoord != NULL && poly->npnts > 0;
}

static TexBlock PolyBlock(const ImdPoly *poly) {
    TexBlock b = {99999, 0, 99999, 0, 0, 0};
    for (int j = 0; j < poly->npnts; j++) {
        int u = poly->texcoord[2 * j], v = poly->texcoord[2 * j + 1];
        if (u < b.minU) b.minU = u;
        if (u > b.maxU) b.maxU = u;
        if (v < b.minV) b.minV = v;
        if (v > b.maxV) b.maxV = v;
    }
    b.w = b.maxU - b.minU + 1;
    b.h = b.maxV - b.minV;
    return b;
}

// Whether the block's h rows at (x, y) of the new page equal those of the old.
static int BlockMatches(const TexPage *from, const TexBlock &b, const TexPage *to, int x, int y) {
    for (int r = 0; r < b.h; r++) {
        const uint8_t *oldRow = from->pixels + (size_t)from->width * (b.minV + r) + b.minU;
        const uint8_t *newRow = to->pixels + (size_t)to->width * (y + r) + x;
        if (memcmp(oldRow, newRow, (size_t)b.w) != 0) return 0;
    }
    return 1;
}

// Differences of the block at (x, y), summed until they pass limit.
static int BlockDifferences(const TexPage *from, const TexBlock &b, const TexPage *to, int x,
                            int y, int limit) {
    int sum = 0;
    for (int r = 0; r < b.h && sum <= limit; r++) {
        const uint8_t *oldRow = from->pixels + (size_t)from->width * (b.minV + r) + b.minU;
        const uint8_t *newRow = to->pixels + (size_t)to->width * (y + r) + x;
        sum += CountDifferences(oldRow, newRow, b.w);
    }
    return sum;
}

int RemapToTexturePage(ImdShape *level, int newPage) {
    const TexPage *from = gm_TexPage(level->texpage);
    const TexPage *to = gm_TexPage(newPage);
    if (from == NULL || from->pixels == NULL) {
        printf("Texture page %d has no image to remap from\n", level->texpage);
        return 0;
    }
    if (to == NULL || to->pixels == NULL) {
        printf("Texture page %d has no image to remap to\n", newPage);
        return 0;
    }
    if (to->width > MAX_PAGE_SIZE || to->height > MAX_PAGE_SIZE) {
        printf("New texture page is larger than %d x %d texels\n", MAX_PAGE_SIZE, MAX_PAGE_SIZE);
        return 0;
    }

    // Every block must be readable in the old page and leave a position to
    // try in the new one; check them all before any polygon is changed.
    for (int i = 0; i < level->npolys; i++) {
        const ImdPoly *poly = &level->polys[i];
        if (!HasTexCoords(poly)) continue;
        TexBlock b = PolyBlock(poly);
        if (b.minU + b.w > from->width || b.minV + b.h > from->height) {
            printf("Polygon %d/%d: block (%d,%d)->(%d,%d) lies outside the old texture page\n", i,
                   level->npolys, b.minU, b.minV, b.maxU, b.maxV);
            return 0;
        }
        if (b.w >= to->width || b.h >= to->height) {
            printf("Polygon %d/%d: block (%d,%d)->(%d,%d) does not fit the new texture page\n", i,
                   level->npolys, b.minU, b.minV, b.maxU, b.maxV);
            return 0;
        }
    }

    for (int i = 0; i < level->npolys; i++) {
        ImdPoly *poly = &level->polys[i];
        if (!HasTexCoords(poly)) continue;
        TexBlock b = PolyBlock(poly);

        int X = 0, Y = 0, found = 0;
        for (int y = 0; y < to->height - b.h && !found; y++) {
            for (int x = 0; x < to->width - b.w; x++) {
                if (BlockMatches(from, b, to, x, y)) {
                    X = x;
                    Y = y;
                    found = 1;
                    break;
                }
            }
        }

        if (!found) {
            printf("No perfect match found for (%d,%d)->(%d,%d) Polygon %d/%d  Scanning...\n",
                   b.minU, b.minV, b.maxU, b.maxV, i, level->npolys);
            int best = NO_MATCH, bestX = 0, bestY = 0;
            for (int y = 0; y < to->height - b.h; y++) {
                for (int x = 0; x < to->width - b.w; x++) {
                    int sum = BlockDifferences(from, b, to, x, y, best);
                    if (sum < best) {
                        best = sum;
                        bestX = x;
                        bestY = y;
                    }
                }
            }
            // An empty block always matches exactly, so h * w is not 0 here.
            int texels = b.h * b.w;
            int percentage = texels > 0 ? best * 100 / texels : 0;
            printf("Best match is @(%d,%d) with %d differances - %d%%", bestX, bestY, best,
                   percentage);
            if (percentage > 20) printf(" ****** Not a good match!");
            printf("\n\n");
            X = bestX;
            Y = bestY;
        }

        if (b.h * b.w < 100) printf(" ********* Small polygon!\n");

        for (int j = 0; j < poly->npnts; j++) {
            poly->texcoord[2 * j] = (uint8_t)(poly->texcoord[2 * j] - b.minU + X);
            poly->texcoord[2 * j + 1] = (uint8_t)(poly->texcoord[2 * j + 1] - b.minV + Y);
        }
    }

    level->texpage = newPage;
    return 1;
}

// The page named with -d, loaded once for the whole run.
static PcxImage newPageImage;

// Loads the new texture page and registers it with its image; its registry
// index, or -1 with the reason on standard error. The texture line must be
// able to name it: NAME.pcx, the name without its directory.
static int LoadNewPage(const char *path) {
    fflush(stdout); // reasons go to standard error after what was printed so far
    const char *base = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    const char *dot = strchr(base, '.');
    if (dot == NULL || dot == base || strcmp(dot, ".pcx") != 0 || dot - base > 79) {
        fprintf(stderr,
                "%s: a new texture page must be named NAME.pcx (at most 79 characters before .pcx)\n",
                path);
        return -1;
    }
    if (!gm_PCXLoadFile(path, &newPageImage, NULL)) {
        fprintf(stderr, "%s: not a readable 8-bit PCX image\n", path);
        return -1;
    }
    if (newPageImage.width > MAX_PAGE_SIZE || newPageImage.height > MAX_PAGE_SIZE) {
        fprintf(stderr, "%s: %d x %d texels, more than a texture page holds (%d x %d)\n", path,
                newPageImage.width, newPageImage.height, MAX_PAGE_SIZE, MAX_PAGE_SIZE);
        gm_PCXRelease(&newPageImage);
        return -1;
    }
    int index = gm_TexLoadNew("", base, 0, 0, 0);
    if (index < 0 || !gm_TexSetImage(index, newPageImage.width, newPageImage.height,
                                     newPageImage.pixels)) {
        fprintf(stderr, "%s: the texture page registry is full\n", path);
        if (index >= 0) gm_TexRelease(index);
        gm_PCXRelease(&newPageImage);
        return -1;
    }
    return index;
}

// Gives back the new page's entry and image at the end of a run.
static void ReleaseNewPage(int newPage) {
    if (newPage < 0) return;
    gm_TexRelease(newPage);
    gm_PCXRelease(&newPageImage);
}

// Remaps every level of a model read from path onto the run's new page.
// The model's own page is loaded from the model's directory for the
// remap; the model then names a page entry of its own for the new page
// that keeps its old page type, so releasing the model frees no entry
// another model uses. Returns 1, or 0 with every level naming no page.
static int RemapModel(ImdShape *model, const char *path, int newPage) {
    int oldIndex = model->texpage;
    const TexPage *old = gm_TexPage(oldIndex);
    const TexPage *target = gm_TexPage(newPage);
    if (oldIndex < 0 || old == NULL) {
        printf("No texture page - nothing to remap\n");
        return 1;
    }
    char pagePath[MAX_MODEL_PATH + TEXPAGE_NAME_SIZE];
    size_t dirLength = 0;
    for (size_t i = 0; path[i]; i++)
        if (path[i] == '/' || path[i] == '\\') dirLength = i + 1;
    snprintf(pagePath, sizeof pagePath, "%.*s%s", (int)dirLength, path, old->name);

    PcxImage oldImage = {0, 0, NULL};
    if (!gm_PCXLoadFile(pagePath, &oldImage, NULL)) {
        fflush(stdout);
        fprintf(stderr, "%s: unable to load its texture page %s\n", path, pagePath);
        return 0;
    }
    gm_TexSetImage(oldIndex, oldImage.width, oldImage.height, oldImage.pixels);

    int ok = 0;
    int index = target != NULL ? gm_TexLoadNew("", target->name, old->type, 0, 0) : -1;
    if (index < 0) {
        fflush(stdout);
        fprintf(stderr, "%s: no texture page entry left for the new page\n", path);
    } else {
        gm_TexSetImage(index, target->width, target->height, target->pixels);
        ok = 1;
        for (ImdShape *level = model; level != NULL && ok; level = level->next)
            ok = RemapToTexturePage(level, index);
    }
    // The old page's entry is done with; after a failure the model's own
    // entry for the new page goes too, and no level names a page.
    for (ImdShape *level = model; level != NULL; level = level->next)
        level->texpage = ok ? index : -1;
    gm_TexRelease(oldIndex);
    if (!ok && index >= 0) gm_TexRelease(index);
    gm_PCXRelease(&oldImage);
    return ok;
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

void (*CleaverSaveHook)(const char *step, const char *name) = NULL;

static void SaveStep(const char *step, const char *name) {
    if (CleaverSaveHook) CleaverSaveHook(step, name);
}

// Says why a save failed: the model is as it was, and the reason follows.
static void SaveFailed(const char *name, const char *why) {
    printf("Unable to save IMD - %s. Old file restored\n", name);
    SayWhy(name, why);
}

// Replaces the model file name by the model, keeping the old file as its
// backup. The new model is written to a temporary beside the file, the
// backup is made as a second name of the old file, and the temporary then
// takes the file's place in one rename: at every instant the file holds its
// old bytes or all of its new ones. A symbolic link stays a link: the file
// it names is rewritten and backed up beside it. The rewritten file keeps
// the old one's permission bits (and owner and group where allowed).
// Returns 1 when the model was saved, 0 when the file was left as it was;
// backup := the backup's name.
static int SaveModel(const char *name, ImdShape *model, std::string &backup) {
    printf("Creating backup\n");
    std::string target = platformWriteTarget(name);
    if (target.empty()) {
        int error = errno;
        printf("Unable to create backup file - %s.bak. Saving aborted\n", name);
        SayWhy(name, strerror(error));
        return 0;
    }
    backup = target == name ? std::string(name) + ".bak" : target + ".bak";
    if (backup.size() + 1 > BACKUP_NAME_SIZE) {
        printf("File name too long to form its backup name - %s\n", target.c_str());
        return 0;
    }

    // A folder that takes no new file (read-only, full) could not have taken
    // the backup either: say so as for a backup that cannot be made.
    std::string temp;
    FILE *created = platformCreateTemporary(target, temp, "w");
    if (created == NULL) {
        int error = errno;
        printf("Unable to create backup file - %s. Saving aborted\n", backup.c_str());
        SayWhy(temp.empty() ? (target + ".tmp").c_str() : temp.c_str(), strerror(error));
        return 0;
    }
    fclose(created);
    int slot = interruptRemoveOnSignal(temp.c_str());
    errno = 0;
    int written = gm_IMDSave(temp.c_str(), model, 1);
    int saveError = errno;
    if (written && !platformMatchFileMode(target, temp)) {
        written = 0;
        saveError = errno;
    }
    if (!written) {
        remove(temp.c_str());
        interruptForget(slot);
        printf("Saving IMD - %s\n", name);
        SaveFailed(name, saveError ? strerror(saveError) : "the model could not be written");
        return 0;
    }
    SaveStep("written", name);

    DeleteFileA(backup.c_str());
    if (!CreateHardLinkA(backup.c_str(), target.c_str(), NULL) &&
        !CopyFileA(target.c_str(), backup.c_str(), TRUE)) {
        DWORD code = GetLastError();
        remove(temp.c_str());
        interruptForget(slot);
        printf("Unable to create backup file - %s. Saving aborted\n", backup.c_str());
        SayWhy(backup.c_str(), frameSystemErrorText(code));
        return 0;
    }
    SaveStep("backed up", name);

    printf("Saving IMD - %s\n", name);
    if (!platformReplaceFile(temp, target)) {
        DWORD code = GetLastError();
        remove(temp.c_str());
        interruptForget(slot);
        SaveFailed(name, frameSystemErrorText(code));
        return 0;
    }
    interruptForget(slot);
    return 1;
}

// Notes on standard error about a model that was saved: a rerun on a model
// Cleaver built before (each read lowers texture coordinates once more, and
// the backup now holds the earlier build), and levels left without polygons.
static void ReportAfterSave(const char *name, const std::string &backup, const ImdShape *model,
                            int hadTree, int lowered) {
    fflush(stdout);
    if (hadTree && lowered > 0) {
        fprintf(stderr,
                "%s: already built by Cleaver (it had a BSP tree); this run lowered %d texture "
                "coordinates once more, and %s now holds the earlier build, not the export\n",
                name, lowered, backup.c_str());
    }
    int number = 1;
    for (const ImdShape *level = model; level != NULL; level = level->next, number++) {
        if (gm_IMDWrittenPolyCount(level) == 0)
            fprintf(stderr, "%s: level %d has no polygons\n", name, number);
    }
}

// Loads, converts, builds and saves one model file. Returns 1 when the file
// was rewritten, 0 when it counts as failed.
static int ProcessModelFile(const char *name, int buildBsp, int psx, int remap, int newPage) {
    printf("Loading IMD File - %s\n", name);
    if (strlen(name) + sizeof ".bak" > BACKUP_NAME_SIZE) {
        printf("File name too long to form its backup name - %s\n", name);
        return 0;
    }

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
    // A stored tree means Cleaver has rewritten this file before.
    int hadTree = model->bsp != NULL;
    int lowered = gm_IMDLoweredTexCoords();

    if (psx) {
        printf("Converting to PlayStation\n");
        for (int i = 0; i < model->npolys; i++) {
            model->polys[i].flags &= ~PF_TEXTURED;
            model->polys[i].flags |= PF_PSX;
        }
    }

    if (remap) {
        printf("Remapping to new texture page\n");
        if (!RemapModel(model, name, newPage)) {
            printf("Error whilst remapping IMD\n");
            ReleaseModel(model);
            return 0;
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

    std::string backup;
    int saved = SaveModel(name, model, backup);
    if (saved) ReportAfterSave(name, backup, model, hadTree, lowered);
    ReleaseModel(model);
    return saved;
}

// File names for the lists at the end of a run: the files that failed, and
// those an interrupted run did not reach.
struct NameList {
    char **names;
    int count;
    int capacity;
};

static void RememberName(NameList *list, const char *name) {
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 16;
        char **names = (char **)MALLOC(sizeof(char *) * (size_t)capacity);
        if (!names) return; // the list is a courtesy; the counts stay right
        if (list->count) memcpy(names, list->names, sizeof(char *) * (size_t)list->count);
        if (list->names) FREE(list->names);
        list->names = names;
        list->capacity = capacity;
    }
    size_t length = strlen(name) + 1;
    char *copy = (char *)MALLOC(length);
    if (!copy) return;
    memcpy(copy, name, length);
    list->names[list->count++] = copy;
}

// Lists the names on standard error, one a line, and forgets them.
static void ListNames(NameList *list) {
    for (int i = 0; i < list->count; i++) {
        fprintf(stderr, "%s\n", list->names[i]);
        FREE(list->names[i]);
    }
    if (list->names) FREE(list->names);
    list->count = list->capacity = 0;
}

// Lists the failed files on standard error after their heading.
static void ListFailures(NameList *failed) {
    if (failed->count) fprintf(stderr, "Files that failed:\n");
    ListNames(failed);
}

int CleaverMain(int argc, char **argv) {
    int buildBsp = 1, psx = 0, remap = 0, newPage = -1;
    const char *newPagePath = NULL;

    VerboseMode = 0;
    for (int i = 2; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] != '-') {
            printf("Bad usage\n");
            PrintUsage();
            return -1;
        }
        switch (tolower((unsigned char)arg[1])) {
        case 'd': // -dNAME.pcx: remap onto that page; -d alone changes nothing
            if (arg[2]) {
                remap = 1;
                newPagePath = arg + 2;
            }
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

    if (remap) {
        newPage = LoadNewPage(newPagePath);
        if (newPage == -1) {
            printf("Unable to load new texture page\n");
            return -1;
        }
    }

    WIN32_FIND_DATAA found;
    HANDLE search = argc >= 2 ? FindFirstFileA(argv[1], &found) : INVALID_HANDLE_VALUE;
    if (search == INVALID_HANDLE_VALUE) {
        printf("No matching files\n");
        PrintUsage();
        ReleaseNewPage(newPage);
        return -1;
    }

    // Matches are worked on where they were found: the pattern's directory
    // joined with the found name.
    const char *pattern = argv[1];
    size_t dirLength = 0;
    for (size_t i = 0; pattern[i]; i++)
        if (pattern[i] == '/' || pattern[i] == '\\') dirLength = i + 1;

    int processed = 0, failed = 0;
    NameList failures = {NULL, 0, 0};
    // Ctrl-C or a kill ends the run between two files, never inside one.
    interruptInstall(1);
    int more = 1;
    do {
        if (interruptCaught()) break;
        char path[MAX_MODEL_PATH];
        processed++;
        if (dirLength + strlen(found.cFileName) >= sizeof path) {
            printf("Loading IMD File - %.*s%s\n", (int)dirLength, pattern, found.cFileName);
            printf("Path too long - skipped\n");
            failed++;
            RememberName(&failures, found.cFileName);
            continue;
        }
        snprintf(path, sizeof path, "%.*s%s", (int)dirLength, pattern, found.cFileName);
#ifndef _WIN32
        // The search read '\\' as a directory separator: open the match by
        // the same path.
        for (size_t i = 0; i < dirLength; i++)
            if (path[i] == '\\') path[i] = '/';
#endif
        if (!ProcessModelFile(path, buildBsp, psx, remap, newPage)) {
            failed++;
            RememberName(&failures, path);
        }
    } while ((more = FindNextFileA(search, &found)) != 0);
    ReleaseNewPage(newPage);

    printf("%d files processed\n", processed);
    if (failed > 0) printf("%d files were unsuccessfully processed\n", failed);
    fflush(stdout);
    ListFailures(&failures);
    int signal = interruptCaught();
    if (signal) {
        // The match in hand when the signal was seen, and every one after it.
        NameList unreached = {NULL, 0, 0};
        for (; more; more = FindNextFileA(search, &found)) {
            std::string path = std::string(pattern, dirLength) + found.cFileName;
            RememberName(&unreached, path.c_str());
        }
        fprintf(stderr, "Interrupted by %s: %d files done, %d not reached%s\n",
                interruptSignalName(signal), processed, unreached.count, unreached.count ? ":" : "");
        ListNames(&unreached);
    }
    FindClose(search);
    if (signal) return interruptExitStatus(signal);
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
