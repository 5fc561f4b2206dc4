// Fuzz target: the modeller stand-in's scene description loader on any bytes.
// A loaded scene is also walked the way an exporter walks it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hostscene.h"

namespace {

struct Walk : ITreeEnumProc {
    int callback(INode *node) override
    {
        Matrix3 m = node->GetObjectTM(0) * Inverse(node->GetParentTM(0));
        AffineParts parts;
        decomp_affine(m, &parts);
        float ang[3];
        QuatToEuler(parts.q, ang);
        CStr value;
        node->GetUserPropString("ANIM_TYPE", value);
        if (Mtl *mtl = node->GetMtl())
            for (int i = 0; i < mtl->NumSubMtls(); ++i) mtl->GetSubMtl(i);
        return TREE_CONTINUE;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string error;
    HostScene *scene = hostSceneParse((const char *)data, size, "", "fuzz", error);
    if (scene) {
        Walk walk;
        hostSceneExpInterface(scene)->theScene->EnumTree(&walk);
        hostSceneRelease(scene);
    }
    return 0;
}
