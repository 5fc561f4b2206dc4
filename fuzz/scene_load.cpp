// Fuzz target: the modeller stand-in's scene description loader on any bytes.
// A loaded scene is also walked the way an exporter walks it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hostscene.h"
#include "SceneWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string error;
    HostScene *scene = hostSceneParse((const char *)data, size, "", "fuzz", error);
    if (scene) {
        SceneWalk walk;
        hostSceneExpInterface(scene)->theScene->EnumTree(&walk);
        hostSceneRelease(scene);
    }
    return 0;
}
