// zymview: renders a model file to a PNG picture, or a contact sheet of the
// models a wildcard pattern names.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform.h"
#include "Debug.h"
#include "Interrupt.h"
#include "Imd.h"
#include "InputFile.h"
#include "Mem.h"
#include "Pcx.h"
#include "Picture.h"
#include "Render.h"
#include "Tex.h"
#include "ToolCli.h"
#include "zymview.h"

#define STATUS_OK 0
#define STATUS_FAILED 1

#define DEFAULT_SIZE 256
#define MIN_SIZE 16
#define MAX_SIZE 4096

static const ZvColour textColour = {235, 235, 235};
static const ZvColour failedColour = {110, 30, 30};

// The reader hands every textured corner to this hook; the picture uses the
// coordinates as read.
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

// The page decoder announces every palette it reads as an assertion; that
// notice is expected here and goes on without a question. Any other
// assertion is shown as usual.
static int PaletteNotice(const char *text) {
    return strstr(text, "warning palette is being loaded") != NULL ? 3 : 0;
}

static const char usageLine[] =
    "Usage: zymview MODEL [-o OUT.png] [--size N] [--level K] "
    "[--view front|side|top|iso] [--bsp] [--cull] [--texture PAGE.pcx]";

struct Options {
    const char *model;
    const char *output;
    const char *texture;
    int32_t size;
    int level; // 1 upward; 0 for all levels
    ZvView view;
    int bsp;
    int cull; // leave out the backs of one-sided polygons
    // What the names above point into.
    std::string modelText, outputText, textureText;
};

// Reads the command line. Returns -1 to go on; otherwise the run ends with
// that status: 0 after --help or --version (on standard output), or the
// usage status after a usage error (toolUsageError).
static int ParseOptions(int argc, char **argv, Options *o) {
    o->model = o->output = o->texture = NULL;
    o->size = DEFAULT_SIZE;
    o->level = 0;
    o->view = ZV_ISO;
    o->bsp = 0;
    o->cull = 0;
    // At an angle, so that no model is seen edge on: a flat floor, drawn
    // from the front, would show nothing.
    std::string view = "iso";
    bool bsp = false, cull = false;
    CLI::App app{"Draws a model file as a PNG picture: every level side by side, or the one\n"
                 "level --level names; or, for a wildcard pattern, a contact sheet of one\n"
                 "labelled thumbnail per matching file.",
                 "zymview"};
    toolSetUp(app, TOOLSET_VERSION);
    app.add_option("MODEL", o->modelText, "the model file, or a pattern with * and ?")->required();
    app.add_option("-o", o->outputText,
                   "the picture (default: the model's name with .png, or sheet.png in the "
                   "pattern's folder)")
        ->option_text("OUT.png");
    app.add_option("--size", o->size, "pixels of a panel's side (default 256)")
        ->check(CLI::Range(MIN_SIZE, MAX_SIZE))
        ->option_text("N");
    app.add_option("--level", o->level, "draw this level alone, counted from 1")
        ->check(CLI::Range(1, 65535))
        ->option_text("K");
    app.add_option("--view", view,
                   "the direction of view (default iso, which shows every side that faces up, right or "
                   "front, so that no model is seen edge on)")
        ->check(CLI::IsMember({"front", "side", "top", "iso"}))
        ->option_text("front|side|top|iso");
    app.add_flag("--bsp", bsp, "colour polygons by the node of the stored tree that holds them");
    app.add_flag("--cull", cull,
                 "leave out the backs of one-sided polygons (by default they are drawn dark, "
                 "tinted red)");
    app.add_option("--texture", o->textureText, "the texture page for every model")
        ->option_text("PAGE.pcx");
    app.footer("Exit status: 0 when the picture was written, 1 when a model could not be\n"
               "loaded, has no such level, the page or the picture failed, or a contact sheet\n"
               "shows a failed load; 2 for a usage error.");
    int status = toolParse(app, argc, argv, usageLine);
    if (status >= 0) return status;
    o->model = o->modelText.c_str();
    if (!o->outputText.empty()) o->output = o->outputText.c_str();
    if (!o->textureText.empty()) o->texture = o->textureText.c_str();
    o->view = view == "side" ? ZV_SIDE : view == "top" ? ZV_TOP : view == "iso" ? ZV_ISO : ZV_FRONT;
    o->bsp = bsp ? 1 : 0;
    o->cull = cull ? 1 : 0;
    size_t n = o->outputText.size();
    if (o->output != NULL && (n < 5 || strcasecmp(o->output + n - 4, ".png") != 0)) {
        return toolUsageError("zymview", usageLine,
                              std::string("-o ") + o->output + ": the picture must be named NAME.png");
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Models and pages

// The length of the path's folder part, its last separator included.
static size_t FolderLength(const char *path) {
    size_t length = 0;
    for (size_t i = 0; path[i]; i++)
        if (path[i] == '/' || path[i] == '\\') length = i + 1;
    return length;
}

// Loads a model; none with the reason on standard error. A file that is
// missing, a folder, empty or no model at all is told so before the reader
// sees it.
static ImdShape *LoadModel(const char *path, std::string *why) {
    char reason[256];
    if (!gm_IMDCheckFile(path, reason, sizeof reason)) {
        *why = reason;
        fprintf(stderr, "zymview: %s: %s\n", path, why->c_str());
        return NULL;
    }
    gm_IMDClearLastError();
    void *loaded = gm_IMDLoad(path, 0);
    if (loaded == NULL) {
        *why = gm_IMDLastError()[0] ? gm_IMDLastError() : "not a model the reader can load";
        fprintf(stderr, "zymview: %s: %s\n", path, why->c_str());
        return NULL;
    }
    if (*(uint32_t *)loaded & IMD_XEFFECT) {
        *why = "an effect or projectile file, not a model";
        fprintf(stderr, "zymview: %s: %s\n", path, why->c_str());
        gm_IMDRelease((ImdShape *)loaded);
        return NULL;
    }
    return (ImdShape *)loaded;
}

// A model goes with the texture page entry its load registered.
static void ReleaseModel(ImdShape *model) {
    if (model->texpage >= 0) gm_TexRelease(model->texpage);
    gm_IMDRelease(model);
}

static int LevelCount(const ImdShape *model) {
    int count = 0;
    for (const ImdShape *level = model; level != NULL; level = level->next) count++;
    return count;
}

static const ImdShape *Level(const ImdShape *model, int number) {
    const ImdShape *level = model;
    for (int i = 1; i < number && level != NULL; i++) level = level->next;
    return level;
}

struct Page {
    PcxImage image;
    PcxPalette palette;
    ZvTexture texture;
};

// Loads a PCX page with its palette (a page without one shows its indices
// as greys). Returns 1, or 0 without a message.
static int LoadPage(const char *path, Page *page) {
    for (int i = 0; i < 256; i++)
        page->palette[i][0] = page->palette[i][1] = page->palette[i][2] = (uint8_t)i;
    page->image.width = page->image.height = 0;
    page->image.pixels = NULL;
    if (!gm_PCXLoadFile(path, &page->image, page->palette)) return 0;
    page->texture.width = page->image.width;
    page->texture.height = page->image.height;
    page->texture.pixels = page->image.pixels;
    page->texture.palette = page->palette;
    return 1;
}

// A --texture page that cannot be used, told on standard error: a file
// that is missing, a folder or empty is named so, any other as no PCX
// image the decoder reads. Returns 1 with the page loaded.
static int LoadGivenPage(const char *path, Page *page) {
    InputHead head;
    char reason[256];
    if (!inputCheck(path, "a PCX image", &head, reason, sizeof reason)) {
        fprintf(stderr, "zymview: %s: %s\n", path, reason);
        return 0;
    }
    if (!LoadPage(path, page)) {
        fprintf(stderr, "zymview: %s: not a readable 8-bit PCX image\n", path);
        return 0;
    }
    return 1;
}

// The model's own page, from the model's folder; 0 with a note on standard
// error when it names one that cannot be read.
static int LoadOwnPage(const char *path, const ImdShape *model, Page *page) {
    const TexPage *entry = gm_TexPage(model->texpage);
    if (entry == NULL) return 0;
    std::string folder(path, FolderLength(path));
    std::string pagePath = folder + entry->name;
    if (LoadPage(pagePath.c_str(), page)) return 1;
    // The texture line comes from Windows, where Tank.pcx and tank.pcx are
    // one file: the search matches letters in either case.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pagePath.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        std::string match = folder + found.cFileName;
        FindClose(search);
#ifndef _WIN32
        for (size_t i = 0; i < folder.size(); i++)
            if (match[i] == '\\') match[i] = '/';
#endif
        if (LoadPage(match.c_str(), page)) return 1;
    }
    fprintf(stderr, "zymview: %s: texture page %s cannot be read; drawn without texels\n", path,
            pagePath.c_str());
    return 0;
}

// ---------------------------------------------------------------------------
// Layout: a label strip above a panel, a legend below it with --bsp.

static int TextScale(int32_t size) {
    return size >= 256 ? 2 : 1;
}

#define LEGEND_LINES 3

static int32_t LegendHeight(int32_t size) {
    return (LEGEND_LINES * ZV_GLYPH_LINE + 2) * TextScale(size);
}

static void DrawLabel(ZvPicture *picture, int32_t x, int32_t y, int32_t size, const char *text) {
    int s = TextScale(size);
    zvDrawText(picture, x + 2 * s, y + 3 * s, s, text, textColour);
}

static void DrawLegend(ZvPicture *picture, int32_t x, int32_t y, int32_t size,
                       const ImdShape *level) {
    ZvBspCounts counts;
    zvBspCount(level, &counts);
    char lines[LEGEND_LINES][40];
    snprintf(lines[0], sizeof lines[0], "NODES %d", counts.nodes);
    snprintf(lines[1], sizeof lines[1], "POLYGONS %d", counts.polygons);
    snprintf(lines[2], sizeof lines[2], "PIECES %d", counts.pieces);
    int s = TextScale(size);
    for (int i = 0; i < LEGEND_LINES; i++)
        zvDrawText(picture, x + 2 * s, y + 2 * s + i * ZV_GLYPH_LINE * s, s, lines[i], textColour);
}

// A panel that shows a failure instead of a model.
static void DrawFailed(ZvPicture *picture, int32_t x, int32_t y, int32_t size, const char *text) {
    zvFillBox(picture, x, y, size, size, failedColour);
    int s = TextScale(size);
    int32_t w = zvTextWidth(text, s);
    zvDrawText(picture, x + (w < size ? (size - w) / 2 : 0), y + size / 2 - 4 * s, s, text,
               textColour);
}

static int MakePicture(ZvPicture *picture, int64_t width, int64_t height) {
    if (width * height > ZV_MAX_PIXELS) {
        fprintf(stderr,
                "zymview: a picture of %lld x %lld pixels is more than the %d it may have\n",
                (long long)width, (long long)height, ZV_MAX_PIXELS);
        return 0;
    }
    if (!zvPictureCreate(picture, (int32_t)width, (int32_t)height, ZV_BACKGROUND)) {
        fprintf(stderr, "zymview: no memory for a picture of %lld x %lld pixels\n",
                (long long)width, (long long)height);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// One model

static std::string DefaultOutput(const char *model) {
    std::string path(model);
    size_t folder = FolderLength(model);
    size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && dot > folder) path.erase(dot);
    return path + ".png";
}

static const char *ViewName(ZvView view) {
    return view == ZV_SIDE ? "side" : view == ZV_TOP ? "top" : view == ZV_ISO ? "iso" : "front";
}

// A level that drew no pixel is named, so that an empty panel is no surprise.
static void NoteEmpty(const char *path, int level, const Options *o) {
    fprintf(stderr, "zymview: %s: level %d draws nothing in the %s view%s\n", path, level, ViewName(o->view),
            o->cull ? " with --cull" : "");
}

static int DrawModel(const Options *o) {
    std::string why;
    ImdShape *model = LoadModel(o->model, &why);
    if (model == NULL) return STATUS_FAILED;
    int levels = LevelCount(model);
    if (o->level > levels) {
        fprintf(stderr, "zymview: %s: no level %d (the model has %d)\n", o->model, o->level, levels);
        ReleaseModel(model);
        return STATUS_FAILED;
    }
    Page page;
    int hasPage = 0;
    if (o->texture != NULL) {
        if (!LoadGivenPage(o->texture, &page)) {
            ReleaseModel(model);
            return STATUS_FAILED;
        }
        hasPage = 1;
    } else if (!o->bsp) {
        hasPage = LoadOwnPage(o->model, model, &page);
    }

    int first = o->level ? o->level : 1, count = o->level ? 1 : levels;
    int32_t size = o->size;
    // Labels go inside the panel, over its margin: the picture is N x N a level.
    int32_t top = 0;
    int32_t bottom = o->bsp ? LegendHeight(size) : 0;
    ZvPicture picture;
    int status = STATUS_OK;
    if (!MakePicture(&picture, (int64_t)size * count, (int64_t)top + size + bottom)) {
        status = STATUS_FAILED;
    } else {
        long drawn = 0;
        ZvRenderOptions render = {o->view, o->bsp, hasPage ? &page.texture : NULL, o->cull, &drawn};
        for (int i = 0; i < count && status == STATUS_OK; i++) {
            const ImdShape *level = Level(model, first + i);
            int32_t x = size * i;
            if (!zvRenderLevel(&picture, x, top, size, level, &render)) {
                fprintf(stderr, "zymview: %s: no memory to draw level %d\n", o->model, first + i);
                status = STATUS_FAILED;
            } else if (drawn == 0) {
                NoteEmpty(o->model, first + i, o);
            }
            if (!o->level) {
                char label[32];
                snprintf(label, sizeof label, "LEVEL %d", first + i);
                DrawLabel(&picture, x, 0, size, label);
            }
            if (o->bsp) DrawLegend(&picture, x, top + size, size, level);
        }
        if (status == STATUS_OK) {
            std::string out = o->output ? o->output : DefaultOutput(o->model);
            if (!zvWritePng(out.c_str(), &picture)) status = STATUS_FAILED;
        }
        zvPictureRelease(&picture);
    }
    if (hasPage) gm_PCXRelease(&page.image);
    ReleaseModel(model);
    return status;
}

// ---------------------------------------------------------------------------
// Contact sheet

static int IsPattern(const char *text) {
    return strpbrk(text, "*?") != NULL;
}

struct NameList {
    char **names;
    int count;
    int capacity;
};

static int AddName(NameList *list, const std::string &name) {
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 16;
        char **names = (char **)MALLOC(sizeof(char *) * (size_t)capacity);
        if (names == NULL) return 0;
        if (list->count) memcpy(names, list->names, sizeof(char *) * (size_t)list->count);
        if (list->names) FREE(list->names);
        list->names = names;
        list->capacity = capacity;
    }
    char *copy = (char *)MALLOC(name.size() + 1);
    if (copy == NULL) return 0;
    memcpy(copy, name.c_str(), name.size() + 1);
    list->names[list->count++] = copy;
    return 1;
}

static void ReleaseNames(NameList *list) {
    for (int i = 0; i < list->count; i++) FREE(list->names[i]);
    if (list->names) FREE(list->names);
    list->count = list->capacity = 0;
}

// The files the pattern matches, as paths from the pattern's folder, in the
// order the search gives them; directories are left out. Returns 0 with
// the reason on standard error when nothing matches or memory runs out.
static int FindModels(const char *pattern, NameList *list) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "zymview: %s: no matching files\n", pattern);
        return 0;
    }
    size_t folder = FolderLength(pattern);
    int ok = 1;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::string path = std::string(pattern, folder) + found.cFileName;
#ifndef _WIN32
        // The search read '\\' as a separator: open the match by the same path.
        for (size_t i = 0; i < folder; i++)
            if (path[i] == '\\') path[i] = '/';
#endif
        ok = AddName(list, path);
    } while (ok && FindNextFileA(search, &found));
    FindClose(search);
    if (!ok) {
        fprintf(stderr, "zymview: no memory for the list of matches\n");
        return 0;
    }
    if (list->count == 0) {
        fprintf(stderr, "zymview: %s: no matching files\n", pattern);
        return 0;
    }
    return 1;
}

// Draws one model into its cell: its label, then the chosen level (with the
// given page, else the model's own) or the failure. Returns 1 when the
// model was drawn.
static int DrawCell(ZvPicture *picture, int32_t x, int32_t y, const char *path, const Options *o,
                    const ZvTexture *given) {
    int32_t size = o->size, top = 0;
    std::string why;
    ImdShape *model = LoadModel(path, &why);
    if (model == NULL) {
        DrawFailed(picture, x, y + top, size, "LOAD FAILED");
        DrawLabel(picture, x, y, size, path + FolderLength(path));
        return 0;
    }
    int number = o->level ? o->level : 1;
    const ImdShape *level = Level(model, number);
    if (level == NULL) {
        fprintf(stderr, "zymview: %s: no level %d (the model has %d)\n", path, number, LevelCount(model));
        char text[32];
        snprintf(text, sizeof text, "NO LEVEL %d", number);
        DrawFailed(picture, x, y + top, size, text);
        DrawLabel(picture, x, y, size, path + FolderLength(path));
        ReleaseModel(model);
        return 0;
    }
    Page page;
    int hasPage = !o->bsp && given == NULL && LoadOwnPage(path, model, &page);
    const ZvTexture *texture = o->bsp ? NULL : hasPage ? &page.texture : given;
    long drawn = 0;
    ZvRenderOptions render = {o->view, o->bsp, texture, o->cull, &drawn};
    int ok = zvRenderLevel(picture, x, y + top, size, level, &render);
    if (ok && drawn == 0) NoteEmpty(path, number, o);
    if (!ok) {
        fprintf(stderr, "zymview: %s: no memory to draw level %d\n", path, number);
        DrawFailed(picture, x, y + top, size, "NO MEMORY");
    } else if (o->bsp) {
        DrawLegend(picture, x, y + top + size, size, level);
    }
    DrawLabel(picture, x, y, size, path + FolderLength(path));
    if (hasPage) gm_PCXRelease(&page.image);
    ReleaseModel(model);
    return ok;
}

static int DrawSheet(const Options *o, const ZvTexture *given) {
    NameList list = {NULL, 0, 0};
    if (!FindModels(o->model, &list)) {
        ReleaseNames(&list);
        return STATUS_FAILED;
    }
    int columns = (int)std::ceil(std::sqrt((double)list.count));
    int rows = (list.count + columns - 1) / columns;
    int32_t size = o->size, gap = 4 * TextScale(size);
    int32_t cellHeight = size + (o->bsp ? LegendHeight(size) : 0);
    ZvPicture picture;
    if (!MakePicture(&picture, gap + (int64_t)columns * (size + gap),
                     gap + (int64_t)rows * (cellHeight + gap))) {
        ReleaseNames(&list);
        return STATUS_FAILED;
    }
    int failed = 0;
    for (int i = 0; i < list.count; i++) {
        int32_t x = gap + (i % columns) * (size + gap);
        int32_t y = gap + (i / columns) * (cellHeight + gap);
        if (!DrawCell(&picture, x, y, list.names[i], o, given)) failed++;
    }
    std::string out;
    if (o->output) {
        out = o->output;
    } else {
        out = std::string(o->model, FolderLength(o->model)) + "sheet.png";
    }
    int written = zvWritePng(out.c_str(), &picture);
    zvPictureRelease(&picture);
    ReleaseNames(&list);
    return written && failed == 0 ? STATUS_OK : STATUS_FAILED;
}

int ZymviewMain(int argc, char **argv) {
    Options o;
    int status = ParseOptions(argc, argv, &o);
    if (status >= 0) return status;
    dbg_SetAssertCallback(PaletteNotice);
    if (!IsPattern(o.model)) {
        status = DrawModel(&o);
    } else if (o.texture != NULL) {
        Page page;
        if (!LoadGivenPage(o.texture, &page)) {
            status = STATUS_FAILED;
        } else {
            status = DrawSheet(&o, &page.texture);
            gm_PCXRelease(&page.image);
        }
    } else {
        status = DrawSheet(&o, NULL);
    }
    dbg_SetAssertCallback(NULL);
    return status;
}

#ifndef ZYMVIEW_EMBEDDED
int main(int argc, char **argv) {
    // Ctrl-C or a kill while a picture is written removes its temporary.
    interruptInstall(0);
    return ZymviewMain(argc, argv);
}
#endif
