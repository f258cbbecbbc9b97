// stream-stitch on a short portrait video encoded here from a simulated sweep along a shelf, and on the same
// frames as a folder of images: a panorama, its index.html, and keyframes placed where the truth has them.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "pano/testing/temp_dir.h"
#include "sim/renderer.h"
#include "sim/scene.h"
#include "sim/scoring.h"

namespace {

// 60 upright 360 x 640 frames at 30 per second, a frame width per second, with a typical hand tremor.
sim::Sweep sweep() {
    sim::SweepSettings settings;
    settings.bufferSize = {360, 640};
    settings.orientation = 0;
    settings.format = sim::FrameFormat::BGR;
    settings.path.speed = 1.0;
    settings.path.shake = 1.0;
    settings.path.maxFrames = 60;
    settings.render.noise = 2;
    return sim::makeSweep(settings, std::make_shared<const sim::Scene>(sim::renderShelfScene({7, 3000, 1200, 2})));
}

// Runs stream-stitch and returns its exit status.
int runTool(const std::string& input, const std::string& out, const std::string& options = "") {
    const std::string command =
        std::string(STREAM_STITCH) + " '" + input + "' --out '" + out + "' " + options + " > '" + out + ".log' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The keyframes' corners from result.json, scored against the truth of the frames they were.
void expectPlacedAsTheTruth(const std::string& out, const sim::Sweep& truth) {
    std::ifstream file(out + "/result.json");
    ASSERT_TRUE(file.good());
    const nlohmann::json result = nlohmann::json::parse(file);
    const std::vector<nlohmann::json> keyframes = result["keyframes"];
    ASSERT_GE(keyframes.size(), 4u);
    EXPECT_EQ(result["frames"], 60);
    std::vector<sim::FramePlacement> placements;
    for (const nlohmann::json& k : keyframes) {
        sim::FramePlacement p;
        p.frame = k["frame"];
        for (int c = 0; c < 4; ++c) p.corners[size_t(c)] = {k["corners"][c][0], k["corners"][c][1]};
        placements.push_back(p);
    }
    const sim::PlacementScore score = sim::scorePlacements(placements, truth.truth, int(keyframes.size()));
    ASSERT_TRUE(score.fitted);
    EXPECT_LT(score.maxErrorFraction, 0.02) << "mean " << score.meanErrorFraction;
    const cv::Mat panorama = cv::imread(out + "/panorama.jpg");
    EXPECT_EQ(panorama.cols, result["panoramaSize"][0]);
    EXPECT_EQ(panorama.rows, result["panoramaSize"][1]);
    std::ifstream index(out + "/index.html");
    const std::string html((std::istreambuf_iterator<char>(index)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find("<polygon"), std::string::npos);
    EXPECT_NE(html.find("stop to result"), std::string::npos);
}

TEST(StreamStitchTest, StitchesAVideoAndAFolderOfItsFrames) {
    pano::testing::TempDir dir("stream-stitch");
    const sim::FrameRenderer renderer(sweep());
    const std::string video = dir / "sweep.avi";
    cv::VideoWriter writer(video, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, cv::Size(360, 640));
    ASSERT_TRUE(writer.isOpened());
    const std::string frames = dir / "frames";
    std::filesystem::create_directories(frames);
    for (int i = 0; i < renderer.frameCount(); ++i) {
        const cv::Mat frame = renderer.renderUpright(i);
        writer.write(frame);
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%03d.png", i);
        ASSERT_TRUE(cv::imwrite(frames + name, frame));
    }
    writer.release();

    for (const std::string& input : {video, frames}) {
        SCOPED_TRACE(input);
        const std::string out = dir / (input == video ? "from-video" : "from-folder");
        ASSERT_EQ(runTool(input, out, input == video ? "" : "--fps 30"), 0);
        expectPlacedAsTheTruth(out, renderer.sweep());
    }
    EXPECT_EQ(runTool(dir / "missing.avi", dir / "missing"), 2) << "an unreadable input is a usage error";
}

}  // namespace
