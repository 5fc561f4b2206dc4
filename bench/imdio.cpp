// Model file loading and saving on generated models of about 1, 10 and
// 100 MB, with a plain copy of the same bytes (cat to /dev/null) for scale.
// Throughput is reported as bytes per second of wall time (cat runs in a
// child process); the fitted complexity shows how the cost grows with size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "Imd.h"
#include "Tex.h"

namespace {

const size_t kMegabyte = 1024 * 1024;

// Scratch folder for the generated files, removed at exit.
struct Scratch {
    std::string dir;
    Scratch()
    {
        const char *base = getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/imdio-bench-XXXXXX";
        std::vector<char> name(templ.begin(), templ.end());
        name.push_back(0);
        if (mkdtemp(name.data()) == NULL) {
            abort();
        }
        dir = name.data();
    }
    ~Scratch()
    {
        std::string command = "rm -rf '" + dir + "'";
        if (system(command.c_str()) != 0) {
            // best effort
        }
    }
};

Scratch &scratch()
{
    static Scratch s;
    return s;
}

// A textured model of levels of 256 distinct points and about 1 MB each
// (the last one shorter), triangles and quads with coordinates.
std::string generateModel(size_t targetBytes)
{
    const size_t levelBytes = kMegabyte;
    size_t levels = (targetBytes + levelBytes - 1) / levelBytes;
    std::string text = "ZYM 2\nTYPE 200\nTEXTURE 0 page.pcx 256 256\nLEVELS " +
                       std::to_string(levels) + "\n";
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    char line[128];
    for (size_t level = 1; level <= levels; level++) {
        size_t levelEnd = text.size() + std::min(levelBytes, targetBytes - std::min(targetBytes, text.size()));
        text += "LEVEL " + std::to_string(level) + "\nPOINTS 256\n";
        for (int i = 0; i < 256; i++) {
            // distinct: the index picks the x, the rest is noise
            snprintf(line, sizeof line, "\t%d %d %d\n", i * 64 - 8192, (int)next(8000) - 4000,
                     (int)next(8000) - 4000);
            text += line;
        }
        // A polygon line is 30 to 50 bytes; count them first.
        std::string polys;
        int count = 0;
        while (text.size() + polys.size() + 64 < levelEnd) {
            int corners = 3 + (int)next(2);
            int n = snprintf(line, sizeof line, "\t%8x %d", 0x200, corners);
            for (int j = 0; j < corners; j++) {
                n += snprintf(line + n, sizeof line - n, " %d", (int)next(256));
            }
            for (int j = 0; j < corners; j++) {
                n += snprintf(line + n, sizeof line - n, " %d %d", (int)next(256), (int)next(256));
            }
            snprintf(line + n, sizeof line - n, "\n");
            polys += line;
            count++;
        }
        text += "POLYGONS " + std::to_string(count) + "\n" + polys;
    }
    return text;
}

// The generated file for a size in MB, made once per run.
const std::string &modelFile(int megabytes)
{
    static std::map<int, std::string> files;
    auto found = files.find(megabytes);
    if (found != files.end()) {
        return found->second;
    }
    std::string path = scratch().dir + "/model" + std::to_string(megabytes) + ".zym";
    std::string text = generateModel((size_t)megabytes * kMegabyte);
    FILE *file = fopen(path.c_str(), "wb");
    if (file == NULL || fwrite(text.data(), 1, text.size(), file) != text.size() || fclose(file) != 0) {
        abort();
    }
    return files[megabytes] = path;
}

size_t fileSize(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (file == NULL) {
        return 0;
    }
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fclose(file);
    return size < 0 ? 0 : (size_t)size;
}

ImdShape *loadModel(const std::string &path)
{
    ImdShape *model = (ImdShape *)gm_IMDLoad(path.c_str(), 0);
    if (model == NULL) {
        fprintf(stderr, "load failed: %s\n", gm_IMDLastError());
        abort();
    }
    return model;
}

// Releases a model and the texture page entry its load registered.
void releaseModel(ImdShape *model)
{
    if (model->texpage >= 0) {
        gm_TexRelease(model->texpage);
    }
    gm_IMDRelease(model);
}

void BM_Load(benchmark::State &state)
{
    const std::string &path = modelFile((int)state.range(0));
    for (auto _ : state) {
        ImdShape *model = loadModel(path);
        state.PauseTiming();
        releaseModel(model);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)fileSize(path));
    state.SetComplexityN(state.range(0));
}

void BM_Save(benchmark::State &state)
{
    ImdShape *model = loadModel(modelFile((int)state.range(0)));
    std::string out = scratch().dir + "/saved.zym";
    for (auto _ : state) {
        if (!gm_IMDSave(out.c_str(), model, 1)) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)fileSize(out));
    state.SetComplexityN(state.range(0));
    releaseModel(model);
}

// The same bytes copied by cat, process start included.
void BM_Cat(benchmark::State &state)
{
    const std::string &path = modelFile((int)state.range(0));
    std::string command = "cat '" + path + "' > /dev/null";
    for (auto _ : state) {
        if (system(command.c_str()) != 0) {
            state.SkipWithError("cat failed");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)fileSize(path));
    state.SetComplexityN(state.range(0));
}

// The same bytes read in-process, without the process start of cat.
void BM_Read(benchmark::State &state)
{
    const std::string &path = modelFile((int)state.range(0));
    std::vector<char> buffer(1 << 17);
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            state.SkipWithError("open failed");
            break;
        }
        while (read(fd, buffer.data(), buffer.size()) > 0) {
        }
        close(fd);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)fileSize(path));
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_Load)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Complexity(benchmark::oN);
BENCHMARK(BM_Save)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Complexity(benchmark::oN);
BENCHMARK(BM_Cat)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Complexity(benchmark::oN);
BENCHMARK(BM_Read)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
