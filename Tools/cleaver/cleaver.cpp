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

// The build's date and time as __DATE__ and __TIME__ write them; the build
// gives them (from SOURCE_DATE_EPOCH or the last commit) so that two builds of
// one commit print the same.
#ifndef CLEAVER_BUILD_DATE
#define CLEAVER_BUILD_DATE __DATE__
#define CLEAVER_BUILD_TIME __TIME__
#endif

static void PrintUsage(void) {
    printf("Usage: Cleaver input_imd [-dnewtexturepcx] [-psx | -nobsp] [-v] [-w]\n");
    printf("input_imd can use wild cards\n");
    printf("\nCleaver V4.3 - %s %s\n", CLEAVER_BUILD_DATE, CLEAVER_BUILD_TIME);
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

// A failure's reason for the list at the end of a run.
static void Because(std::string &why, const char *text) {
    why = text && *text ? text : "failed";
}

void (*CleaverSaveHook)(const char *step, const char *name) = NULL;

static void SaveStep(const char *step, const char *name) {
    if (CleaverSaveHook) CleaverSaveHook(step, name);
}

// Says why a save failed: the model is as it was, and the reason follows.
static void SaveFailed(const char *name, const char *why, std::string &reason) {
    printf("Unable to save IMD - %s. Old file restored\n", name);
    SayWhy(name, why);
    Because(reason, why);
}

// Writes the model to a new temporary beside target. Returns 1 with its name in temp
// (registered for removal by a signal, slot in slot); 0 when the writing
// failed, -1 when no temporary could be made there; the reason in why and
// no temporary left.
static int WriteTemporary(const std::string &target, ImdShape *model, std::string &temp, int &slot,
                          std::string &why) {
    FILE *created = platformCreateTemporaryRemovedOnSignal(target, temp, "w", &slot);
    if (created == NULL) {
        why = strerror(errno);
        return -1;
    }
    fclose(created);
    errno = 0;
    int written = gm_IMDSave(temp.c_str(), model, 1);
    if (!written) {
        why = errno ? strerror(errno) : "the model could not be written";
        platformDiscardTemporary(temp, slot);
        temp.clear();
    }
    return written;
}

// Replaces the model file name by the model, keeping the old file as its
// backup. The new model is written to a temporary beside the file, the
// backup is made as a second name of the old file, and the temporary then
// takes the file's place in one rename: at every instant the file holds its
// old bytes or all of its new ones. A symbolic link stays a link: the file
// it names is rewritten and backed up beside it. The rewritten file keeps
// the old one's permission bits (and owner and group where allowed).
// Returns 1 when the model was saved, 0 when the file was left as it was,
// with the reason in reason; backup := the backup's name.
static int SaveModel(const char *name, ImdShape *model, std::string &backup, std::string &reason) {
    printf("Creating backup\n");
    std::string target = platformWriteTarget(name);
    if (target.empty()) {
        Because(reason, strerror(errno));
        printf("Unable to create backup file - %s.bak. Saving aborted\n", name);
        SayWhy(name, reason.c_str());
        return 0;
    }
    backup = target == name ? std::string(name) + ".bak" : target + ".bak";
    if (backup.size() + 1 > BACKUP_NAME_SIZE) {
        printf("File name too long to form its backup name - %s\n", target.c_str());
        Because(reason, "file name too long to form its backup name");
        return 0;
    }

    std::string temp, why;
    int slot = -1;
    int written = WriteTemporary(target, model, temp, slot, why);
    if (written != 1) {
        // A folder that takes no new file (read-only) could not have taken
        // the backup either: say so as for a backup that cannot be made.
        if (written < 0) {
            printf("Unable to create backup file - %s. Saving aborted\n", backup.c_str());
            SayWhy((target + ".tmp").c_str(), why.c_str());
            Because(reason, ("backup could not be made: " + why).c_str());
        } else {
            printf("Saving IMD - %s\n", name);
            SaveFailed(name, why.c_str(), reason);
        }
        return 0;
    }
    SaveStep("written", name);

    DeleteFileA(backup.c_str());
    if (!CreateHardLinkA(backup.c_str(), target.c_str(), NULL) &&
        !CopyFileA(target.c_str(), backup.c_str(), TRUE)) {
        const char *text = frameSystemErrorText(GetLastError());
        std::string saved = text ? text : "";
        platformDiscardTemporary(temp, slot);
        printf("Unable to create backup file - %s. Saving aborted\n", backup.c_str());
        SayWhy(backup.c_str(), saved.c_str());
        Because(reason, ("backup could not be made: " + saved).c_str());
        return 0;
    }
    SaveStep("backed up", name);

    printf("Saving IMD - %s\n", name);
    if (!platformCommitTemporary(temp, target, slot, why)) {
        SaveFailed(name, why.c_str(), reason);
        return 0;
    }
    return 1;
}

// The file name of a path, after its last separator.
static const char *BaseName(const char *path) {
    const char *base = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

// Writes the model as outDir/NAME (NAME: the source's file name), without a
// backup and without touching the source; an existing file there is
// replaced in one rename, keeping its permission bits. Returns 1, or 0 with
// the reason in reason and the destination as it was.
static int SaveModelTo(const char *name, const char *outDir, ImdShape *model, std::string &reason) {
    std::string dest = std::string(outDir);
    if (!dest.empty() && dest.back() != '/' && dest.back() != '\\') dest += '/';
    dest += BaseName(name);
    printf("Saving IMD - %s\n", dest.c_str());
    std::string target = platformWriteTarget(dest);
    std::string why, temp;
    int slot = -1;
    if (target.empty()) {
        why = strerror(errno);
    } else if (platformSameFile(target, name)) {
        why = "it is the source model itself; an output folder must be another folder";
    } else if (WriteTemporary(target, model, temp, slot, why) == 1 &&
               platformCommitTemporary(temp, target, slot, why)) {
        return 1;
    }
    printf("Unable to save IMD - %s\n", dest.c_str());
    SayWhy(dest.c_str(), why.c_str());
    Because(reason, why.c_str());
    return 0;
}

// Notes on standard error about a model that was saved: a rerun on a model
// Cleaver built before (each read lowers texture coordinates once more, and
// the backup now holds the earlier build), and levels left without polygons.
static void ReportAfterSave(const char *name, const std::string &backup, const ImdShape *model,
                            int hadTree, int lowered) {
    fflush(stdout);
    if (hadTree && lowered > 0 && !backup.empty()) {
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

// What a run does to each file, set once from the command line.
struct RunOptions {
    int buildBsp, psx, remap, newPage;
    const char *outDir; // -oDIR: write there, no backup; null: in place
    int quiet;          // -q: only failures and the closing counts
};

// Loads, converts, builds and saves one model file. Returns 1 when the file
// was rewritten, 0 when it counts as failed, with the reason in reason.
static int ProcessModelFile(const char *name, const RunOptions &run, std::string &reason) {
    printf("Loading IMD File - %s\n", name);
    if (!run.outDir && strlen(name) + sizeof ".bak" > BACKUP_NAME_SIZE) {
        printf("File name too long to form its backup name - %s\n", name);
        Because(reason, "file name too long to form its backup name");
        return 0;
    }

    // A file that is missing, a folder, empty or no model at all is told so
    // on standard error in its own words, before the reader's reports.
    char unfit[256];
    if (!gm_IMDCheckFile(name, unfit, sizeof unfit)) {
        printf("IMD Load failed...\n");
        fflush(stdout);
        fprintf(stderr, "%s: %s\n", name, unfit);
        Because(reason, unfit);
        return 0;
    }
    gm_IMDClearLastError();
    void *loaded = gm_IMDLoad(name, 0);
    if (!loaded) {
        printf("IMD Load failed...\n");
        fflush(stdout);
        if (gm_IMDLastError()[0]) fprintf(stderr, "%s: %s\n", name, gm_IMDLastError());
        Because(reason, gm_IMDLastError()[0] ? gm_IMDLastError() : "the model could not be loaded");
        return 0;
    }
    if (*(uint32_t *)loaded & IMD_XEFFECT) {
        // Effect and projectile records are not models: leave the file alone.
        printf("Not a model (effect or projectile file) - %s left unchanged\n", name);
        gm_IMDRelease((ImdShape *)loaded);
        Because(reason, "not a model (effect or projectile file)");
        return 0;
    }
    ImdShape *model = (ImdShape *)loaded;
    // A stored tree means Cleaver has rewritten this file before.
    int hadTree = model->bsp != NULL;
    int lowered = gm_IMDLoweredTexCoords();

    if (run.psx) {
        printf("Converting to PlayStation\n");
        for (int i = 0; i < model->npolys; i++) {
            model->polys[i].flags &= ~PF_TEXTURED;
            model->polys[i].flags |= PF_PSX;
        }
    }

    if (run.remap) {
        printf("Remapping to new texture page\n");
        if (!RemapModel(model, name, run.newPage)) {
            printf("Error whilst remapping IMD\n");
            ReleaseModel(model);
            Because(reason, "it could not be remapped onto the new texture page");
            return 0;
        }
    }

    if (run.buildBsp) {
        printf("Generating BSP\n");
        if (!BuildModelBsp(model)) {
            printf("BSP build failed - %s left unchanged\n", name);
            int points = 0, needed = BspBuildVerticesNeeded(&points);
            if (needed > 0) {
                // The count stops a little past four times the limit.
                char why[256];
                const char *more = needed > 4 * IMD_MAX_POINTS ? "more than " : "";
                if (*more) needed = 4 * IMD_MAX_POINTS;
                snprintf(why, sizeof why,
                         "the BSP build needs %s%d vertices, more than its %d: the polygons it cuts add %s%d "
                         "to the model's %d points; use fewer sides on round parts or fewer points",
                         more, needed, IMD_MAX_POINTS, more, needed - points, points);
                SayWhy(name, why);
            }
            ReleaseModel(model);
            Because(reason, BspBuildFailure()[0] ? BspBuildFailure() : "the BSP build failed");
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
    char refusal[512];
    if (!gm_IMDCanSave(model, 1, refusal, sizeof refusal)) {
        printf("%s - %s left unchanged\n", refusal, name);
        ReleaseModel(model);
        Because(reason, refusal);
        return 0;
    }

    std::string backup;
    int saved = run.outDir ? SaveModelTo(name, run.outDir, model, reason)
                           : SaveModel(name, model, backup, reason);
    if (saved) ReportAfterSave(name, backup, model, hadTree, lowered);
    ReleaseModel(model);
    return saved;
}

// File names for the lists at the end of a run: the files that failed (with
// their reasons), and those an interrupted run did not reach.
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

// -q: a file's lines on standard output are kept aside while it is worked
// on, and shown only when it fails.
struct QuietFile {
    FILE *log;
    int saved; // the real standard output's descriptor, or -1
};

static QuietFile QuietBegin(void) {
    QuietFile q = {NULL, -1};
    fflush(stdout);
    q.log = tmpfile();
    if (q.log == NULL) return q; // the file's lines are shown as they come
    q.saved = platformDup(platformFileno(stdout));
    if (q.saved < 0 || platformDup2(platformFileno(q.log), platformFileno(stdout)) < 0) {
        if (q.saved >= 0) platformClose(q.saved);
        fclose(q.log);
        q.log = NULL;
        q.saved = -1;
    }
    return q;
}

static void QuietEnd(QuietFile &q, int show) {
    if (q.log == NULL) return;
    fflush(stdout);
    platformDup2(q.saved, platformFileno(stdout));
    platformClose(q.saved);
    if (show) {
        rewind(q.log);
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, q.log)) > 0) fwrite(buffer, 1, n, stdout);
    }
    fclose(q.log);
    q.log = NULL;
}

// The close of a usage error on standard error, after the usage text on
// standard output: what was wrong, and where the help is.
static void UsageError(const char *what) {
    fflush(stdout);
    if (what) fprintf(stderr, "cleaver: %s\n", what);
    fprintf(stderr, "Try 'cleaver --help' for more information.\n");
}

static int HasWildcards(const char *pattern) {
    return strpbrk(BaseName(pattern), "*?") != NULL;
}

// Whether argument i is a bare -o that takes the next argument as its folder.
static int OutTakesNext(int argc, char **argv, int i) {
    return argv[i][0] == '-' && tolower((unsigned char)argv[i][1]) == 'o' && !argv[i][2] &&
           i + 1 < argc && argv[i + 1][0] != '-';
}

// Whether -o's folder can take the models of pattern: an existing folder,
// named, and not the one the models are in (by identity, whatever its
// spelling). Says why not on standard error.
static int CheckOutputFolder(const char *outDir, const char *written, const char *pattern) {
    fflush(stdout);
    if (!outDir[0]) {
        fprintf(stderr, "cleaver: %.2s names no folder to write the models to (-o DIR or -oDIR)\n",
                written);
        return 0;
    }
    if (!platformIsFolder(outDir)) {
        fprintf(stderr, "cleaver: %s: not an existing folder to write the models to\n", written);
        return 0;
    }
    std::string models(pattern, (size_t)(BaseName(pattern) - pattern));
#ifndef _WIN32
    for (char &c : models)
        if (c == '\\') c = '/';
#endif
    if (platformSameFile(outDir, models.empty() ? "." : models)) {
        fprintf(stderr,
                "cleaver: %s: the models' own folder; an output folder must be another folder "
                "(leave out -o to rewrite the models in place)\n",
                written);
        return 0;
    }
    return 1;
}

// --help: the usage and what every option does.
static void PrintHelp(void) {
    PrintUsage();
    printf("\nRewrites every model file PATTERN names (* and ? match in its last part, letters\n"
           "in either case; quote it so that the shell does not expand it): loads it, builds\n"
           "its polygon BSP tree, keeps the old file as NAME.bak and saves it as ZYM 2.\n"
           "\nOptions (chosen by their second letter, in either case):\n"
           "  -n, -nobsp   no BSP build; the model is still rewritten\n"
           "  -p, -psx     PlayStation polygons (first level)\n"
           "  -v           verbose: the whole BSP build trace\n"
           "  -w           warnings: quads whose corners are not in one plane\n"
           "  -dNAME.pcx   remap every model onto the texture page NAME.pcx\n"
           "  -oDIR        write each model as DIR/NAME instead (-o DIR too): no backup,\n"
           "               the source is never touched, and a rerun gives the same files;\n"
           "               DIR must exist and not be the models' own folder\n"
           "  -q           quiet: only the lines of files that fail, and one closing line\n"
           "               PATTERN: N files processed (with \", M failed\" when any did)\n"
           "  --help       this text\n"
           "  --version    the program's name, version and build date\n"
           "\nExit status: 0 when every file was processed, 1 when any failed, 255 for a\n"
           "usage error (a -o folder refused too), no match or a -d page that cannot be\n"
           "loaded, 128 + the signal's number when a signal stopped the run.\n");
}

int CleaverMain(int argc, char **argv) {
    RunOptions run = {1, 0, 0, -1, NULL, 0};
    const char *newPagePath = NULL;

    // --help and --version answer before anything else is looked at.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            PrintHelp();
            return 0;
        }
        if (strcmp(argv[i], "--version") == 0) {
            printf("cleaver %s (built %s %s)\n", TOOLSET_VERSION, CLEAVER_BUILD_DATE, CLEAVER_BUILD_TIME);
            return 0;
        }
    }
    // -q holds from the start, so that no line of the options is shown.
    for (int i = 2; i < argc; i++)
        if (argv[i][0] == '-' && tolower((unsigned char)argv[i][1]) == 'q') run.quiet = 1;

    VerboseMode = 0;
    std::string outArg; // -o as written, for its messages
    for (int i = 2; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] != '-') {
            printf("Bad usage\n");
            PrintUsage();
            fflush(stdout);
            if (platformFileExists(arg))
                fprintf(stderr,
                        "cleaver: \"%s\" is a file, not an option: the shell expanded the pattern. "
                        "Quote the pattern so that the shell does not expand it, e.g. "
                        "cleaver '*.zym' -n\n",
                        arg);
            else
                fprintf(stderr, "cleaver: %s: not an option (options start with -)\n", arg);
            UsageError(NULL);
            return -1;
        }
        switch (tolower((unsigned char)arg[1])) {
        case 'd': // -dNAME.pcx: remap onto that page; -d alone changes nothing
            if (arg[2]) {
                run.remap = 1;
                newPagePath = arg + 2;
            }
            break;
        case 'n':
            run.buildBsp = 0;
            break;
        case 'o':
            // -oDIR, or -o DIR: a bare -o takes the next word, folder or
            // not (its message then names it), but never an option.
            outArg = arg;
            run.outDir = arg + 2;
            if (OutTakesNext(argc, argv, i)) {
                run.outDir = argv[++i];
                outArg = outArg + " " + run.outDir;
            }
            break;
        case 'p':
            run.psx = 1;
            break;
        case 'q':
            break;
        case 'v':
            VerboseMode = 1;
            if (!run.quiet) printf("Entering Verbose mode\n");
            break;
        case 'w':
            WarningsMode = 1;
            if (!run.quiet) printf("Entering Warnings mode\n");
            break;
        default:
            printf("Bad option\n");
            PrintUsage();
            UsageError((std::string(arg) + ": unknown option").c_str());
            return -1;
        }
    }

    if (run.outDir && !CheckOutputFolder(run.outDir, outArg.c_str(), argc >= 2 ? argv[1] : "")) {
        UsageError(NULL);
        return -1;
    }

    if (run.remap) {
        run.newPage = LoadNewPage(newPagePath);
        if (run.newPage == -1) {
            printf("Unable to load new texture page\n");
            return -1;
        }
    }

    // A name without wildcards that exists as it is names that file alone,
    // even where the search would also match other letter cases.
    WIN32_FIND_DATAA found;
    HANDLE search = INVALID_HANDLE_VALUE;
    int single = argc >= 2 && !HasWildcards(argv[1]) && platformFileExists(argv[1]) &&
                 strlen(BaseName(argv[1])) < sizeof found.cFileName;
    if (single) {
        memset(&found, 0, sizeof found);
        strcpy(found.cFileName, BaseName(argv[1]));
    } else if (argc >= 2) {
        search = FindFirstFileA(argv[1], &found);
    }
    if (!single && search == INVALID_HANDLE_VALUE) {
        printf("No matching files\n");
        PrintUsage();
        fflush(stdout);
        if (argc < 2) {
            UsageError("no pattern given");
        } else if (!HasWildcards(argv[1])) {
            // One file named: why it cannot be had, as the system says.
            FILE *probe = platformFopen(argv[1], "rb");
            fprintf(stderr, "cleaver: %s: %s\n", argv[1], probe ? "no such file" : strerror(errno));
            if (probe) fclose(probe);
        } else {
            fprintf(stderr, "cleaver: no file matches %s\n", argv[1]);
        }
        ReleaseNewPage(run.newPage);
        return -1;
    }

    // Matches are worked on where they were found: the pattern's directory
    // joined with the found name.
    const char *pattern = argv[1];
    size_t dirLength = BaseName(pattern) - pattern;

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
            RememberName(&failures, (std::string(found.cFileName) + ": path too long").c_str());
            continue;
        }
        snprintf(path, sizeof path, "%.*s%s", (int)dirLength, pattern, found.cFileName);
#ifndef _WIN32
        // The search read '\\' as a directory separator: open the match by
        // the same path.
        for (size_t i = 0; i < dirLength; i++)
            if (path[i] == '\\') path[i] = '/';
#endif
        std::string reason;
        QuietFile quiet = {NULL, -1};
        if (run.quiet) quiet = QuietBegin();
        int ok = ProcessModelFile(path, run, reason);
        QuietEnd(quiet, !ok);
        if (!ok) {
            failed++;
            RememberName(&failures, (std::string(path) + ": " + reason).c_str());
        }
    } while (!single && (more = FindNextFileA(search, &found)) != 0);
    if (single && processed) more = 0;
    ReleaseNewPage(run.newPage);

    if (run.quiet) {
        // One line that says which run it closes, for runs side by side.
        printf("%s: %d files processed", pattern, processed);
        if (failed > 0) printf(", %d failed", failed);
        printf("\n");
    } else {
        printf("%d files processed\n", processed);
        if (failed > 0) printf("%d files were unsuccessfully processed\n", failed);
    }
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
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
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
