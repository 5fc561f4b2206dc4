// A scratch folder to run the built cleaver in, shared by the end-to-end tests.
#ifndef E2E_FIXTURE_H
#define E2E_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace e2e {

// The shell command that runs the cleaver under test (testutil::programCommand).
const std::string kCleaver =
    testutil::programCommand(testutil::programPath("CLEAVER_BIN", CLEAVER_BIN));
using testutil::asWritten;

// A textured triangle; each read lowers the coordinates that grow along an
// edge by one (63 -> 62), so its rewritten form differs from it.
const std::string kOld =
    "ZYM 2\nTYPE 200\nTEXTURE 0 page1.pcx 256 256\nLEVELS 1\nLEVEL 1\nPOINTS 3\n"
    "\t0 0 0\n\t100 0 0\n\t0 100 0\nPOLYGONS 1\n\t     200 3 0 1 2 0 0 63 0 0 63\n";
// The same after one run with -n (before the line ends of the system that
// writes it: asWritten).
const std::string kNew =
    "ZYM 2\nTYPE 200\nTEXTURE 0 page1.pcx 256 256\nLEVELS 1\nLEVEL 1\nPOINTS 3\n"
    "\t0 0 0\n\t100 0 0\n\t0 100 0\nPOLYGONS 1\n\t     200 3 0 1 2 0 0 62 0 0 62\n";

// The names in a folder, sorted.
using Names = std::vector<std::string>;
inline Names listing(const std::string &dir) {
    Names names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The driver's lines for a file that was loaded, (built,) backed up and saved.
inline std::string processed(const std::string &name, bool bsp = true) {
    return "Loading IMD File - " + name + "\n" + (bsp ? "Generating BSP\n" : "") +
           "Creating backup\nSaving IMD - " + name + "\n";
}

class Cleaver : public ::testing::Test {
protected:
    testutil::TempDir dir;
    testutil::RunResult cleaver(const std::string &args) {
        return testutil::run(kCleaver + " " + args, dir.path);
    }
    void put(const std::string &name, const std::string &text) {
        testutil::writeFile(dir.file(name), text);
    }
    std::string get(const std::string &name) { return testutil::readFile(dir.file(name)); }
    bool has(const std::string &name) { return testutil::fileExists(dir.file(name)); }
};

} // namespace e2e

#endif
