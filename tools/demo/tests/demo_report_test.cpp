// The demo end to end on small inputs: a console of a progress line and one result line or so per section,
// the libraries' log lines in engine.log, and the report as a browser shows it.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "pano/testing/temp_dir.h"
#include "pano_tools/tool_test.h"

namespace {

TEST(DemoReportTest, AFewLinesOnTheConsoleAndAReportThatShows) {
    pano::testing::TempDir dir("demo-report");
    const std::string out = dir / "out";
    const pano_tools::ToolRun run = pano_tools::runTool(std::string(PANO_DEMO) + " '" + out + "' --small", out);
    const std::string &console = run.out, &errors = run.err;
    ASSERT_EQ(run.status, 0) << console << errors;
    EXPECT_EQ(errors, "") << "the libraries' log lines belong in engine.log";
    std::istringstream lines(console);
    int results = 0;
    std::string last;
    for (std::string line; std::getline(lines, line); last = line)
        if (line.rfind("[", 0) != 0) ++results;  // progress lines start with "[section k/n, s]"
    EXPECT_LE(results, 10) << console;
    EXPECT_EQ(last.rfind("report: ", 0), 0u) << console;
    const std::string log = pano::testing::readTextFile(out + "/engine.log");
    EXPECT_NE(log.find("STREAM_PANO_SDK"), std::string::npos) << "the libraries' log";
    EXPECT_EQ(log.find("in native method"), std::string::npos) << "JNI checking found a fault";
    PANO_SKIP_WITHOUT_BROWSER();
    pano_tools::expectSoundReport(out + "/index.html", 20, 0);
}

}  // namespace
