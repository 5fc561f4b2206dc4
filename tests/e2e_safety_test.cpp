// A run of the built cleaver never leaves a model damaged: interrupted runs,
// failing writes, a closed output, file attributes and links, reruns, and
// levels that lose every polygon. Each model must be its old bytes or its
// complete new bytes afterwards, with no temporary left beside it.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "e2e_fixture.h"
#include "testutil.h"

using namespace testutil;
using namespace e2e;

namespace {

std::string interruptprog(const std::string &args) {
    return programCommand(programPath("CLEAVER_TESTPROGS", TESTPROGS_DIR) + "/interruptprog") + " " +
           args;
}

TEST_F(Cleaver, InterruptedRunEndsBetweenFiles) {
    // A signal that arrives while a file is saved lets that file finish and
    // stops the run before the next one; a second signal ends the run at
    // once, and the file in hand keeps its old bytes.
    struct Case {
        const char *step;
        int signal, count, status;
        bool bNew, bBackup;
        const char *out, *err;
    } cases[] = {
        {"written", SIGINT, 1, 130, true, true,
         "2 files processed\n", "Interrupted by SIGINT: 2 files done, 1 not reached:\nc.zym\n"},
        {"backed up", SIGTERM, 1, 143, true, true,
         "2 files processed\n", "Interrupted by SIGTERM: 2 files done, 1 not reached:\nc.zym\n"},
        {"written", SIGINT, 2, 130, false, false, nullptr, nullptr},
        {"backed up", SIGTERM, 2, 143, false, true, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.step) + " x" + std::to_string(c.count));
        TempDir d;
        for (const char *name : {"a.zym", "b.zym", "c.zym"}) writeFile(d.file(name), kOld);
        RunResult r = run(interruptprog("'" + std::string(c.step) + "' 2 " + std::to_string(c.signal) +
                                        " " + std::to_string(c.count) + " '*.zym' -n"),
                          d.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(readFile(d.file("a.zym")), asWritten(kNew));
        EXPECT_EQ(readFile(d.file("a.zym.bak")), kOld);
        EXPECT_EQ(readFile(d.file("b.zym")), c.bNew ? asWritten(kNew) : kOld);
        EXPECT_EQ(fileExists(d.file("b.zym.bak")), c.bBackup);
        if (c.bBackup) {
            EXPECT_EQ(readFile(d.file("b.zym.bak")), kOld);
        }
        EXPECT_EQ(readFile(d.file("c.zym")), kOld);
        Names expected = {"a.zym", "a.zym.bak", "b.zym"};
        if (c.bBackup) expected.push_back("b.zym.bak");
        expected.push_back("c.zym");
        EXPECT_EQ(listing(d.path), expected);
        if (c.out) {
            EXPECT_EQ(r.out, asWritten(processed("a.zym", false) + processed("b.zym", false) + c.out));
            EXPECT_EQ(r.err, asWritten(c.err));
        }
    }
}

TEST_F(Cleaver, SizeLimitFailsTheSaveWithItsReason) {
    // SIGXFSZ at its default: the write fails with its reason instead of
    // ending the run with a cut-off model, and the batch goes on.
    std::string big = "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t100 0 0\n\t0 100 0\n"
                      "POLYGONS 2000\n";
    for (int i = 0; i < 2000; i++) big += "\t       0 3 0 1 2\n";
    put("big.zym", big);
    put("small.zym", kOld);
    // Under wine the limit's signal is the emulator's to take, not the program's.
    std::string keep = windowsTarget() ? "trap '' XFSZ; " : "";
    RunResult r = run(keep + "ulimit -f 8; exec " + kCleaver + " '*.zym' -n", dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, asWritten("Loading IMD File - big.zym\nCreating backup\nSaving IMD - big.zym\n"
                               "Unable to save IMD - big.zym. Old file restored\n" +
                               processed("small.zym", false) +
                               "2 files processed\n1 files were unsuccessfully processed\n"));
    EXPECT_EQ(r.err.rfind("big.zym: ", 0), 0u) << r.err;
    EXPECT_EQ(get("big.zym"), big);
    EXPECT_EQ(get("small.zym"), asWritten(kNew));
    EXPECT_EQ(listing(dir.path), (Names{"big.zym", "small.zym", "small.zym.bak"}));
}

TEST_F(Cleaver, ClosedOutputDoesNotCutAModel) {
    for (const char *name : {"a.zym", "b.zym", "c.zym"}) put(name, kOld);
    RunResult r = run(kCleaver + " '*.zym' -n | head -c 1", dir.path);
    EXPECT_EQ(r.out, "L");
    for (const char *name : {"a.zym", "b.zym", "c.zym"}) {
        EXPECT_EQ(get(name), asWritten(kNew)) << name;
        EXPECT_EQ(get(std::string(name) + ".bak"), kOld) << name;
    }
    EXPECT_EQ(listing(dir.path).size(), 6u);
}

TEST_F(Cleaver, RewriteKeepsPermissionBitsAndLinks) {
    if (windowsTarget()) GTEST_SKIP() << "permission bits and symbolic links of this system";
    for (mode_t mode : {0444, 0640, 0604}) {
        SCOPED_TRACE(mode);
        TempDir d;
        writeFile(d.file("m.zym"), kOld);
        ASSERT_EQ(chmod(d.file("m.zym").c_str(), mode), 0);
        RunResult r = run(kCleaver + " m.zym -n", d.path);
        EXPECT_EQ(r.status, 0);
        struct stat st;
        ASSERT_EQ(stat(d.file("m.zym").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(readFile(d.file("m.zym")), asWritten(kNew));
        ASSERT_EQ(stat(d.file("m.zym.bak").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }

    // A link stays a link; the file it names is rewritten, its backup beside it.
    ASSERT_EQ(run("mkdir real && ln -s real/t.zym lnk.zym", dir.path).status, 0);
    put("real/t.zym", kOld);
    RunResult r = cleaver("lnk.zym -n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, asWritten(processed("lnk.zym", false) + "1 files processed\n"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("lnk.zym")));
    EXPECT_EQ(get("real/t.zym"), asWritten(kNew));
    EXPECT_EQ(get("real/t.zym.bak"), kOld);
    EXPECT_EQ(listing(dir.path), (Names{"lnk.zym", "real"}));
}

TEST_F(Cleaver, RerunSaysTheBackupHoldsTheEarlierBuild) {
    put("t.zym", kOld);
    RunResult first = cleaver("t.zym");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.err, "");
    std::string built = get("t.zym");
    RunResult second = cleaver("t.zym");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, first.out);
    // 62 -> 61 on both growing edges.
    EXPECT_EQ(second.err, asWritten("t.zym: already built by Cleaver (it had a BSP tree); this run "
                                    "lowered 2 texture coordinates once more, and t.zym.bak now "
                                    "holds the earlier build, not the export\n"));
    EXPECT_EQ(get("t.zym.bak"), built);

    // A built model without growing coordinates loses nothing on a rerun.
    put("plain.zym", "ZYM 2\nTYPE 0\nLEVELS 1\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t100 0 0\n\t0 100 0\n"
                     "POLYGONS 1\n\t       0 3 0 1 2\n");
    ASSERT_EQ(cleaver("plain.zym").status, 0);
    RunResult again = cleaver("plain.zym");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "");
}

TEST_F(Cleaver, LevelLeftWithoutPolygonsIsNamed) {
    // The first level's only polygon has two corners on one point: the build
    // drops it and the level is written without polygons. The second level
    // is read with none.
    const std::string model =
        "ZYM 2\nTYPE 0\nLEVELS 2\nLEVEL 1\nPOINTS 3\n\t0 0 0\n\t0 0 0\n\t100 0 0\n"
        "POLYGONS 1\n\t       0 3 0 1 2\nLEVEL 2\nPOINTS 3\n\t0 0 0\n\t100 0 0\n\t0 100 0\n"
        "POLYGONS 0\n";
    struct Case {
        const char *options, *err;
    } cases[] = {
        {"", "d.zym: level 1 has no polygons\nd.zym: level 2 has no polygons\n"},
        {"-n", "d.zym: level 2 has no polygons\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        put("d.zym", model);
        RunResult r = cleaver(std::string("d.zym ") + c.options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, asWritten(c.err));
    }
}

} // namespace
