// Kestrel.dle, the files of an export: the animation file's name and label,
// the old files kept whenever an export fails, both files changed or
// neither, the kind of file replaced (mode, owner, symbolic links), and
// failures to create or write the files.
#include "plugin_harness.h"

#include <csignal>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

// "Can't create output file", then the file (ending in name) and the
// system's reason on the next line; the wording of that reason is the
// system's own on Windows.
void expectCantCreate(const std::vector<std::string> &messages, const std::string &name,
                      const std::string &reason)
{
    ASSERT_EQ(messages.size(), 1u);
    const std::string head = "ZYMEXP: Can't create output file\n";
    const std::string &m = messages[0];
    EXPECT_EQ(m.rfind(head, 0), 0u) << m;
    std::string tail = testutil::windowsTarget() ? name + ": " : name + ": " + reason;
    EXPECT_NE(m.find(tail, head.size()), std::string::npos) << m;
    EXPECT_EQ(m.find('\n', head.size()), std::string::npos) << m;
}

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

// What the frame-animated one-triangle scene writes to out.zym and out.ani:
// the points (x, y, z) as (x, z, y), the corners reversed.
std::string framesModel()
{
    return testutil::asWritten(plugin::stillHeader() +
                               "POINTS 3\n\t0 0 0\n\t10 0 0\n\t0 10 0\nPOLYGONS 1\n\t0 3 2 1 0\n");
}
std::string framesAnim()
{
    return testutil::asWritten(std::string(kComments) + "ANIM3DFRAMES \"out.zym\" 1 30\n" + kFramesBody);
}

// Every name under the folder, relative to it, sorted.
std::vector<std::string> allNames(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(e.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PluginFiles, ModelThatCannotTakeItsNameLeavesTheOldAnimationFile)
{
    // The sample animated scene: a base and a spinner, so a model and an
    // animation file. Its model's rename fails where a folder has its name;
    // the animation file, already in place then, must go back to what it was.
    const std::string spinner = testutil::readFile(SOURCE_DIR "/examples/spinner.json");
    ASSERT_FALSE(spinner.empty());
    struct Case {
        const char *what;
        const char *folder;          // a folder under one of the names
        const char *oldFile;         // an old file under the other name, or null
        const char *reason;          // why the folder's name cannot be taken
    } cases[] = {
        {"folder spinner.zym, old animation file", "spinner.zym", "spinner.ani", "Is a directory"},
        {"folder spinner.zym, no animation file", "spinner.zym", nullptr, "Is a directory"},
        {"folder spinner.ani, old model", "spinner.ani", "spinner.zym", "a folder has that name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        std::filesystem::create_directory(scratch.path(c.folder));
        std::vector<std::string> before{c.folder};
        if (c.oldFile) {
            testutil::writeFile(scratch.path(c.oldFile), "old bytes\r\nend\n");
            before.push_back(c.oldFile);
        }
        std::sort(before.begin(), before.end());
        Outcome run = scratch.exportScene(spinner, "spinner.zym", "spinner.ani");
        EXPECT_EQ(run.result, -1);
        expectCantCreate(run.messages, c.folder, c.reason);
        EXPECT_EQ(allNames(scratch.dir.path), before);
        EXPECT_TRUE(std::filesystem::is_directory(scratch.path(c.folder)));
        if (c.oldFile) {
            EXPECT_EQ(testutil::readFile(scratch.path(c.oldFile)), "old bytes\r\nend\n");
        }
    }
}

TEST(PluginFiles, RewrittenFilesKeepTheOldFilesModeOwnerAndGroup)
{
    if (testutil::windowsTarget()) GTEST_SKIP() << "permission bits and owners are the POSIX system's";
    mode_t mask = umask(0);
    umask(mask);
    struct Case {
        const char *what;
        bool old;       // old files there before the export
        mode_t mode;    // their permission bits
        bool otherUser; // owned by user 1234 and group 5678 (needs root)
        mode_t expected;
    } cases[] = {
        {"owner writes, group reads", true, 0640, false, 0640},
        {"read only", true, 0444, false, 0444},
        {"another user's and group's", true, 0604, true, 0604},
        {"no old files: as the system makes new ones", false, 0, false, 0666 & ~mask},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherUser && geteuid() != 0) continue;
        Scratch scratch;
        for (const char *name : {"out.zym", "out.ani"}) {
            if (!c.old) continue;
            testutil::writeFile(scratch.path(name), "old\n");
            ASSERT_EQ(chmod(scratch.path(name).c_str(), c.mode), 0);
            if (c.otherUser) {
                ASSERT_EQ(chown(scratch.path(name).c_str(), 1234, 5678), 0);
            }
        }
        Outcome run = scratch.exportScene(framesScene());
        EXPECT_EQ(run.result, 1);
        EXPECT_TRUE(run.messages.empty());
        EXPECT_EQ(run.model, framesModel());
        EXPECT_EQ(run.anim, framesAnim());
        EXPECT_EQ(run.files, (std::vector<std::string>{"out.ani", "out.zym"}));
        for (const char *name : {"out.zym", "out.ani"}) {
            SCOPED_TRACE(name);
            struct stat st;
            ASSERT_EQ(stat(scratch.path(name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.expected);
            if (c.otherUser) {
                EXPECT_EQ(st.st_uid, 1234u);
                EXPECT_EQ(st.st_gid, 5678u);
            }
        }
    }
}

TEST(PluginFiles, LinksStayLinksAndTheFilesTheyNameAreRewritten)
{
    if (testutil::windowsTarget()) GTEST_SKIP() << "symbolic links are followed on the POSIX system";
    struct Link {
        const char *name, *to;
    };
    struct Case {
        const char *what;
        std::vector<Link> links;
        const char *model, *anim; // where the files land, each made beforehand as "old\n" with mode 0640
        bool old;
    } cases[] = {
        {"links into a folder", {{"out.zym", "real/model.zym"}, {"out.ani", "real/anim.ani"}},
         "real/model.zym", "real/anim.ani", true},
        // The second link is read from the first one's folder.
        {"chains of links", {{"out.zym", "real/hop.zym"}, {"real/hop.zym", "model.zym"}, {"out.ani", "real/anim.ani"}},
         "real/model.zym", "real/anim.ani", true},
        {"links to files not there yet", {{"out.zym", "real/model.zym"}, {"out.ani", "real/anim.ani"}},
         "real/model.zym", "real/anim.ani", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        std::filesystem::create_directory(scratch.path("real"));
        std::vector<std::string> names{"real"};
        for (const Link &l : c.links) {
            std::filesystem::create_symlink(l.to, scratch.path(l.name));
            names.push_back(l.name);
        }
        for (const char *name : {c.model, c.anim}) {
            names.push_back(name);
            if (!c.old) continue;
            testutil::writeFile(scratch.path(name), "old\n");
            ASSERT_EQ(chmod(scratch.path(name).c_str(), 0640), 0);
        }
        std::sort(names.begin(), names.end());
        Outcome run = scratch.exportScene(framesScene());
        EXPECT_EQ(run.result, 1);
        EXPECT_TRUE(run.messages.empty());
        for (const Link &l : c.links) {
            SCOPED_TRACE(l.name);
            ASSERT_TRUE(std::filesystem::is_symlink(scratch.path(l.name)));
            EXPECT_EQ(std::filesystem::read_symlink(scratch.path(l.name)).string(), l.to);
        }
        EXPECT_EQ(testutil::readFile(scratch.path(c.model)), framesModel());
        EXPECT_EQ(testutil::readFile(scratch.path(c.anim)), framesAnim());
        EXPECT_EQ(allNames(scratch.dir.path), names);
        if (c.old) {
            for (const char *name : {c.model, c.anim}) {
                struct stat st;
                ASSERT_EQ(stat(scratch.path(name).c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
            }
        }
    }
}

TEST(PluginFiles, ExportLeavesTheHostsSignalMaskAsItWas)
{
    // The renames hold off SIGINT, SIGTERM and SIGHUP; the host's own mask,
    // here SIGHUP held, must be back afterwards, and nothing more held.
    IN_PROCESS_ONLY();
    sigset_t hup, old, after;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &hup, &old), 0);
    Scratch scratch;
    Outcome run = scratch.exportScene(framesScene());
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(sigismember(&after, SIGHUP), 1);
    EXPECT_EQ(sigismember(&after, SIGINT), 0);
    EXPECT_EQ(sigismember(&after, SIGTERM), 0);
}

TEST(PluginFiles, FilesThatCannotBeCreated)
{
    struct Case {
        const char *what;
        std::string scene;
        std::string message;
        int result;
    } cases[] = {
        {"model in a missing folder", stillScene(), "", -1},
        {"animation file in a missing folder", framesScene(), "ZYMEXP: Write error on file", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        Outcome run = scratch.exportScene(c.scene, "missing/out.zym", "missing/out.ani");
        EXPECT_EQ(run.result, c.result);
        if (c.message.empty()) expectCantCreate(run.messages, "out.zym", "No such file or directory");
        else EXPECT_EQ(run.messages, std::vector<std::string>{c.message});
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
