// Fuzz target: the framework's BMP decoder on any bytes.
#include <cstdint>
#include <cstring>

#include "Debug.h"
#include "FuzzSupport.h"
#include "Image.h"
#include "Mem.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzAnswerReports();
    if (size == 0 || size >= 0xFFFFFFFFu) return 0;

    // The decoder expects its data in a tracked block.
    uint8_t *copy = (uint8_t *)MALLOC(size);
    if (!copy) return 0;
    memcpy(copy, data, size);
    int width, height;
    uint8_t *pixels = nullptr, *palette = nullptr;
    if (imageParseBMP(copy, (uint32_t)size, &width, &height, &pixels, &palette)) {
        // Touch the last byte of each block: they must be as large as promised.
        size_t rowBytes = (size_t)width;
        if (copy[28] == 4) rowBytes = ((size_t)width + 1) / 2;
        volatile uint8_t last = pixels[rowBytes * (size_t)height - 1];
        last = palette[1023];
        (void)last;
        FREE(pixels);
        FREE(palette);
    }
    FREE(copy);
    return 0;
}
