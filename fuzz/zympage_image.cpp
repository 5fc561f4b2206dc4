// Fuzz target: zympage's image input on any bytes. An image that decodes is
// fitted to a page, quantised and encoded as PCX; the model library's decoder
// must read that page back to the same indices and palette.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "Page.h"
#include "Pcx.h"
#include "stb_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzAnswerReports();
    // Images of many pixels only slow the fuzzer down; their sizes are
    // refused by the same path below when they pass the limit.
    int w = 0, h = 0, n = 0;
    if (size < 0x7fffffff && stbi_info_from_memory(data, (int)size, &w, &h, &n) && (int64_t)w * h > (1 << 20))
        return 0;
    PageImage image;
    std::string reason;
    if (!pageDecodeImage(data, size, "input", image, reason)) {
        if (reason.empty()) __builtin_trap();
        return 0;
    }
    if (image.width <= 0 || image.height <= 0 || image.rgb.size() != (size_t)image.width * image.height * 3)
        __builtin_trap();
    std::vector<PagePlace> sizes(1), places;
    sizes[0].width = image.width;
    sizes[0].height = image.height;
    int32_t pw = 0, ph = 0;
    pagePack(sizes, places, pw, ph);
    if (pw < 1 || ph < 1 || pw > kPageMaxSide || ph > kPageMaxSide || places[0].width != pw ||
        places[0].height != ph)
        __builtin_trap();
    PagePixels page;
    pageQuantise(pageScale(image, pw, ph), page);
    std::vector<uint8_t> pcx = pageEncodePcx(page);
    PcxPalette palette;
    PcxImage back = {0, 0, nullptr};
    if (!gm_PCXLoadMem(pcx.data(), pcx.size(), &back, palette)) __builtin_trap();
    if (back.width != pw || back.height != ph || memcmp(back.pixels, page.index.data(), page.index.size()) ||
        memcmp(palette, page.palette, sizeof page.palette))
        __builtin_trap();
    gm_PCXRelease(&back);
    return 0;
}
