// snap-stitch on photos cut from a simulated sweep along a shelf, half a frame apart, and one picture of
// something else: a panorama of the sweep's photos, the other one named as left out with the reason, exit
// status 3, the stitcher's log in engine.log, and the report as a browser shows it.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "pano/testing/temp_dir.h"
#include "pano_tools/tool_test.h"
#include "sim/renderer.h"
#include "sim/scene.h"

namespace {

// Upright 360 x 640 frames at 30 per second, a frame width per second: frame 15k is k half frames along.
sim::Sweep sweep() {
    sim::SweepSettings settings;
    settings.bufferSize = {360, 640};
    settings.orientation = 0;
    settings.format = sim::FrameFormat::BGR;
    settings.path.speed = 1.0;
    settings.path.maxFrames = 46;
    settings.render.noise = 2;
    return sim::makeSweep(settings, std::make_shared<const sim::Scene>(sim::renderShelfScene({7, 3000, 1200, 2})));
}

TEST(SnapStitchTest, NamesThePhotosLeftOutAndWhy) {
    pano::testing::TempDir dir("snap-stitch");
    const std::string photos = dir / "photos";
    std::filesystem::create_directories(photos);
    const sim::FrameRenderer renderer(sweep());
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(cv::imwrite(photos + "/photo_" + std::to_string(k) + ".png", renderer.renderUpright(15 * k)));
    cv::Mat elsewhere(640, 360, CV_8UC3);
    cv::RNG(5).fill(elsewhere, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(elsewhere, elsewhere, cv::Size(), 4);
    ASSERT_TRUE(cv::imwrite(photos + "/photo_9_elsewhere.png", elsewhere));

    const std::string out = dir / "out";
    const pano_tools::ToolRun run = pano_tools::runTool(std::string(SNAP_STITCH) + " '" + photos + "' --out '" + out + "'", out);
    const std::string &console = run.out, &warning = run.err;
    EXPECT_EQ(run.status, 3) << console << warning;
    EXPECT_NE(console.find("photos: 5 read, 4 in the panorama"), std::string::npos) << console;
    EXPECT_EQ(warning,
              "snap-stitch: warning: the panorama holds 4 of the 5 photos; left out: photo_9_elsewhere.png: no overlap "
              "with the previous picture (not found in 40 tracking tries)\n");
    EXPECT_TRUE(std::filesystem::exists(out + "/engine.log"));
    EXPECT_NE(pano::testing::readTextFile(out + "/index.html").find("class=\"warning\""), std::string::npos);
    PANO_SKIP_WITHOUT_BROWSER();
    pano_tools::expectSoundReport(out + "/index.html", 1, 0);
}

}  // namespace
