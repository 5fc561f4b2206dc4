// Small PCX files built in tests: header fields, run-length data and the
// palette, byte by byte.
#ifndef TEST_IMAGES_H
#define TEST_IMAGES_H

#include <cstdint>
#include <string>
#include <vector>

namespace testutil {

struct PcxFields {
    int manufacturer = 10, version = 5, encoding = 1, bits = 8;
    int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    int planes = 1;
};

inline void put16(std::string &s, size_t at, int value) {
    s[at] = (char)(value & 0xFF);
    s[at + 1] = (char)((value >> 8) & 0xFF);
}

// The 128 header bytes.
inline std::string pcxHeader(const PcxFields &f) {
    std::string h(128, '\0');
    h[0] = (char)f.manufacturer;
    h[1] = (char)f.version;
    h[2] = (char)f.encoding;
    h[3] = (char)f.bits;
    put16(h, 4, f.xmin);
    put16(h, 6, f.ymin);
    put16(h, 8, f.xmax);
    put16(h, 10, f.ymax);
    h[65] = (char)f.planes;
    return h;
}

inline std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += (char)v;
    return s;
}

// Run-length data for pixels: runs of up to 63 equal bytes; a single byte
// below 0xC0 stands for itself.
inline std::string pcxEncode(const std::vector<uint8_t> &pixels) {
    std::string s;
    for (size_t i = 0; i < pixels.size();) {
        size_t run = 1;
        while (i + run < pixels.size() && run < 63 && pixels[i + run] == pixels[i]) run++;
        if (run == 1 && pixels[i] < 0xC0) {
            s += (char)pixels[i];
        } else {
            s += (char)(0xC0 | run);
            s += (char)pixels[i];
        }
        i += run;
    }
    return s;
}

// The marker byte and 256 entries of red, green, blue: entry i is (i, 255 - i, i / 2).
inline std::string pcxPalette(int marker = 12) {
    std::string s(1, (char)marker);
    for (int i = 0; i < 256; i++) {
        s += (char)i;
        s += (char)(255 - i);
        s += (char)(i / 2);
    }
    return s;
}

// A whole 8-bit page of width x height pixels, rows top to bottom, with its palette.
inline std::string pcxPage(int width, int height, const std::vector<uint8_t> &pixels) {
    PcxFields f;
    f.xmax = width - 1;
    f.ymax = height - 1;
    return pcxHeader(f) + pcxEncode(pixels) + pcxPalette();
}

} // namespace testutil

#endif
