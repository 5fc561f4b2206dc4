// Shared by the zymview tests: a scratch folder, zymview run in the test's
// own process or as the built program, and PNG pictures read back.
#ifndef ZYMVIEW_FIXTURE_H
#define ZYMVIEW_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stb_image.h"
#include "testutil.h"
#include "zymview.h"

namespace zv {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb &o) const { return !(*this == o); }
};

inline std::ostream &operator<<(std::ostream &out, const Rgb &c) {
    return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

const Rgb kBackground = {40, 44, 52};
// The plain surface (200, 200, 200) facing the viewer squarely: lit at 3/4.
const Rgb kFaceOnGrey = {150, 150, 150};
// The back of a one-sided grey polygon seen squarely: 150 at half strength,
// 75.5 cut to 75, and 48 more red.
const Rgb kBackFaceGrey = {123, 75, 75};
const Rgb kWhite = {255, 255, 255};
const Rgb kText = {235, 235, 235};
const Rgb kFailed = {110, 30, 30};

struct Png {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    Rgb at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return Rgb{-1, -1, -1};
        const uint8_t *p = &rgb[3 * ((size_t)y * width + x)];
        return Rgb{p[0], p[1], p[2]};
    }
};

inline bool readPng(const std::string &path, Png *png) {
    int w, h, n;
    unsigned char *data = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!data) return false;
    png->width = w;
    png->height = h;
    png->rgb.assign(data, data + (size_t)w * h * 3);
    stbi_image_free(data);
    return true;
}

// A model file with one level: points and polygon lines as they appear in
// the file, then any trailing text (a BSP section).
inline std::string model(const std::vector<std::string> &points,
                         const std::vector<std::string> &polygons, const std::string &tail = "",
                         const std::string &texture = "") {
    std::string s = "ZYM 2\n";
    s += texture.empty() ? "TYPE 0\n" : "TYPE 200\n" + texture + "\n";
    s += "LEVELS 1\nLEVEL 1\nPOINTS " + std::to_string(points.size()) + "\n";
    for (auto &p : points) s += "\t" + p + "\n";
    s += "POLYGONS " + std::to_string(polygons.size()) + "\n";
    for (auto &p : polygons) s += "\t" + p + "\n";
    return s + tail;
}

class Zymview : public ::testing::Test {
protected:
    testutil::TempDir dir;
    void put(const std::string &name, const std::string &text) {
        testutil::writeFile(dir.file(name), text);
    }
    bool has(const std::string &name) { return testutil::fileExists(dir.file(name)); }
    std::string f(const std::string &name) const { return dir.file(name); }
    // zymview in this process; name files with f().
    int view(std::vector<std::string> args) {
        args.insert(args.begin(), "zymview");
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(&a[0]);
        return ZymviewMain((int)argv.size(), argv.data());
    }
    // The built program (or ZYMVIEW_BIN's, through CLEAVER_RUNNER), run in
    // the scratch folder.
    testutil::RunResult program(const std::string &args) {
        static const std::string command =
            testutil::programCommand(testutil::programPath("ZYMVIEW_BIN", ZYMVIEW_BIN));
        return testutil::run(command + " " + args, dir.path);
    }
    Png picture(const std::string &name) {
        Png png;
        EXPECT_TRUE(readPng(dir.file(name), &png)) << name;
        return png;
    }

};

} // namespace zv

#endif
