// Drives Kestrel.dle in-process for the plug-in tests: loads the module once,
// builds a scene from scene description text in a scratch folder, exports it
// through the descriptor's Create and DoExport, and gathers the result, the
// messages shown and the files written.
//
// When the environment names another build's module (KESTREL_DLE; see
// testutil.h for CLEAVER_TESTPROGS, CLEAVER_RUNNER and CLEAVER_TARGET), each
// export runs the same way in a child process instead, the test program
// kestreldrive of that build with that module (scripts/test-windows.sh does
// this for the Windows build under wine).
#ifndef PLUGIN_HARNESS_H
#define PLUGIN_HARNESS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hostscene.h"
#include "max.h"
#include "testutil.h"

namespace plugin {

// True when exports run in a child process with the module KESTREL_DLE names.
inline bool exportsInChild()
{
    const char *module = getenv("KESTREL_DLE");
    return module && *module;
}

// Opens a test that needs the plug-in in this process.
#define IN_PROCESS_ONLY()                                                                  \
    if (plugin::exportsInChild())                                                          \
    GTEST_SKIP() << "needs the plug-in in this process; KESTREL_DLE names another build's"

// The loaded module and its descriptor; loaded on first use, kept for the
// whole test program.
struct Module {
    HMODULE handle = nullptr;
    ClassDesc *descriptor = nullptr;
};
inline Module &module()
{
    static Module m;
    if (!m.handle) {
        m.handle = LoadLibraryA(KESTREL_DLE);
        if (!m.handle) ADD_FAILURE() << "cannot load " << KESTREL_DLE << ": " << platformLoadError();
        auto lib = m.handle ? (LibClassDescProc)GetProcAddress(m.handle, "LibClassDesc") : nullptr;
        m.descriptor = lib ? lib(0) : nullptr;
    }
    return m;
}

// An exported function of the module by name.
template <typename F> F entry(const char *name)
{
    return module().handle ? (F)GetProcAddress(module().handle, name) : nullptr;
}

// A 24-bit BMP of the given size, all black.
inline void writeBmp(const std::string &path, int width, int height)
{
    int row = (width * 3 + 3) & ~3;
    std::string data(54 + (size_t)row * height, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) data[at + i] = (char)(v >> (8 * i));
    };
    data[0] = 'B';
    data[1] = 'M';
    put32(2, (uint32_t)data.size());
    put32(10, 54);
    put32(14, 40);
    put32(18, (uint32_t)width);
    put32(22, (uint32_t)height);
    data[26] = 1;
    data[28] = 24;
    put32(34, (uint32_t)row * height);
    testutil::writeFile(path, data);
}

// One export's outcome.
struct Outcome {
    int result = 0;                    // DoExport's answer
    std::vector<std::string> messages; // "CAPTION: text", in order
    bool hasModel = false;
    std::string model;
    bool hasAnim = false;
    std::string anim;
    std::vector<std::string> files; // the scratch folder's files afterwards, sorted
};

// A scratch folder for one test's scene, images and output.
struct Scratch {
    testutil::TempDir dir;

    std::string path(const std::string &name) const { return dir.file(name); }

    // Loads the scene text (image files relative to the folder) and exports it
    // to outName in the folder; the animation file looked for is animName.
    Outcome exportScene(const std::string &json, const std::string &outName = "out.zym",
                    const std::string &animName = "out.ani")
    {
        Outcome run;
        if (exportsInChild()) {
            if (!exportInChild(json, path(outName), run)) return run;
        } else {
            std::string error;
            HostScene *scene = hostSceneParse(json.data(), json.size(), dir.path.c_str(), "scene.json", error);
            if (!scene) {
                ADD_FAILURE() << "scene refused: " << error;
                return run;
            }
            run.result = exportLoaded(scene, path(outName));
            run.messages = hostShownMessages();
            hostSceneRelease(scene);
        }
        run.hasModel = testutil::fileExists(path(outName));
        if (run.hasModel) run.model = testutil::readFile(path(outName));
        run.hasAnim = testutil::fileExists(path(animName));
        if (run.hasAnim) run.anim = testutil::readFile(path(animName));
        run.files = listFiles();
        return run;
    }

    // Exports an already loaded scene to the path; DoExport's answer.
    static int exportLoaded(HostScene *scene, const std::string &outPath)
    {
        ClassDesc *desc = module().descriptor;
        if (!desc) return 0;
        hostSceneMakeCurrent(scene);
        hostClearShownMessages();
        SceneExport *exporter = (SceneExport *)desc->Create(FALSE);
        if (!exporter) {
            ADD_FAILURE() << "Create gave null";
            return 0;
        }
        int r = exporter->DoExport(outPath.c_str(), hostSceneExpInterface(scene), hostSceneInterface(scene));
        delete exporter;
        return r;
    }

    // The same export by kestreldrive in a child process, with the scene file
    // outside the scratch folder: DoExport's answer and the messages into run.
    bool exportInChild(const std::string &json, const std::string &outPath, Outcome &run) const
    {
        testutil::TempDir sceneDir;
        testutil::writeFile(sceneDir.file("scene.json"), json);
        std::string drive = testutil::programPath("CLEAVER_TESTPROGS", TESTPROGS_DIR) + "/kestreldrive";
        auto quoted = [](const std::string &s) { return " '" + s + "'"; };
        testutil::RunResult r = testutil::run(testutil::programCommand(drive) +
                                                  quoted(testutil::programPath("KESTREL_DLE", KESTREL_DLE)) +
                                                  quoted(sceneDir.file("scene.json")) + quoted(dir.path) +
                                                  quoted(outPath),
                                              dir.path);
        bool answered = false;
        size_t start = 0;
        while (start < r.out.size()) {
            size_t end = r.out.find('\n', start);
            if (end == std::string::npos) end = r.out.size();
            std::string line = r.out.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("DoExport ", 0) == 0) {
                run.result = atoi(line.c_str() + 9);
                answered = true;
            } else if (line.rfind("message ", 0) == 0) {
                run.messages.push_back(line.substr(8));
            } else if (!run.messages.empty()) {
                run.messages.back() += "\n" + line; // a message of several lines
            }
            start = end + 1;
        }
        if (r.status != 0 || !answered) {
            ADD_FAILURE() << "kestreldrive: status " << r.status << "\n" << r.out << r.err;
            return false;
        }
        return true;
    }

    // The folder's entries, sorted.
    std::vector<std::string> listFiles() const
    {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(dir.path))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The header lines of a model without texture page, up to LEVEL 1.
inline std::string stillHeader(const std::string &textureLine = "NOTEXTURE 0 NOTEXTURE 0 0\n")
{
    return "ZYM 2\nTYPE 200\n" + textureLine + "LEVELS 1\nLEVEL 1\n";
}

} // namespace plugin

#endif
