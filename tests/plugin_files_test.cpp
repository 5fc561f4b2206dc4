// Kestrel.dle, the files of an export: the animation file's name and label,
// the old files kept whenever an export fails, and failures to create or
// write the files.
#include "plugin_harness.h"

#include <csignal>
#include <sys/resource.h>

using plugin::Outcome;
using plugin::Scratch;

namespace {

// A frame-animated scene of one triangle, or n separate triangles.
std::string framesScene(int triangles = 1)
{
    std::string faces;
    for (int i = 0; i < triangles; i++) faces += (i ? "," : "") + std::string("[0,1,2]");
    return "{\"nodes\": [{\"name\": \"A\", \"kind\": \"mesh\", \"userProps\": \"ANIM_TYPE = ANIM_FRAMES\", "
           "\"mesh\": {\"verts\": [[0,0,0],[10,0,0],[0,0,10]], \"faces\": [" + faces + "]}}]}";
}

std::string stillScene(int triangles = 1)
{
    std::string faces;
    for (int i = 0; i < triangles; i++) faces += (i ? "," : "") + std::string("[0,1,2]");
    return "{\"nodes\": [{\"name\": \"A\", \"kind\": \"mesh\", "
           "\"mesh\": {\"verts\": [[0,0,0],[10,0,0],[0,0,10]], \"faces\": [" + faces + "]}}]}";
}

const char *kFramesBody = "{\n\t  0\t0 0 0 0 0 0 1000 1000 1000\n}\n";
const char *kComments = "/* header format: anim3d [filename] [frames][framerate] [num objects]            */\n"
                        "/* anim line: [frame] [x] [y] [z] [xrot] [yrot] [zrot][xscale] [yscale] [zscale] */\n";

TEST(PluginFiles, AnimationFileNameAndLabelFollowTheModelPath)
{
    // The files are written where the name leads with a backslash taken as a
    // folder separator, as the system the plug-in was made for takes it.
    struct Case {
        const char *model;
        const char *modelFile;
        const char *anim;
        const char *label;
    } cases[] = {
        {"out.zym", "out.zym", "out.ani", "out.zym"},
        {"Tank.ZYM", "Tank.ZYM", "Tank.ani", "Tank.zym"},
        {"Tank.Zym", "Tank.Zym", "Tank.ani", "Tank.zym"},
        {"x.zym.old", "x.zym.old", "x.ani", "x.zym"},
        {"dir.zym/b.zym", "dir.zym/b.zym", "dir.zym/b.ani", "b.zym"},
        {"model.dat", "model.dat", "model.dat.ani", "model.dat"},
        {"C:\\out\\Tank.ZYM", "C:/out/Tank.ZYM", "C:/out/Tank.ani", "Tank.zym"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        // A name with a drive letter is only a name off Windows.
        if (testutil::windowsTarget() && c.model[0] == 'C') continue;
        Scratch scratch;
        std::filesystem::create_directory(scratch.path("dir.zym"));
        std::filesystem::create_directories(scratch.path("C:/out"));
        Outcome run = scratch.exportScene(framesScene(), c.model, c.anim);
        EXPECT_EQ(run.result, 1);
        EXPECT_TRUE(run.messages.empty());
        EXPECT_TRUE(testutil::fileExists(scratch.path(c.modelFile)));
        EXPECT_EQ(run.anim, testutil::asWritten(std::string(kComments) + "ANIM3DFRAMES \"" + c.label + "\" 1 30\n" + kFramesBody));
    }
}

TEST(PluginFiles, ExportReplacesBothFilesOnlyWhenBothAreComplete)
{
    // Complete: both replaced, nothing else left behind.
    {
        Scratch scratch;
        testutil::writeFile(scratch.path("out.zym"), "old model\n");
        testutil::writeFile(scratch.path("out.ani"), "old animation\n");
        Outcome run = scratch.exportScene(framesScene());
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.anim.substr(0, 2), "/*");
        EXPECT_EQ(run.model.substr(0, testutil::asWritten("ZYM 2\n").size()), testutil::asWritten("ZYM 2\n"));
        EXPECT_EQ(run.files, (std::vector<std::string>{"out.ani", "out.zym"}));
    }
    // The model stage refuses after the animation file was written.
    {
        Scratch scratch;
        testutil::writeFile(scratch.path("out.zym"), "old model\n");
        testutil::writeFile(scratch.path("out.ani"), "old animation\n");
        std::string far = framesScene();
        far.replace(far.find("[10,0,0]"), 8, "[40000,0,0]");
        Outcome run = scratch.exportScene(far);
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.messages, std::vector<std::string>{"ZYMEXP: A point lies outside -32768 to 32767 in object A"});
        EXPECT_EQ(run.model, "old model\n");
        EXPECT_EQ(run.anim, "old animation\n");
        EXPECT_EQ(run.files, (std::vector<std::string>{"out.ani", "out.zym"}));
    }
}

TEST(PluginFiles, FilesThatCannotBeCreated)
{
    struct Case {
        const char *what;
        std::string scene;
        std::string message;
        int result;
    } cases[] = {
        {"model in a missing folder", stillScene(), "ZYMEXP: Can't create output file", -1},
        {"animation file in a missing folder", framesScene(), "ZYMEXP: Write error on file", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        Outcome run = scratch.exportScene(c.scene, "missing/out.zym", "missing/out.ani");
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.messages, std::vector<std::string>{c.message});
        EXPECT_TRUE(run.files.empty());
    }
}

// Limits the size of files this process writes while it lives.
struct FileSizeLimit {
    rlimit old{};
    void (*oldHandler)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
    }
};

TEST(PluginFiles, WriteFailuresAreShownOnceAndKeepTheOldFiles)
{
    // The size limit is this process's (and its children's, which write
    // their own output files too).
    IN_PROCESS_ONLY();
    struct Case {
        const char *what;
        std::string scene;
        rlim_t limit;
    } cases[] = {
        // 1000 polygon lines: the stream's buffer fills and a write fails midway.
        {"model write fails in a polygon line", stillScene(1000), 6000},
        {"model fails when closed", stillScene(), 20},
        {"animation file fails when closed", framesScene(), 20},
        // 101 frame lines of about 80 characters.
        {"animation file write fails in a frame line",
         "{\"time\": {\"end\": 16000}, \"nodes\": [{\"name\": \"A\", \"kind\": \"mesh\", "
         "\"userProps\": \"ANIM_TYPE = ANIM_TRANSFORM\", \"transform\": [{\"tick\": 0}, {\"tick\": 16000, "
         "\"position\": [100, 0, 0]}], \"mesh\": {\"verts\": [[0,0,0],[10,0,0],[0,0,10]], \"faces\": [[0,1,2]]}}]}",
         5000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        testutil::writeFile(scratch.path("out.zym"), "old model\n");
        testutil::writeFile(scratch.path("out.ani"), "old animation\n");
        Outcome run;
        {
            FileSizeLimit limit(c.limit);
            run = scratch.exportScene(c.scene);
        }
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.messages, std::vector<std::string>{"ZYMEXP: Write error on file"});
        EXPECT_EQ(run.model, "old model\n");
        EXPECT_EQ(run.anim, "old animation\n");
        EXPECT_EQ(run.files, (std::vector<std::string>{"out.ani", "out.zym"}));
    }
}

} // namespace
