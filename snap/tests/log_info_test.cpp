// The snap log: whole lines appended per call, nothing without a usable path.
#include "core/log_info.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

#include "snap/result_sign.h"
#include "test_files.h"

namespace SNP {
namespace {

// LogInfo is one shared instance for the whole process, so a path left configured by one test
// would still receive the lines of the next. Closing in TearDown prevents that, and it comes on
// top of the close most tests already make themselves.
class LogInfoTest : public ::testing::Test {
protected:
    void TearDown() override { LogInfo::getInstance().closeConfig(); }

    std::string path(const std::string& name) const { return dir_ / name; }

    static std::string read(const std::string& file) { return testing::readFile(file); }

    // Adds 1 for each name that does not begin with a dot, which leaves out "." and ".." but also
    // hidden files. The folder must exist, since readdir needs a valid handle.
    int entries() const {
        int count = 0;
        DIR* folder = opendir(dir_.path().c_str());
        while (const dirent* e = readdir(folder)) count += e->d_name[0] != '.';
        closedir(folder);
        return count;
    }

    testing::TempDir dir_{"snaplog"};
};

TEST_F(LogInfoTest, LinesHoldTheTimeTagAndValuesInStreamForm) {
    LogInfo& log = LogInfo::getInstance();
    log.initConfig(path("a.log"), "12:00:01.5");
    // Bools print as 1 and 0 and floats with six significant digits, so 1234567 becomes
    // 1.23457e+06; the result code prints as its number, -1001.
    logLine("values:", true, ",", false, ",", 1.0f / 3, ",", 1234567.f, ",", RESULT_TRACK_FAILED, ",", 42ul);
    log.closeConfig();
    EXPECT_EQ(read(path("a.log")), "12:00:01.5 SDK_LOG values:1,0,0.333333,1.23457e+06,-1001,42\n");
    EXPECT_EQ(log.getTime(), "12:00:01.5");
}

TEST_F(LogInfoTest, CallsAppendToTheSameFile) {
    LogInfo& log = LogInfo::getInstance();
    for (const char* time : {"t1", "t2"}) {
        log.initConfig(path("b.log"), time);
        logLine("call");
        log.closeConfig();
    }
    EXPECT_EQ(read(path("b.log")), "t1 SDK_LOG call\nt2 SDK_LOG call\n");
}

TEST_F(LogInfoTest, NothingIsWrittenWithoutAPathOrAfterClosing) {
    LogInfo& log = LogInfo::getInstance();
    log.initConfig("", "t");
    logLine("lost");
    log.closeConfig();
    EXPECT_EQ(entries(), 0);
    log.initConfig(path("c.log"), "t");
    log.closeConfig();
    logLine("after close");
    EXPECT_EQ(read(path("c.log")), "");
}

TEST_F(LogInfoTest, APathHoldingANulNamesNoFile) {
    LogInfo& log = LogInfo::getInstance();
    // Code that cut the path at the NUL would create a file named "e", which entries() would
    // count.
    log.initConfig(path("e") + std::string(1, '\0') + "f.log", "t");
    logLine("lost");
    log.closeConfig();
    EXPECT_EQ(entries(), 0);
}

TEST_F(LogInfoTest, AFolderAsPathWritesNothingAndTheNextPathWorks) {
    LogInfo& log = LogInfo::getInstance();
    log.initConfig(dir_.path(), "t");
    logLine("into a folder");
    log.closeConfig();
    // A failed open must not leave the logger in a state that blocks the next path.
    log.initConfig(path("d.log"), "t");
    logLine("fine");
    log.closeConfig();
    EXPECT_EQ(read(path("d.log")), "t SDK_LOG fine\n");
}

}  // namespace
}  // namespace SNP
