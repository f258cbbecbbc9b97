// The demo end to end on small inputs: a console of a progress line and one result line or so per section,
// the libraries' log lines in engine.log, and the report as a browser shows it.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "pano/testing/temp_dir.h"
#include "pano_tools/report_test.h"

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(DemoReportTest, AFewLinesOnTheConsoleAndAReportThatShows) {
    pano::testing::TempDir dir("demo-report");
    const std::string out = dir / "out";
    const std::string command = std::string(PANO_DEMO) + " '" + out + "' --small > '" + out + ".out' 2> '" + out + ".err'";
    const int status = std::system(command.c_str());
    const std::string console = fileText(out + ".out"), errors = fileText(out + ".err");
    ASSERT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << console << errors;
    EXPECT_EQ(errors, "") << "the libraries' log lines belong in engine.log";
    std::istringstream lines(console);
    int results = 0;
    std::string last;
    for (std::string line; std::getline(lines, line); last = line)
        if (line.rfind("[", 0) != 0) ++results;  // progress lines start with "[section k/n, s]"
    EXPECT_LE(results, 10) << console;
    EXPECT_EQ(last.rfind("report: ", 0), 0u) << console;
    const std::string log = fileText(out + "/engine.log");
    EXPECT_NE(log.find("STREAM_PANO_SDK"), std::string::npos) << "the libraries' log";
    EXPECT_EQ(log.find("in native method"), std::string::npos) << "JNI checking found a fault";
    PANO_SKIP_WITHOUT_BROWSER();
    pano_tools::expectSoundReport(out + "/index.html", 20, 0);
}

}  // namespace
