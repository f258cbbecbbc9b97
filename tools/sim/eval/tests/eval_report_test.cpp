// pano-eval end to end on one short sweep over a small shelf picture, two engines: the table under the
// progress line with the engines' log lines in engine.log, and the report as a browser shows it.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "pano/testing/temp_dir.h"
#include "pano_tools/tool_test.h"
#include "sim/scene.h"

namespace {

TEST(EvalReportTest, TableOnTheConsoleLogInAFileAndAReportThatShows) {
    pano::testing::TempDir dir("eval-report");
    // A picture a little wider than a frame: a straight sweep over it is short.
    ASSERT_TRUE(cv::imwrite(dir / "shelf.png", sim::renderShelfScene({3, 900, 600, 2}).image));
    const std::string out = dir / "report";
    const pano_tools::ToolRun run =
        pano_tools::runTool(std::string(PANO_EVAL) + " --scenes '" + (dir / "shelf.png") +
                                "' --sweeps shelf-straight --engines streampano,opencv-scans --out '" + out + "'",
                            out);
    const std::string &console = run.out, &errors = run.err;
    ASSERT_EQ(run.status, 0) << console << errors;
    EXPECT_EQ(errors, "") << "the engines' log lines belong in engine.log";
    // The header, then a row per run (plain progress lines, "sweep 1 of 1, ...", only on a long run).
    std::vector<std::string> table;
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line) && !line.empty();)
        if (line.rfind("sweep 1 of 1, ", 0) != 0) table.push_back(line);
    ASSERT_EQ(table.size(), 3u) << console;
    EXPECT_EQ(table[0].rfind("sweep ", 0), 0u) << console;
    const auto isRow = [](const std::string& row, const std::string& engine) {
        return row.rfind("shelf-straight ", 0) == 0 && row.find(" " + engine + " ") != std::string::npos;
    };
    EXPECT_TRUE(isRow(table[1], "opencv-scans")) << console;
    EXPECT_TRUE(isRow(table[2], "streampano")) << console;
    EXPECT_NE(console.find("the engines' log lines: " + out + "/engine.log"), std::string::npos) << console;
    EXPECT_NE(pano::testing::readTextFile(out + "/engine.log").find("== shelf-straight / streampano"), std::string::npos);
    PANO_SKIP_WITHOUT_BROWSER();
    // The scene and the panorama of each engine; a true outline on the scene and a placed one on the
    // panorama per frame placed.
    pano_tools::expectSoundReport(out + "/index.html", 4, 8);
}

}  // namespace
