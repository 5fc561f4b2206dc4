// The samples' first run, as scripts/run-examples.sh makes it: the scenes
// exported, Cleaver over the models, zymview drawing them. Every model names
// a texture page that is shipped beside it, and is drawn with its texels.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil.h"

namespace {

using testutil::asWritten;
using testutil::RunResult;

const std::string kCleaver = testutil::programCommand(testutil::programPath("CLEAVER_BIN", CLEAVER_BIN));
const std::string kExport = testutil::programCommand(testutil::programPath("ZYMEXPORT_BIN", ZYMEXPORT_BIN));
const std::string kView = testutil::programCommand(testutil::programPath("ZYMVIEW_BIN", BIN_DIR "/zymview"));

// The page a model's texture line names, or "" for a model without one.
std::string pageNamed(const std::string &model) {
    // Only the first four lines are searched. With a head such as "ZYM 2", "TYPE 200", "TEXTURE 0
    // cube.pcx 256 256", the third line splits into word TEXTURE, type 0 and page cube.pcx. A file
    // that cannot be opened also gives "", the same as a model without a page.
    std::ifstream in(model);
    std::string line, word, type, page;
    for (int i = 0; i < 4 && std::getline(in, line); i++) {
        std::istringstream words(line);
        if (words >> word >> type >> page && word == "TEXTURE") return page;
    }
    return "";
}

// Each test works in its own copy of the examples, so it may move or overwrite files there without
// touching the source tree or another test.
class FirstRun : public ::testing::Test {
protected:
    testutil::TempDir dir;
    RunResult in(const std::string &command) { return testutil::run(command, dir.path); }

    void SetUp() override {
        // The trailing "/." copies the folder's contents, subfolders included, straight into dir.
        // A fatal failure anywhere in SetUp keeps the test body from running.
        ASSERT_EQ(testutil::run("cp -R '" + std::string(SOURCE_DIR) + "/examples/.' '" + dir.path + "'").status, 0);
        for (const char *scene : {"tank.json tank.zym", "spinner.json spinner.zym",
                                  "imported/crate.obj imported/crate.zym", "imported/rotor.gltf imported/rotor.zym",
                                  "--pages --scale 50 textured/sign.obj textured/sign.zym"}) {
            RunResult r = in(kExport + " " + scene);
            ASSERT_EQ(r.status, 0) << scene << "\n" << r.err;
        }
        // The inner quotes keep the shell from expanding the patterns, so Cleaver receives them as
        // written. The exports above have to come first, since they write models that these
        // patterns name.
        for (const char *pattern : {"'*.zym'", "'imported/*.zym'", "textured/sign.zym"}) {
            RunResult r = in(kCleaver + " " + pattern + " -q");
            ASSERT_EQ(r.status, 0) << pattern << "\n" << r.out << r.err;
        }
    }
};

TEST_F(FirstRun, EveryModelNamesAPageBesideIt) {
    int textured = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir.path)) {
        if (entry.path().extension() != ".zym") continue;
        std::string page = pageNamed(entry.path().string());
        SCOPED_TRACE(entry.path().string() + " names " + page);
        // A model without a page is allowed; the count at the end keeps this skip from hiding a
        // model that lost its texture line.
        if (page.empty()) continue;
        textured++;
        EXPECT_TRUE(std::filesystem::is_regular_file(entry.path().parent_path() / page));
    }
    // tank, triangle, wall-v1, imported/crate, pages/panels, textured/sign.
    EXPECT_EQ(textured, 6);
}

TEST_F(FirstRun, EachTexturedModelIsDrawnWithItsPage) {
    struct Case {
        const char *model, *page;
    } cases[] = {
        {"tank.zym", "Tank.pcx"},           {"triangle.zym", "page1.pcx"},
        {"wall-v1.zym", "walls.pcx"},       {"imported/crate.zym", "imported/crate.pcx"},
        {"pages/panels.zym", "pages/bricks.pcx"}, {"textured/sign.zym", "textured/sign.pcx"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        const std::string model = c.model, page = c.page;
        // This run needs the page still in place; its empty error output is the counterpart of the
        // note expected below.
        RunResult r = in(kView + " " + model + " --view iso -o with.png");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // Without its page the model is drawn flat, and the note says so.
        ASSERT_EQ(in("mv '" + page + "' away.pcx").status, 0);
        r = in(kView + " " + model + " --view iso -o without.png");
        EXPECT_EQ(r.status, 0);
        // (after the program's name, where it leads its messages)
        const std::string note = asWritten(model + ": texture page " + page + " cannot be read; drawn without texels\n");
        // Compares only the end of the output, so a leading program name is accepted. The size
        // test must come first: with shorter output the unsigned subtraction would wrap and
        // compare would throw.
        EXPECT_TRUE(r.err.size() >= note.size() && r.err.compare(r.err.size() - note.size(), note.size(), note) == 0)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Put back before the next case, which reuses the name away.pcx.
        ASSERT_EQ(in("mv away.pcx '" + page + "'").status, 0);
        EXPECT_NE(testutil::readFile(dir.file("with.png")), testutil::readFile(dir.file("without.png")));
    }
}

TEST_F(FirstRun, ContactSheetHasNoUnreadablePage) {
    RunResult r = in(kView + " '*.zym' --view iso --size 128 -o sheet.png");
    EXPECT_EQ(r.status, 0);
    // Other messages are tolerated here; only this wording fails the test.
    EXPECT_EQ(r.err.find("cannot be read"), std::string::npos) << r.err;
    EXPECT_TRUE(testutil::fileExists(dir.file("sheet.png")));
}

} // namespace
