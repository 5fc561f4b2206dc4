// Fuzz target: zymexport --pages on a scene description: the bitmaps its
// materials name are read from a scratch folder holding two small images
// (red.bmp, 4 x 4, and maps/blue.bmp, 2 x 2), packed onto a page written to
// temporaries there, and the description rewritten onto that page must be
// text the scene loader either takes or refuses with a reason. The
// temporaries are discarded each time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "SceneWalk.h"
#include "hostscene.h"
#include "pages.h"

namespace {

// A 24-bit BMP of w x h texels of one colour.
std::string bmpOf(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    int stride = (w * 3 + 3) & ~3;
    uint32_t size = 54 + (uint32_t)(stride * h);
    std::string out(size, '\0');
    auto put32 = [&out](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) out[at + i] = (char)(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, (uint32_t)w);
    put32(22, (uint32_t)h);
    out[26] = 1;
    out[28] = 24;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            size_t at = 54 + (size_t)(y * stride + x * 3);
            out[at] = (char)b;
            out[at + 1] = (char)g;
            out[at + 2] = (char)r;
        }
    return out;
}

void writeFile(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string scratchDir;

void removeScratch()
{
    remove((scratchDir + "/red.bmp").c_str());
    remove((scratchDir + "/maps/blue.bmp").c_str());
    rmdir((scratchDir + "/maps").c_str());
    rmdir(scratchDir.c_str());
}

// The scratch folder, made once per process and removed at its end.
const std::string &scratch()
{
    std::string &dir = scratchDir;
    if (dir.empty()) {
        char pattern[] = "/tmp/fuzz-scene-pages-XXXXXX";
        if (!mkdtemp(pattern)) abort();
        dir = pattern;
        mkdir((dir + "/maps").c_str(), 0755);
        writeFile(dir + "/red.bmp", bmpOf(4, 4, 255, 0, 0));
        writeFile(dir + "/maps/blue.bmp", bmpOf(2, 2, 0, 0, 255));
        atexit(removeScratch);
    }
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string &dir = scratch();
    std::string description((const char *)data, size), error;
    ScenePages pages;
    if (!pagesPrepare(description, dir, dir + "/m.zym", pages, error)) return 0;
    std::vector<std::string> warnings;
    if (pagesApply(description, pages, warnings, error)) {
        HostScene *scene = hostSceneParse(description.data(), description.size(), dir.c_str(), "fuzz", error);
        if (scene) {
            SceneWalk walk;
            hostSceneExpInterface(scene)->theScene->EnumTree(&walk);
            hostSceneRelease(scene);
        }
    }
    pagesDiscard(pages);
    return 0;
}
