// A walk of a loaded scene the way an exporter walks it, for the scene fuzz
// targets: every node's transforms decomposed, its user properties and its
// material read.
#ifndef FUZZ_SCENE_WALK_H
#define FUZZ_SCENE_WALK_H

#include "hostscene.h"

struct SceneWalk : ITreeEnumProc {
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

#endif
