// Pieces of scene files built in tests: BMP images of a given size (the
// bitmap manager reads only their header) and the binary buffers of glTF
// files, as bytes or as a base64 data URI.
#ifndef TEST_SCENEFILES_H
#define TEST_SCENEFILES_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace testutil {

// A 24-bit BMP of width by height black pixels; a negative height makes a
// top-down BMP of -height rows.
inline std::string bmpFile(int width, int height)
{
    auto put32 = [](std::string &s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s += (char)((v >> (8 * i)) & 0xFF);
    };
    uint32_t rows = (uint32_t)(height < 0 ? -height : height);
    uint32_t rowBytes = ((uint32_t)width * 3 + 3) & ~3u, size = rowBytes * rows;
    std::string s = "BM";
    put32(s, 54 + size);
    put32(s, 0);
    put32(s, 54);
    put32(s, 40);
    put32(s, (uint32_t)width);
    put32(s, (uint32_t)height);
    s += std::string("\x01\x00\x18\x00", 4);
    put32(s, 0);
    put32(s, size);
    put32(s, 2835);
    put32(s, 2835);
    put32(s, 0);
    put32(s, 0);
    s.append(size, '\0');
    return s;
}

// Little-endian single-precision floats, as glTF buffers hold them.
inline std::string floatBytes(std::initializer_list<float> values)
{
    std::string s;
    for (float f : values) {
        uint32_t u;
        memcpy(&u, &f, 4);
        for (int i = 0; i < 4; ++i) s += (char)((u >> (8 * i)) & 0xFF);
    }
    return s;
}

// Little-endian unsigned 16-bit numbers (glTF indices).
inline std::string shortBytes(std::initializer_list<unsigned> values)
{
    std::string s;
    for (unsigned v : values) {
        s += (char)(v & 0xFF);
        s += (char)((v >> 8) & 0xFF);
    }
    return s;
}

// A glTF buffer URI holding the bytes.
inline std::string dataUri(const std::string &bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "data:application/octet-stream;base64,";
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = ((uint8_t)bytes[i] << 16) | ((uint8_t)bytes[i + 1] << 8) | (uint8_t)bytes[i + 2];
        for (int k = 3; k >= 0; --k) out += digits[(v >> (6 * k)) & 63];
    }
    if (i + 1 == bytes.size()) {
        uint32_t v = (uint8_t)bytes[i] << 16;
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        uint32_t v = ((uint8_t)bytes[i] << 16) | ((uint8_t)bytes[i + 1] << 8);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

} // namespace testutil

#endif
