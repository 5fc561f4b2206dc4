// Fuzz target: the library's and the framework's PCX decoders on any bytes.
#include <cstdint>
#include <cstring>

#include "Debug.h"
#include "FuzzSupport.h"
#include "Image.h"
#include "Mem.h"
#include "Pcx.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzAnswerReports();

    PcxPalette table;
    PcxImage image = {0, 0, nullptr};
    if (gm_PCXLoadMem(data, size, &image, table)) {
        // Decoding the same bytes again into the image must give the same pixels.
        size_t count = (size_t)image.width * (size_t)image.height;
        uint8_t *first = (uint8_t *)MALLOC(count);
        if (first) {
            memcpy(first, image.pixels, count);
            if (!gm_PCXReloadMem(data, size, &image, nullptr) || memcmp(first, image.pixels, count))
                __builtin_trap();
            FREE(first);
        }
        gm_PCXRelease(&image);
    }

    // The framework decoder expects its data in a tracked block.
    if (size > 0 && size < 0xFFFFFFFFu) {
        uint8_t *copy = (uint8_t *)MALLOC(size);
        if (copy) {
            memcpy(copy, data, size);
            int width, height;
            uint8_t *pixels = nullptr, *palette = nullptr;
            if (imageParsePCX(copy, (uint32_t)size, &width, &height, &pixels, &palette)) {
                FREE(pixels);
                FREE(palette);
            }
            FREE(copy);
        }
    }
    return 0;
}
