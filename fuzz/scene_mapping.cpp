// Fuzz target: the mapping of the scenes Assimp reads into the modeller's
// scene, run in this process so that the fuzzer sees it (scene_import runs it
// in the import child). The first byte picks the format the rest is read as
// (its low three bits) and the scale (the next two); the description made
// must be one the scene loader takes, and the loaded scene is walked the way
// an exporter walks it.
//
// Assimp's own readers crash or spin on some bytes; that is not the
// mapping's fault. So the bytes are first read in the import child under
// small limits, and only bytes that Assimp reads there and ends on are read
// again here and mapped.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SceneWalk.h"
#include "hostimport.h"
#include "hostimportinprocess.h"
#include "hostscene.h"

namespace {

const char *const kFormats[8] = {"obj", "gltf", "glb", "dae", "fbx", "ply", "stl", "off"};
const double kScales[4] = {1.0, 100.0, 0.001, 1e38};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool limited = [] {
        HostImportLimits limits;
        limits.memoryMB = 512;
        limits.seconds = 0.5;
        hostImportSetLimits(limits);
        return true;
    }();
    (void)limited;
    if (size < 1) return 0;
    const char *format = kFormats[data[0] & 7];
    double scale = kScales[(data[0] >> 3) & 3];
    const uint8_t *bytes = data + 1;
    size_t length = size - 1;
    if (!hostImportReadsInChild(bytes, length, format)) return 0;
    std::string description, error;
    if (!hostImportDescribeMemoryHere(bytes, length, format, "fuzz", scale, description, error)) return 0;
    HostScene *scene = hostSceneParse(description.data(), description.size(), "", "fuzz", error);
    if (!scene) {
        // The mapping made a description the loader refuses: a fault.
        fprintf(stderr, "refused description: %s\n", error.c_str());
        abort();
    }
    SceneWalk walk;
    hostSceneExpInterface(scene)->theScene->EnumTree(&walk);
    hostSceneRelease(scene);
    return 0;
}
