// stream-stitch on a short portrait video encoded here from a simulated sweep along a shelf, and on the same
// frames as a folder of images: a panorama, its index.html as a browser shows it, keyframes placed where the
// truth has them, a console of a few lines with the stitcher's log in engine.log; and the warning on a video
// whose panorama holds a small part of what it showed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "pano/testing/temp_dir.h"
#include "pano_tools/tool_test.h"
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

using pano::testing::readTextFile;
using pano_tools::ToolRun;

// A Motion-JPEG video for the sweep's frames, 30 per second.
cv::VideoWriter openVideo(const std::string& path) {
    return cv::VideoWriter(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, cv::Size(360, 640));
}

// Runs stream-stitch as a pipe sees it (no terminal).
ToolRun runTool(const std::string& input, const std::string& out, const std::string& options = "") {
    return pano_tools::runTool(std::string(STREAM_STITCH) + " '" + input + "' --out '" + out + "' " + options, out);
}

// A few lines: what is stitched, plain progress lines (at most one per ten seconds), and the summary; nothing
// of the stitcher's own log, which is in engine.log.
void expectAFewLines(const ToolRun& console, const std::string& out) {
    std::istringstream lines(console.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        const bool known = line.rfind("stitching ", 0) == 0 || line.rfind("frame", 0) == 0 ||
                           line.find(" frames read, ") != std::string::npos ||
                           line.rfind("frames: ", 0) == 0 || line.rfind("panorama: ", 0) == 0 ||
                           line.rfind("time: ", 0) == 0 || line.rfind("files: ", 0) == 0;
        EXPECT_TRUE(known) << line;
    }
    EXPECT_GE(count, 5) << console.out;
    EXPECT_EQ(console.err, "");
    EXPECT_NE(readTextFile(out + "/engine.log").find("STREAM_PANO_SDK"), std::string::npos) << "the stitcher's log";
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
    const std::string html = readTextFile(out + "/index.html");
    EXPECT_NE(html.find("<polygon"), std::string::npos);
    EXPECT_NE(html.find("stop to result"), std::string::npos);
}

TEST(StreamStitchTest, StitchesAVideoAndAFolderOfItsFrames) {
    pano::testing::TempDir dir("stream-stitch");
    const sim::FrameRenderer renderer(sweep());
    const std::string video = dir / "sweep.avi";
    cv::VideoWriter writer = openVideo(video);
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
        const ToolRun console = runTool(input, out, input == video ? "" : "--fps 30");
        ASSERT_EQ(console.status, 0) << console.out << console.err;
        expectAFewLines(console, out);
        expectPlacedAsTheTruth(out, renderer.sweep());
    }
    EXPECT_EQ(runTool(dir / "missing.avi", dir / "missing").status, 2) << "an unreadable input is a usage error";
    PANO_SKIP_WITHOUT_BROWSER();
    pano_tools::expectSoundReport(dir / "from-video/index.html", 5, 4);
}

// A camera held still: the stitcher keeps the first frame as its only keyframe, however it chooses keyframes,
// since no later frame shows anything new; a panorama of one frame out of a longer video is reported as
// falling short, with the reason, and exits with 3.
TEST(StreamStitchTest, WarnsWhenThePanoramaHoldsLittleOfTheVideo) {
    pano::testing::TempDir dir("stream-stitch-still");
    const sim::FrameRenderer renderer(sweep());
    const std::string video = dir / "still.avi";
    cv::VideoWriter writer = openVideo(video);
    ASSERT_TRUE(writer.isOpened());
    const cv::Mat frame = renderer.renderUpright(0);
    for (int i = 0; i < 45; ++i) writer.write(frame);
    writer.release();

    const std::string out = dir / "out";
    const ToolRun console = runTool(video, out);
    EXPECT_EQ(console.status, 3) << console.out << console.err;
    EXPECT_NE(console.err.find("warning: the panorama holds 1 of the 45 frames read: the view never moved 10 "
                               "pixels from where it started"),
              std::string::npos)
        << console.err;
    const nlohmann::json result = nlohmann::json::parse(readTextFile(out + "/result.json"));
    EXPECT_LT(result["medianStep"].get<double>(), 1.0);
    EXPECT_NEAR(result["coverage"]["sweptFrames"].get<double>(), 1.0, 0.05);
    EXPECT_NE(readTextFile(out + "/index.html").find("class=\"warning\""), std::string::npos);
}

}  // namespace
