// Cost of remapping one polygon onto a 256 x 256 page: the exact search when
// the block sits at the last position tried, and the best-match scan when it
// occurs nowhere, for square blocks of 8 to 64 texels a side. Also the
// library's PCX decoding of a whole 256 x 256 page.
#include <benchmark/benchmark.h>
#include "BenchQuiet.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "Imd.h"
#include "Pcx.h"
#include "Tex.h"
#include "cleaver.h"

namespace {

const int kPage = 256;

// Texel noise that repeats nowhere a block could match by chance.
std::vector<uint8_t> Noise(unsigned seed) {
    std::vector<uint8_t> pixels(kPage * kPage);
    unsigned x = seed;
    for (uint8_t &p : pixels) {
        x = x * 1103515245u + 12345u;
        p = (uint8_t)(x >> 16);
    }
    return pixels;
}


void Remap(benchmark::State &state, bool exact) {
    int side = (int)state.range(0);
    std::vector<uint8_t> from = Noise(1), to = Noise(2);
    // The block at (0, 0) of the old page; in the new page at the last
    // position tried, or nowhere.
    int last = kPage - side; // X < width - w and Y < height - h: the last is one less
    if (exact)
        for (int r = 0; r < side - 1; r++)
            for (int c = 0; c < side; c++)
                to[(size_t)(last - 1 + r) * kPage + last - 1 + c] = from[(size_t)r * kPage + c];
    int oldPage = gm_TexLoadNew("", "old.pcx", 0, 0, 0);
    int newPage = gm_TexLoadNew("", "new.pcx", 0, 0, 0);
    gm_TexSetImage(oldPage, kPage, kPage, from.data());
    gm_TexSetImage(newPage, kPage, kPage, to.data());

    uint8_t index[4] = {0, 1, 2, 3};
    uint8_t start[8] = {0, 0, (uint8_t)(side - 1), 0, (uint8_t)(side - 1), (uint8_t)(side - 1),
                        0, (uint8_t)(side - 1)};
    uint8_t uv[8];
    ImdPoly poly{};
    poly.flags = PF_TEXTURED;
    poly.npnts = 4;
    poly.pindex = index;
    poly.texcoord = uv;
    ImdShape level{};
    level.npolys = 1;
    level.polys = &poly;
    {
        Quiet quiet;
        for (auto _ : state) {
            for (int i = 0; i < 8; i++) uv[i] = start[i];
            level.texpage = oldPage;
            benchmark::DoNotOptimize(RemapToTexturePage(&level, newPage));
        }
    }
    if (exact && (uv[0] != last - 1 || uv[1] != last - 1)) state.SkipWithError("no exact match");
    gm_TexRelease(oldPage);
    gm_TexRelease(newPage);
}

void BM_RemapExactAtLastPosition(benchmark::State &state) { Remap(state, true); }
void BM_RemapBestMatchScan(benchmark::State &state) { Remap(state, false); }
BENCHMARK(BM_RemapExactAtLastPosition)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemapBestMatchScan)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_PcxDecodePage(benchmark::State &state) {
    // Header, then 256 x 256 literal texels below 0xC0 and runs of two.
    std::vector<uint8_t> file(128, 0);
    file[0] = 10, file[1] = 5, file[2] = 1, file[3] = 8;
    file[8] = 0xFF, file[10] = 0xFF, file[65] = 1;
    std::vector<uint8_t> pixels = Noise(3);
    for (uint8_t p : pixels) {
        if (p >= 0xC0) file.push_back(0xC1);
        file.push_back(p);
    }
    for (auto _ : state) {
        PcxImage image = {0, 0, nullptr};
        if (!gm_PCXLoadMem(file.data(), file.size(), &image, nullptr)) state.SkipWithError("refused");
        gm_PCXRelease(&image);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
}
BENCHMARK(BM_PcxDecodePage);

} // namespace

BENCHMARK_MAIN();
