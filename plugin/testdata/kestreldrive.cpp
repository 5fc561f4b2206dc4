// kestreldrive MODULE SCENE BASEDIR OUT: one export through a plug-in module,
// as the plug-in tests make it in their own process, for a build whose
// modules that process cannot load (the Windows build, run under wine).
// Loads MODULE, reads the scene description file SCENE with image files
// relative to BASEDIR, exports it to OUT with a fresh exporter of the
// descriptor's Create, and prints on standard output
//   DoExport N
//   message CAPTION: text      (one per message box shown, in order; a text of
//                              several lines goes on over the lines after it)
// Exit status 0 when the export ran (whatever DoExport answered), 1 when the
// module, its descriptor or the scene could not be had, 2 for a usage error.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "hostscene.h"
#include "platform.h"

int main(int argc, char **argv)
{
    if (argc != 5) {
        fputs("usage: kestreldrive MODULE SCENE BASEDIR OUT\n", stderr);
        return 2;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    if (!module) {
        fprintf(stderr, "kestreldrive: cannot load %s\n", argv[1]);
        return 1;
    }
    // Through void (*)(void), the type that converts to any other.
    LibClassDescProc classDesc = (LibClassDescProc)(void (*)(void))GetProcAddress(module, "LibClassDesc");
    ClassDesc *desc = classDesc ? classDesc(0) : nullptr;
    if (!desc) {
        fprintf(stderr, "kestreldrive: %s has no descriptor 0\n", argv[1]);
        FreeLibrary(module);
        return 1;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    std::string json = text.str(), error = "cannot read " + std::string(argv[2]);
    HostScene *scene = in ? hostSceneParse(json.data(), json.size(), argv[3], "scene.json", error) : nullptr;
    if (!scene) {
        fprintf(stderr, "kestreldrive: scene refused: %s\n", error.c_str());
        FreeLibrary(module);
        return 1;
    }
    hostSceneMakeCurrent(scene);
    hostClearShownMessages();
    SceneExport *exporter = (SceneExport *)desc->Create(FALSE);
    int result = 0;
    bool created = exporter != nullptr;
    if (exporter) {
        result = exporter->DoExport(argv[4], hostSceneExpInterface(scene), hostSceneInterface(scene));
        delete exporter;
    }
    printf("DoExport %d\n", result);
    for (const std::string &message : hostShownMessages()) printf("message %s\n", message.c_str());
    hostSceneRelease(scene);
    FreeLibrary(module);
    return created ? 0 : 1;
}
