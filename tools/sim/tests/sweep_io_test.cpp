// Sweep folders round-trip through the writer and the reader; bad folders are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "sim/sweep_io.h"
#include "test_sweeps.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// Checks that a sweep written to disk comes back unchanged and that damaged folders raise
// runtime_error. The fixture renders one six-frame sweep, with more path and render settings
// filled in than the shared small sweep has, and keeps a folder path for the tests to fill. One
// test writes, reads and compares that sweep in both storage formats; the other edits the written
// sweep.json and frame files and expects each change to be refused.
class SweepIoTest : public ::testing::Test {
protected:
    // The process id keeps test programs that run at the same time out of each other's folder.
    SweepIoTest() : folder_(fs::temp_directory_path() / ("pano-sim-io-" + std::to_string(::getpid()))) {
        SweepSettings settings = test::smallSweepSettings();
        settings.path.shake = 1;
        settings.path.pauses = {{0.3, 0.2}};
        settings.path.tiltRoll = 2;
        settings.path.stopsPerFrameWidth = 3;
        settings.path.stopSeconds = 0.3;
        settings.path.yawRamp = {0.1, 0.5, 4};
        settings.render.exposureDrift = 0.1;
        settings.render.exposureEv = 0.5;
        settings.render.motionBlur = 0.4;
        // RefusesBrokenFolders refers to frames 1, 2 and 3, so at least four frames are needed.
        settings.path.maxFrames = 6;
        renderer_ = std::make_unique<FrameRenderer>(makeSweep(settings, test::smallShelf()));
    }
    // remove_all accepts a folder that is already gone, as it is after the round-trip test.
    ~SweepIoTest() override { fs::remove_all(folder_); }

    const Sweep& sweep() const { return renderer_->sweep(); }

    fs::path folder_;
    std::unique_ptr<FrameRenderer> renderer_;
};

// Numbers are compared exactly, not within a tolerance, so the written form has to keep every bit
// of the doubles compared here.
void expectSameTruth(const SweepTruth& a, const SweepTruth& b) {
    EXPECT_EQ(a.sceneSize, b.sceneSize);
    EXPECT_EQ(a.camera.size(), b.camera.size());
    EXPECT_EQ(a.camera.focal, b.camera.focal);
    EXPECT_EQ(a.planeToScene, b.planeToScene);
    EXPECT_EQ(a.frameWidthOnScene, b.frameWidthOnScene);
    // Stops before the loop can index past the end of b. ASSERT leaves only this helper; the
    // calling test carries on.
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (size_t i = 0; i < a.frames.size(); ++i) {
        const FrameTruth &x = a.frames[i], &y = b.frames[i];
        EXPECT_EQ(x.timestampMs, y.timestampMs);
        EXPECT_EQ(x.homography, y.homography);
        EXPECT_EQ(x.pose.yaw, y.pose.yaw);
        EXPECT_EQ(x.pose.z, y.pose.z);
        EXPECT_EQ(x.row, y.row);
        EXPECT_EQ(x.hold, y.hold);
        EXPECT_EQ(x.sensor.rotation, y.sensor.rotation);
        EXPECT_EQ(x.sensor.gravity, y.sensor.gravity);
        EXPECT_EQ(x.gain, y.gain);
        EXPECT_EQ(x.streak, y.streak);
    }
}

TEST_F(SweepIoTest, RoundTripsRawAndPngFrames) {
    for (Storage storage : {Storage::Raw, Storage::Png}) {
        WriteOptions options;
        options.storage = storage;
        // The raw pass writes no scene, yet loadScene below must return the same pixels in both
        // passes.
        options.writeScene = storage == Storage::Png;
        writeSweep(*renderer_, folder_.string(), options);
        const SweepFile file = readSweep(folder_.string());
        EXPECT_EQ(file.storage, storage);
        EXPECT_EQ(file.settings.format, sweep().settings.format);
        EXPECT_EQ(file.settings.orientation, 90);
        EXPECT_EQ(file.settings.path.pauses.size(), 1u);
        EXPECT_EQ(file.settings.path.tiltRoll, 2);
        EXPECT_EQ(file.settings.path.stopsPerFrameWidth, 3);
        EXPECT_EQ(file.settings.path.stopSeconds, 0.3);
        EXPECT_EQ(file.settings.path.yawRamp.degrees, 4);
        EXPECT_EQ(file.settings.render.exposureEv, 0.5);
        EXPECT_EQ(file.settings.render.motionBlur, 0.4);
        EXPECT_EQ(file.scene.kind, "shelf");
        expectSameTruth(file.truth, sweep().truth);
        // Renders each frame again for the comparison, so rendering must give the same bytes every
        // time.
        for (int i = 0; i < renderer_->frameCount(); ++i) EXPECT_EQ(file.loadFrame(i).data, renderer_->render(i).data);
        EXPECT_EQ(cv::norm(file.loadScene(), sweep().scene->image, cv::NORM_INF), 0);
        // Clears the folder so that the second pass cannot read files left by the first.
        fs::remove_all(folder_);
    }
}

TEST_F(SweepIoTest, RefusesBrokenFolders) {
    writeSweep(*renderer_, folder_.string(), {});
    const fs::path json = folder_ / "sweep.json";
    std::ifstream in(json);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // Text to find and its replacement, applied to the first match only. Spacing must match the
    // writer's output. The homography case adds a tenth number, and the last one makes the JSON
    // unparsable.
    const std::pair<std::string, std::string> breakages[] = {
        {"\"orientation\":90", "\"orientation\":45"},
        {"\"format\":\"nv21\"", "\"format\":\"yuyv\""},
        {"\"file\":\"frame_00001.nv21\"", "\"file\":\"../frame_00001.nv21\""},
        {"\"homography\":[", "\"homography\":[1,"},
        {"\"version\": 1", "\"version\": 2"},
        {"\"gravity\"", "\"gravitation\""},
        {"{", "["},
    };
    for (const auto& [from, to] : breakages) {
        std::string bad = good;
        ASSERT_NE(bad.find(from), std::string::npos) << from;
        bad.replace(bad.find(from), from.size(), to);
        std::ofstream(json, std::ios::trunc) << bad;
        EXPECT_THROW(readSweep(folder_.string()), std::runtime_error) << to;
    }
    // Restores the good text so that the failures below come from the frame files alone.
    std::ofstream(json, std::ios::trunc) << good;
    const SweepFile file = readSweep(folder_.string());
    // A 160 x 120 NV21 frame takes 28800 bytes, so 100 is far too short. The cut is made after
    // readSweep, so loadFrame itself must notice it.
    fs::resize_file(folder_ / file.files[2], 100);
    EXPECT_THROW(file.loadFrame(2), std::runtime_error);
    fs::remove(folder_ / file.files[3]);
    EXPECT_THROW(file.loadFrame(3), std::runtime_error);
    EXPECT_THROW(readSweep((folder_ / "missing").string()), std::runtime_error);
}

}  // namespace
}  // namespace sim
