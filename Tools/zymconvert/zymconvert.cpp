// zymconvert: writes a model file as glTF 2.0 (.gltf or .glb), the format
// today's modelling tools and engines open, with its page as a PNG image.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>

#include "Debug.h"
#include "Gltf.h"
#include "Imd.h"
#include "Interrupt.h"
#include "Output.h"
#include "Page.h"
#include "Tex.h"
#include "ToolCli.h"
#include "platform.h"
#include "zymconvert.h"

#define STATUS_OK 0
#define STATUS_FAILED 1

// The reader hands every textured corner to this hook; the coordinates are
// kept as read.
int gm_TranslateTexCoords(int u, int v, int16_t *page, int16_t *aux, uint8_t *outU,
                          uint8_t *outV, int texpage, uint32_t flags)
{
    (void)texpage;
    (void)flags;
    *outU = (uint8_t)u;
    *outV = (uint8_t)v;
    *page = 0;
    *aux = 0;
    return 1;
}

// The page decoder announces every palette it reads as an assertion; that
// notice is expected here. Any other assertion is shown as usual.
static int PaletteNotice(const char *text)
{
    return strstr(text, "warning palette is being loaded") != NULL ? 3 : 0;
}

static const char usageLine[] = "Usage: zymconvert MODEL OUT.gltf|OUT.glb [--bsp]";

struct Options {
    std::string model, output;
    bool bsp = false;
};

// Reads the command line. Returns -1 to go on; otherwise the run ends with
// that status (0 after --help or --version).
static int ParseOptions(int argc, char **argv, Options *o)
{
    CLI::App app{"Writes a model file (IMD or ZYM) as glTF 2.0: one mesh per level, polygons as\n"
                 "triangles, connectors as named empty nodes, turned Y-up; the texture page,\n"
                 "when it is found beside the model, as a PNG image beside OUT.",
                 "zymconvert"};
    toolSetUp(app, TOOLSET_VERSION);
    app.add_option("MODEL", o->model, "the model file")->required();
    app.add_option("OUT", o->output, "the glTF file: .gltf (text) or .glb (binary)")->required();
    app.add_flag("--bsp", o->bsp,
                 "one primitive per polygon, each naming its polygon, its tree node and whether "
                 "a split made it");
    app.footer("Exit status: 0 when the file was written, 1 when the model could not be loaded\n"
               "or converted or a file could not be written (no OUT is then left), 2 for a\n"
               "usage error.");
    return toolParse(app, argc, argv, usageLine);
}

// The length of the path's folder part, its last separator included.
static size_t FolderLength(const std::string &path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

static bool EndsWith(const std::string &text, const char *end)
{
    size_t n = strlen(end);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, end) == 0;
}

// A file name as a relative URI: bytes outside the unreserved characters
// percent-encoded.
static std::string UriOf(const std::string &name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri;
    for (unsigned char c : name) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += (char)c;
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

// Loads the model; none with the reason on standard error. A file that is
// missing, a folder, empty or no model at all is told so before the reader
// sees it.
static ImdShape *LoadModel(const std::string &path)
{
    char reason[256];
    if (!gm_IMDCheckFile(path.c_str(), reason, sizeof reason)) {
        fprintf(stderr, "zymconvert: %s: %s\n", path.c_str(), reason);
        return NULL;
    }
    gm_IMDClearLastError();
    void *loaded = gm_IMDLoad(path.c_str(), 0);
    if (loaded == NULL) {
        std::string why = gm_IMDLastError()[0] ? gm_IMDLastError() : "not a model the reader can load";
        fprintf(stderr, "zymconvert: %s: %s\n", path.c_str(), why.c_str());
        return NULL;
    }
    if (*(uint32_t *)loaded & IMD_XEFFECT) {
        fprintf(stderr, "zymconvert: %s: an effect or projectile file, not a model\n", path.c_str());
        gm_IMDRelease((ImdShape *)loaded);
        return NULL;
    }
    return (ImdShape *)loaded;
}

// Converts the loaded model; the files are written only once everything
// they hold is ready.
static int Convert(const Options &o, ImdShape *model)
{
    ZcGltfOptions options;
    options.bsp = o.bsp;
    int32_t declaredWidth, declaredHeight;
    gm_IMDDeclaredPageSize(&declaredWidth, &declaredHeight);

    std::string png, pngPath;
    const TexPage *page = gm_TexPage(model->texpage);
    if (page != NULL) {
        options.pageWidth = declaredWidth;
        options.pageHeight = declaredHeight;
        std::string name = page->name;
        name.erase(0, FolderLength(name));
        std::string found = zcFindPage(o.model.substr(0, FolderLength(o.model)), name);
        int32_t width = 0, height = 0;
        std::string why;
        if (found.empty()) {
            fprintf(stderr, "zymconvert: %s: texture page %s not found beside the model; written "
                            "without the image\n",
                    o.model.c_str(), name.c_str());
        } else if (!zcPageToPng(found, &png, &width, &height, &why)) {
            fprintf(stderr, "zymconvert: %s: %s; written without the image\n", found.c_str(),
                    why.c_str());
            png.clear();
        }
        if (options.pageWidth <= 0 || options.pageHeight <= 0) {
            // A texture line that declares no size: the page's own, else the
            // 256 texels a coordinate can reach.
            options.pageWidth = width > 0 ? width : 256;
            options.pageHeight = height > 0 ? height : 256;
            fprintf(stderr, "zymconvert: %s: the texture line declares the page %d x %d; "
                            "coordinates divided by %d x %d\n",
                    o.model.c_str(), (int)declaredWidth, (int)declaredHeight,
                    (int)options.pageWidth, (int)options.pageHeight);
        }
        if (!png.empty()) {
            std::string base = name;
            size_t dot = base.find_last_of('.');
            if (dot != std::string::npos && dot > 0) base.erase(dot);
            base += ".png";
            pngPath = o.output.substr(0, FolderLength(o.output)) + base;
            options.imageUri = UriOf(base);
        }
    }

    tinygltf::Model gltf;
    std::string why;
    if (!zcBuildGltf(model, options, &gltf, &why)) {
        fprintf(stderr, "zymconvert: %s: %s\n", o.model.c_str(), why.c_str());
        return STATUS_FAILED;
    }
    std::string bytes;
    if (!zcSerialiseGltf(gltf, EndsWith(o.output, ".glb"), &bytes)) {
        fprintf(stderr, "zymconvert: %s: the glTF document could not be made\n", o.model.c_str());
        return STATUS_FAILED;
    }
    struct stat st;
    bool pngExisted = !pngPath.empty() && stat(pngPath.c_str(), &st) == 0;
    if (!pngPath.empty() && !zcWriteFile(pngPath, png)) return STATUS_FAILED;
    if (!zcWriteFile(o.output, bytes)) {
        // A page image written for this document alone goes with it.
        if (!pngPath.empty() && !pngExisted) remove(pngPath.c_str());
        return STATUS_FAILED;
    }
    return STATUS_OK;
}

int ZymconvertMain(int argc, char **argv)
{
    Options o;
    int status = ParseOptions(argc, argv, &o);
    if (status >= 0) return status;
    if (!EndsWith(o.output, ".gltf") && !EndsWith(o.output, ".glb")) {
        return toolUsageError("zymconvert", usageLine,
                              o.output + ": writes glTF files only, so name OUT NAME.gltf or NAME.glb");
    }
    ImdShape *model = LoadModel(o.model);
    if (model == NULL) return STATUS_FAILED;
    dbg_SetAssertCallback(PaletteNotice);
    status = Convert(o, model);
    dbg_SetAssertCallback(NULL);
    if (model->texpage >= 0) gm_TexRelease(model->texpage);
    gm_IMDRelease(model);
    return status;
}

#ifndef ZYMCONVERT_EMBEDDED
int main(int argc, char **argv)
{
    // Ctrl-C or a kill while a file is written removes its temporary.
    interruptInstall(0);
    return ZymconvertMain(argc, argv);
}
#endif
