// A scratch folder to run the built cleaver in, shared by the end-to-end tests.
#ifndef E2E_FIXTURE_H
#define E2E_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "testutil.h"

namespace e2e {

// The shell command that runs the cleaver under test (testutil::programCommand).
const std::string kCleaver =
    testutil::programCommand(testutil::programPath("CLEAVER_BIN", CLEAVER_BIN));
using testutil::asWritten;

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
