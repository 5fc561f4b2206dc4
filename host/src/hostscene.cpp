// Scenes read from scene description files, and the modeller's interfaces
// over them.
#include "hostscene.h"

HostScene *hostSceneLoad(const char *, std::string &error)
{
    error = "scene loading is not written yet";
    return nullptr;
}

HostScene *hostSceneParse(const char *, size_t, const char *, const char *, std::string &error)
{
    error = "scene loading is not written yet";
    return nullptr;
}

void hostSceneRelease(HostScene *) {}
void hostSceneMakeCurrent(HostScene *) {}
Interface *hostSceneInterface(HostScene *) { return nullptr; }
ExpInterface *hostSceneExpInterface(HostScene *) { return nullptr; }
