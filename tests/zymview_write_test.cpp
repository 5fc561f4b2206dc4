// zymview's picture files: what kind of file a rewritten picture is (mode,
// owner, symbolic links) and writes ended by a signal, which leave the old
// picture and no temporary.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Interrupt.h"
#include "Picture.h"
#include "zymview_fixture.h"

using namespace zv;

namespace {

// One square facing the front viewer, so a run has something to draw. The tests below look at the
// picture's width, file kind and bytes, not at its pixels.
const std::string kSquare = model({"-100 -100 0", "-100 100 0", "100 100 0", "100 -100 0"},
                                  {"0 4 0 1 2 3"});

// Every name under the folder, relative to it, sorted.
std::vector<std::string> allNames(const std::string &folder) {
    // Folders and links are listed as names of their own, and the iterator does not descend into a
    // linked folder. The relative name is worked out from the text alone, so a link keeps its own
    // name instead of its target's.
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(e.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// stat follows links, so for a link this is the mode of the file it leads to. The mask drops the
// file type and keeps the permission, set-id and sticky bits.
mode_t modeOf(const std::string &path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST_F(Zymview, RewrittenPictureKeepsTheOldOnesModeOwnerAndGroup) {
    // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
    // last case expects 0666 & ~022 = 0644.
    mode_t mask = umask(0);
    umask(mask);
    struct Case {
        const char *what;
        bool old;       // an old picture there before
        mode_t mode;    // its permission bits
        bool otherUser; // owned by user 1234 and group 5678 (needs root)
        mode_t expected;
    } cases[] = {
        {"owner writes, group reads", true, 0640, false, 0640},
        {"read only", true, 0444, false, 0444},
        {"another user's and group's", true, 0604, true, 0604},
        {"no old picture: as the system makes new files", false, 0, false, 0666 & ~mask},
    };
    put("m.zym", kSquare);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherUser && geteuid() != 0) continue;
        // The cases share one folder. Without this the last case would find the picture of the one
        // before it; removing a file that is not there is no error.
        std::filesystem::remove(f("out.png"));
        if (c.old) {
            put("out.png", "old picture");
            // Set after the file is written, because the mode of a new file depends on the mask
            // and a 0444 file could not be written by an ordinary user.
            ASSERT_EQ(chmod(f("out.png").c_str(), c.mode), 0);
            if (c.otherUser) {
                ASSERT_EQ(chown(f("out.png").c_str(), 1234, 5678), 0);
            }
        }
        auto r = program("m.zym -o out.png --size 32");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(picture("out.png").width, 32);
        EXPECT_EQ(modeOf(f("out.png")), c.expected);
        if (c.otherUser) {
            struct stat st;
            ASSERT_EQ(stat(f("out.png").c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 1234u);
            EXPECT_EQ(st.st_gid, 5678u);
        }
        // The exact list also catches a temporary left beside the picture.
        EXPECT_EQ(allNames(dir.path), (std::vector<std::string>{"m.zym", "out.png"}));
    }
}

TEST_F(Zymview, LinksStayLinksAndThePictureTheyNameIsRewritten) {
    struct Link {
        const char *name, *to;
    };
    struct Case {
        const char *what;
        std::vector<Link> links;
        bool old; // the picture there before, "old picture" with mode 0640
    } cases[] = {
        {"a link into a folder", {{"out.png", "real/pic.png"}}, true},
        // The second link is read from the first one's folder.
        {"a chain of links", {{"out.png", "real/hop.png"}, {"real/hop.png", "pic.png"}}, true},
        {"a link to a picture not there yet", {{"out.png", "real/pic.png"}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir scratch;
        testutil::writeFile(scratch.file("m.zym"), kSquare);
        std::filesystem::create_directory(scratch.file("real"));
        // real/pic.png is expected even where no old picture is put there: the run has to create
        // it through the link.
        std::vector<std::string> names{"m.zym", "real", "real/pic.png"};
        for (const Link &l : c.links) {
            std::filesystem::create_symlink(l.to, scratch.file(l.name));
            names.push_back(l.name);
        }
        std::sort(names.begin(), names.end());
        if (c.old) {
            testutil::writeFile(scratch.file("real/pic.png"), "old picture");
            ASSERT_EQ(chmod(scratch.file("real/pic.png").c_str(), 0640), 0);
        }
        auto r = testutil::run("'" ZYMVIEW_BIN "' m.zym -o out.png --size 32", scratch.path);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const Link &l : c.links) {
            SCOPED_TRACE(l.name);
            // is_symlink looks at the name itself. Had the new picture been renamed over out.png,
            // a plain file would stand here and the link would be gone.
            ASSERT_TRUE(std::filesystem::is_symlink(scratch.file(l.name)));
            EXPECT_EQ(std::filesystem::read_symlink(scratch.file(l.name)).string(), l.to);
        }
        Png png;
        ASSERT_TRUE(readPng(scratch.file("real/pic.png"), &png));
        EXPECT_EQ(png.width, 32);
        if (c.old) {
            EXPECT_EQ(modeOf(scratch.file("real/pic.png")), 0640u);
        }
        EXPECT_EQ(allNames(scratch.path), names);
    }
}

// Ends the program with the signal it names, in the middle of a write.
int hookSignal = 0;
void raiseInWrite(const char *) { raise(hookSignal); }

TEST_F(Zymview, WriteEndedBySignalLeavesTheOldPictureAndNoTemporary) {
    // zymview in a child of this process, with the handlers zymview's main
    // installs; the signal comes once the picture's bytes are in the
    // temporary and before it is renamed.
    struct Case {
        const char *what;
        int signal;
        // 128 plus the signal number: SIGTERM is 15, SIGINT 2 and SIGHUP 1, giving 143, 130 and
        // 129.
        int status;
        bool tmpTaken; // another file holds out.png.tmp, so the temporary is out.png.tmp1
        bool link;     // out.png is a link to real/pic.png
    } cases[] = {
        {"SIGTERM", SIGTERM, 143, false, false},
        {"SIGINT", SIGINT, 130, false, false},
        {"SIGHUP", SIGHUP, 129, false, false},
        {"SIGTERM with out.png.tmp taken", SIGTERM, 143, true, false},
        {"SIGTERM through a link", SIGTERM, 143, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir scratch;
        testutil::writeFile(scratch.file("m.zym"), kSquare);
        std::vector<std::string> names{"m.zym", "out.png"};
        std::string old = scratch.file("out.png");
        if (c.link) {
            std::filesystem::create_directory(scratch.file("real"));
            std::filesystem::create_symlink("real/pic.png", old);
            // From here on old names the picture itself, so the old text is written to and read
            // back from the target, while out.png stays in the list as the link.
            old = scratch.file("real/pic.png");
            names.insert(names.end(), {"real", "real/pic.png"});
        }
        testutil::writeFile(old, "old picture");
        if (c.tmpTaken) {
            testutil::writeFile(scratch.file("out.png.tmp"), "not ours");
            names.push_back("out.png.tmp");
        }
        std::sort(names.begin(), names.end());
        // Each case gets its own process: the handlers, the hook and the early end touch the child
        // alone, and the parent is left to look at the folder.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The handlers must be in place before the hook can raise. Under the default action
            // the signal would kill the child, and WIFEXITED below would be false.
            interruptInstall(0);
            hookSignal = c.signal;
            zvPngWriteHook = raiseInWrite;
            // Full paths, since the child stays in the test's own working folder. The strings are
            // named variables because argv keeps pointers into them.
            std::string in = scratch.file("m.zym"), out = scratch.file("out.png");
            char *argv[] = {(char *)"zymview", (char *)in.c_str(), (char *)"-o",
                            (char *)out.c_str(), (char *)"--size", (char *)"32", nullptr};
            // Reached only if the signal did not end the child. _exit skips the exit handlers and
            // buffered output copied from the parent, and the closing nullptr is not among the 6
            // arguments.
            _exit(ZymviewMain(6, argv));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(testutil::readFile(old), "old picture");
        if (c.tmpTaken) {
            EXPECT_EQ(testutil::readFile(scratch.file("out.png.tmp")), "not ours");
        }
        EXPECT_EQ(allNames(scratch.path), names);
    }
}

TEST_F(Zymview, ProgramKilledWhileWritingLeavesTheOldPictureAndNoTemporary) {
    // The built program, sent SIGTERM as soon as its temporary appears. At
    // --size 2048 the picture takes a good part of a second to encode after
    // that; a run that finished first proves nothing and is said so.
    put("m.zym", kSquare);
    put("out.png", "old picture");
    // The watch is set before the fork, so the temporary cannot appear unseen. It does not block
    // on read and is closed in the program started by execl.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.path.c_str(), IN_CREATE), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // 126 and 127 mark a child that never became zymview. The folder is changed because the
        // names passed are relative and the watch covers just this folder.
        if (chdir(dir.path.c_str()) != 0) _exit(126);
        execl(ZYMVIEW_BIN, "zymview", "m.zym", "-o", "out.png", "--size", "2048", (char *)nullptr);
        _exit(127);
    }
    bool sent = false;
    int status = 0;
    // Ends when the signal is sent or when the child is gone. In the second case the child is
    // already reaped and sent is still false, so the assertion after the loop stops the test
    // before the second waitpid.
    while (!sent) {
        if (waitpid(child, &status, WNOHANG) == child) break;
        struct pollfd p = {watch, POLLIN, 0};
        // The wait is cut to 10 ms so that a child ending without a temporary is soon noticed by
        // the waitpid above.
        if (poll(&p, 1, 10) <= 0) continue;
        // One read can return several events, and the buffer is aligned because they are read in
        // place as structs.
        alignas(struct inotify_event) char buffer[4096];
        ssize_t n = read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n && !sent;) {
            const struct inotify_event *e = (const struct inotify_event *)(buffer + at);
            // len is 0 for an event without a name. The name is padded with null bytes, which the
            // string conversion drops.
            if (e->len && std::string(e->name) == "out.png.tmp") {
                kill(child, SIGTERM);
                sent = true;
            }
            // Events vary in length: a header, then len bytes of padded name. With a 16-byte
            // header, out.png.tmp takes 12 bytes with its null, padded to 16, so the next event
            // starts 32 bytes on.
            at += (ssize_t)sizeof *e + e->len;
        }
    }
    close(watch);
    ASSERT_TRUE(sent) << "no temporary was seen before zymview ended";
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Status 0 means the whole picture was written, so out.png is rightly new and the checks below
    // would not apply.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        GTEST_SKIP() << "the picture was written before the signal landed";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 143);
    EXPECT_EQ(testutil::readFile(f("out.png")), "old picture");
    EXPECT_EQ(allNames(dir.path), (std::vector<std::string>{"m.zym", "out.png"}));
}

} // namespace
