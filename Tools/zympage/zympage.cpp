// zympage IMAGE... PAGE.pcx: makes a model's texture page from BMP, PNG, TGA
// or JPEG images, packed onto one 8-bit paletted page of at most 256 x 256
// texels, and tells where each image went.
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "Interrupt.h"
#include "Page.h"
#include "ToolCli.h"

namespace {

const int kStatusFailed = 1;
const char usageLine[] = "Usage: zympage IMAGE... PAGE.pcx [--bmp PAGE.bmp]";

// The name must be strictly longer than the extension, so a bare ".pcx" is refused, and that test
// also keeps the pointer arithmetic from starting before the name. Case is ignored: "A.PCX" has 5
// characters against 4, and its tail matches.
bool endsWith(const std::string &name, const char *extension)
{
    size_t n = strlen(extension);
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, extension) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    // A signal while a page is written removes its temporary.
    interruptInstall(0);
    std::vector<std::string> names;
    std::string bmp;
    CLI::App app{"Makes a model's texture page: reads the BMP, PNG, TGA or JPEG images, scales\n"
                 "them down where they would not fit, packs them side by side (tallest first)\n"
                 "onto one page of at most 256 x 256 texels, reduces it to 256 colours and\n"
                 "writes it as the 8-bit PCX file PAGE.pcx. Each image's place and texel size\n"
                 "on the page is told on standard output. A model's texture coordinates are\n"
                 "worked out from the size of the bitmap its scene names, so the page matches\n"
                 "them when it has that size: one image of at most 256 a side keeps its size\n"
                 "texel for texel; a larger one is scaled down, and --bmp writes the page as\n"
                 "the bitmap to export with.",
                 "zympage"};
    toolSetUp(app, TOOLSET_VERSION);
    app.add_option("IMAGE... PAGE.pcx", names, "the images, then the page to write")->required();
    app.add_option("--bmp", bmp, "also write the page as an 8-bit BMP file")->option_text("PAGE.bmp");
    app.footer("Exit status: 0 when the page was written, 1 when an image could not be read\n"
               "or a file could not be written (no file is then written), 2 for a usage error.");
    int status = toolParse(app, argc, argv, usageLine);
    // A negative status means the arguments parsed and the run goes on; zero or more is already
    // the exit status.
    if (status >= 0) return status;
    // This has to come before names.back(), which is undefined on an empty list.
    if (names.size() < 2)
        return toolUsageError("zympage", usageLine, names.empty() ? "no IMAGE given" : "no PAGE.pcx given");
    std::string out = names.back();
    names.pop_back();
    // With the page forgotten, as in "a.png b.png", the last image lands in out; this check
    // refuses it before anything is written over it.
    if (!endsWith(out, ".pcx")) return toolUsageError("zympage", usageLine, "the page " + out + " must be named NAME.pcx");
    if (!bmp.empty() && !endsWith(bmp, ".bmp"))
        return toolUsageError("zympage", usageLine, "--bmp " + bmp + " must be named NAME.bmp");

    // The page's name is already off the list, so this counts images alone: 65536 pass, 65537 do
    // not. It also rules out the factor of 0 that pageCompose gives for too many.
    if (names.size() > kPageMaxImages) {
        fprintf(stderr, "zympage: more than %zu images do not fit on one page\n", kPageMaxImages);
        return kStatusFailed;
    }
    // names, images and places share one index, which the report at the end relies on.
    std::vector<PageImage> images(names.size());
    std::vector<PagePlace> places;
    std::string reason;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!pageLoadImage(names[i], images[i], reason)) {
            fprintf(stderr, "zympage: %s\n", reason.c_str());
            return kStatusFailed;
        }
    }
    PageImage canvas;
    double factor = pageCompose(images, places, canvas);
    int32_t width = canvas.width, height = canvas.height;
    PagePixels page;
    // Black gaps between images are pixels of the canvas too, so they can take up a palette entry
    // and count in page.colours.
    pageQuantise(canvas, page);
    // Both files go to temporaries first, so that either both are written or
    // neither is.
    PagePending pcxFile, bmpFile;
    // The chain stops at its first failure, so reason still tells of that one when it is printed.
    bool written = pageWriteTemporary(out, pageEncodePcx(page), pcxFile, reason) &&
                   (bmp.empty() || pageWriteTemporary(bmp, pageEncodeBmp(page), bmpFile, reason)) &&
                   (bmp.empty() || pageCommit(bmpFile, reason)) && pageCommit(pcxFile, reason);
    if (!written) {
        // Either file may hold no temporary here, because its step failed or was never reached;
        // its temporary member is then empty.
        pageDiscard(pcxFile);
        pageDiscard(bmpFile);
        fprintf(stderr, "zympage: %s\n", reason.c_str());
        return kStatusFailed;
    }
    for (size_t i = 0; i < images.size(); ++i) {
        const PagePlace &p = places[i];
        // Sizes are compared per image because a factor below 1 need not change each one: a 1 x 1
        // image stays 1 x 1.
        printf("%s: %d x %d pixels at (%d, %d), %d x %d texels%s\n", names[i].c_str(), images[i].width,
               images[i].height, p.x, p.y, p.width, p.height,
               p.width != images[i].width || p.height != images[i].height ? " (scaled down)" : "");
    }
    // The joined string is a temporary that lives until the whole printf call ends, so its c_str()
    // stays valid while printing.
    printf("%s: %d x %d texels, %d colours%s%s\n", out.c_str(), width, height, page.colours,
           factor < 1 ? "; the images were scaled to fit: export with a bitmap of the page's size" : "",
           bmp.empty() ? "" : (", also as " + bmp).c_str());
    return 0;
}
