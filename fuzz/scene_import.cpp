// Fuzz target: the import of scene files on any bytes, read once as an OBJ
// file and once as a glTF file. Whatever Assimp makes of them, the
// description made from its scene must be one the scene loader takes, and
// the loaded scene is walked the way an exporter walks it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostimport.h"
#include "hostscene.h"
#include "SceneWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Limits well within the fuzzer's own (-timeout, -rss_limit_mb): an
    // importer that spins or grows is refused, not taken for a hang.
    static const bool limited = [] {
        HostImportLimits limits;
        limits.memoryMB = 512;
        limits.seconds = 0.5;
        hostImportSetLimits(limits);
        return true;
    }();
    (void)limited;
    for (const char *format : {"obj", "gltf"}) {
        std::string description, error;
        if (!hostImportDescribeMemory(data, size, format, "fuzz", 1.0, description, error)) continue;
        HostScene *scene = hostSceneParse(description.data(), description.size(), "", "fuzz", error);
        if (!scene) {
            // The mapping made a description the loader refuses: a fault.
            fprintf(stderr, "refused description: %s\n", error.c_str());
            abort();
        }
        SceneWalk walk;
        hostSceneExpInterface(scene)->theScene->EnumTree(&walk);
        hostSceneRelease(scene);
    }
    return 0;
}
