// Stitching the shots tracking reports, deleting the latest, and the task directory they write.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "file_sync_calls.h"
#include "shelfsweep/task_layout.h"
#include "sim_feed.h"
#include "staged_shots.h"
#include "stitcher/stitcher.h"
#include "temp_dir.h"
#include "test_support.h"

using Retail::Frame;
using Retail::Stitcher;
using Retail::StitchError;

namespace fs = std::filesystem;

namespace {

// Held at the start until the first shot (frame 5), then 80 px right and held for the second
// (frame 14), then 80 px further for the third (frame 23).
std::vector<ScriptedFrame> threeShotScript() {
    std::vector<ScriptedFrame> script = hold(at(0), 0, 500, 100);
    int64_t t = 600;
    for (int shot = 1; shot <= 2; ++shot) {
        for (int px = 20; px < 80; px += 20, t += 100) script.push_back({t, at(80 * (shot - 1) + px)});
        script = script + hold(at(80 * shot), t, t + 500, 100);
        t += 600;
    }
    return script;
}

class ShootingTest : public ::testing::Test {
protected:
    void startTask(bool freeMode, Retail::StitchConfig config = simPhoneConfig(10)) {
        ASSERT_EQ(stitcher.init(config), StitchError::Ok);
        stitcher.setClock(clock.clock());
        ASSERT_EQ(stitcher.start(dir.path(), freeMode), StitchError::Ok);
    }

    // Feeds frames from `next` on until tracking reports a shot; the frame's index, -1 when none.
    int trackToShot(SweepFeeder& feeder) {
        while (next < feeder.frameCount()) {
            const int i = next++;
            feeder.feed(i);
            const std::vector<float> s = stitcher.getTrackingStatus();
            if (s.size() > 2 && s[2] == 1) return i;
        }
        return -1;
    }

    // Tracks up to the next shot and stitches it: the stitch's result, 310 when no shot comes.
    StitchError stitchNextShot(SweepFeeder& feeder, PanoBitmaps& bitmaps) {
        if (trackToShot(feeder) < 0) return StitchError::SdkNotInitialized;
        return stitcher.stitch(bitmaps.pano.data(), bitmaps.roi.data());
    }

    std::string file(const std::string& name) const { return dir.path() + "/" + name; }

    std::vector<std::string> filesEndingIn(const std::string& suffix) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name);
        }
        return names;
    }

    shelfsweep::TaskLayout layout() const {
        return shelfsweep::readTaskLayout(readFile(file("info.json")), stitcher.mPano.size());
    }

    TempDir dir;
    TestClock clock;
    Stitcher stitcher;
    int next = 0;
};

}  // namespace

// The shot's JPEG is the preview turned upright in full resolution, named by the MD5 of its bytes;
// the application's bitmap receives the panorama as R, G, B, A with its row stride honoured. The
// colour conversion follows useNV12: NV12 buffers with the flag give the picture, NV21 buffers with
// it swap U and V.
TEST_F(ShootingTest, ShotPictureAndPanoramaBitmap) {
    struct Case {
        const char* name;
        sim::FrameFormat format;
        bool useNV12;
        bool coloursRight;
    };
    const Case cases[] = {{"NV21", sim::FrameFormat::NV21, false, true},
                          {"NV12", sim::FrameFormat::NV12, true, true},
                          {"NV21 read as NV12", sim::FrameFormat::NV21, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Retail::StitchConfig config = simPhoneConfig(10);
        config.useNV12 = c.useNV12;
        startTask(true, config);
        sim::Sweep sweep = scriptedSweep(hold(at(0), 0, 500, 100));
        sweep.settings.format = c.format;
        SweepFeeder feeder(stitcher, clock, sweep);
        next = 0;
        const int frame = trackToShot(feeder);
        ASSERT_GE(frame, 0);

        const int stride = 4 * 600 + 12;
        std::vector<uint8_t> pano(size_t(stride) * 400, 0xab), roi(pano.size(), 0xab);
        ASSERT_EQ(stitcher.stitch(pano.data(), roi.data(), stride, stride), StitchError::Ok);

        const std::string path = stitcher.getLastImagePath();
        ASSERT_EQ(path, dir.path() + "/" + stitcher.mImages[0]->md5 + ".jpg");
        EXPECT_EQ(md5sumOf(path), stitcher.mImages[0]->md5);
        const cv::Mat shot = cv::imread(path);
        ASSERT_EQ(shot.size(), cv::Size(480, 640));
        const double difference = cv::norm(shot, sim::FrameRenderer(sweep).renderUpright(frame), cv::NORM_L1) /
                                  double(shot.total() * 3);
        if (c.coloursRight)
            EXPECT_LT(difference, 10) << "mean absolute difference";
        else
            EXPECT_GT(difference, 20) << "mean absolute difference";

        for (int y = 0; y < 400; ++y) {
            const uint8_t* row = pano.data() + size_t(y) * stride;
            for (int x = 0; x < 600; ++x) {
                const cv::Vec3b bgr = stitcher.mPano.at<cv::Vec3b>(y, x);
                ASSERT_EQ(cv::Vec4b(row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]),
                          cv::Vec4b(bgr[2], bgr[1], bgr[0], 255))
                    << x << ", " << y;
            }
            ASSERT_EQ(std::vector<uint8_t>(row + 2400, row + stride), std::vector<uint8_t>(12, 0xab)) << "row " << y;
        }
        EXPECT_GT(cv::countNonZero(stitcher.mPano.reshape(1)), 0);
    }
}

// "info.json" byte for byte, as the task file's readers expect it: one line, sorted keys, ", " and
// ": ", integers plain, other numbers with 17 significant digits. Two shots of a free task and of a
// guided task (a third one staged and deleted, which rewrites the file).
TEST_F(ShootingTest, InfoJsonGoldenBytes) {
    const std::string md5[] = {"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210", "x"};
    const Retail::MatchedPointPair pairs = {{{1.5, 2}, {81.5, 2}}, {{239, 319.25}, {319, 319.25}}};
    const std::string camera = "{\"camera\": {\"cx\": 120, \"cy\": 160, \"focal\": 277.12812921102039}, ";
    struct Case {
        bool freeMode;
        sim::Pose second;
        std::string expected;
    };
    sim::Pose guided;
    guided.yaw = 0.03125;
    guided.pitch = 0.25;
    guided.roll = -0.125;
    guided.x = 0.5;
    guided.y = -0.25;
    guided.z = 0.0625;
    sim::Pose level;
    level.pitch = 0.25;
    level.roll = -0.125;
    const Case cases[] = {
        {true, level,
         camera +
             "\"images\": [{\"col\": 0, \"homographyOfPano\": [1, 0, 0, 0, 1, 0, 0, 0, 1], \"index\": 0, \"md5\": \"" +
             md5[0] +
             "\", \"pose\": [0, 0.25, -0.125, 0, 0, 0], \"references\": {}, \"row\": 0}, {\"col\": 1, "
             "\"homographyOfPano\": [1, 0, 80, 0, 1, 0, 0, 0, 1], \"index\": 1, \"md5\": \"" +
             md5[1] +
             "\", \"pose\": [0, 0.25, -0.125, 0, 0, 0], \"references\": {\"0\": [1.5, 2, 81.5, 2, 239, 319.25, 319, "
             "319.25]}, \"row\": 0}], \"plane\": [0, 0, 0, 0, 0, 0]}"},
        {false, guided,
         camera + "\"images\": [{\"col\": 0, \"index\": 0, \"md5\": \"" + md5[0] +
             "\", \"pose\": [0, 0.25, -0.125, 0, 0, 0], \"references\": {}, \"row\": 0}, {\"col\": 1, \"index\": 1, "
             "\"md5\": \"" +
             md5[1] +
             "\", \"pose\": [0.03125, 0.25, -0.125, 0.5, -0.25, 0.0625], \"references\": {\"0\": [1.5, 2, 81.5, 2, "
             "239, 319.25, 319, 319.25]}, \"row\": 0}], \"plane\": [0, 0, 0, 0, 0, 0]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freeMode ? "free" : "guided");
        Retail::StitchConfig config = simPhoneConfig(10);
        config.autoAdjustPov = false;
        startTask(c.freeMode, config);
        const cv::Mat blank(320, 240, CV_8UC3, cv::Scalar::all(90));
        for (int k = 0; k < 3; ++k) {
            Frame& shot = stageShot(stitcher, k, blank, k == 1 ? c.second : level, 0, k);
            shot.md5 = md5[k];
            if (c.freeMode) shot.homographyOfPano = cv::Mat(cv::Matx33d(1, 0, 80.0 * k, 0, 1, 0, 0, 0, 1));
            if (k > 0) shot.references[stitcher.mImages[size_t(k - 1)].get()] = pairs;
        }
        stitcher.mImageNumber = 3;
        PanoBitmaps bitmaps(stitcher);
        ASSERT_EQ(stitcher.deleteLastImage(bitmaps.pano.data(), bitmaps.roi.data()), StitchError::ReturnToLastLocation);
        EXPECT_EQ(readFile(file("info.json")), c.expected);
        EXPECT_TRUE(filesEndingIn(".tmp").empty());
    }
}

// The first shot cannot be deleted (nothing changes); the second can: info.json lists one shot
// again, its JPEG stays on disk, and the last image is the first shot's.
TEST_F(ShootingTest, DeleteLastImage) {
    startTask(true);
    SweepFeeder feeder(stitcher, clock, scriptedSweep(threeShotScript()));
    PanoBitmaps bitmaps(stitcher);
    ASSERT_EQ(stitchNextShot(feeder, bitmaps), StitchError::Ok);
    const std::string first = stitcher.getLastImagePath();
    const std::string info = readFile(file("info.json")), preview = readFile(file("preview.jpg"));
    EXPECT_EQ(stitcher.deleteLastImage(bitmaps.pano.data(), bitmaps.roi.data()), StitchError::CannotDeleteFirstImage);
    EXPECT_EQ(stitcher.mImageNumber, 1);
    EXPECT_EQ(readFile(file("info.json")), info);
    EXPECT_EQ(readFile(file("preview.jpg")), preview);

    ASSERT_EQ(stitchNextShot(feeder, bitmaps), StitchError::Ok);
    const std::string second = stitcher.getLastImagePath();
    ASSERT_NE(second, first);
    EXPECT_EQ(layout().shots.size(), 2u);
    EXPECT_EQ(stitcher.deleteLastImage(bitmaps.pano.data(), bitmaps.roi.data()), StitchError::ReturnToLastLocation);
    EXPECT_EQ(stitcher.mImageNumber, 1);
    EXPECT_EQ(stitcher.getLastImagePath(), first);
    EXPECT_TRUE(fs::exists(second));
    const shelfsweep::TaskLayout remaining = layout();
    ASSERT_EQ(remaining.shots.size(), 1u);
    EXPECT_EQ(remaining.shots[0].md5, stitcher.mImages[0]->md5);
    EXPECT_EQ(readFile(file("info.json")), info);  // the one-shot task again, byte for byte
}

// The task directory survives a power loss: each file is on the storage before it is renamed into
// place or named by info.json (the shot), and the folder is synced after each rename.
TEST_F(ShootingTest, TaskFilesAreSyncedBeforeTheyAreNamed) {
    startTask(true);
    SweepFeeder feeder(stitcher, clock, scriptedSweep(threeShotScript()));
    PanoBitmaps bitmaps(stitcher);
    const std::string folder = fs::canonical(dir.path()).string();
    for (int shot = 0; shot < 2; ++shot) {
        const FileSyncCalls recording;
        ASSERT_EQ(stitchNextShot(feeder, bitmaps), StitchError::Ok);
        const std::vector<FileSyncCall> expected = {
            {"fsync", folder + "/" + stitcher.mImages[size_t(shot)]->md5 + ".jpg"},
            {"fsync", folder + "/info.json.tmp"},
            {"rename", folder + "/info.json"},
            {"fsync", folder},
            {"fsync", folder + "/preview.jpg.tmp"},
            {"rename", folder + "/preview.jpg"},
            {"fsync", folder},
        };
        EXPECT_EQ(recording.calls(), expected) << "shot " << shot;
    }
    const FileSyncCalls recording;
    ASSERT_EQ(stitcher.deleteLastImage(bitmaps.pano.data(), bitmaps.roi.data()), StitchError::ReturnToLastLocation);
    EXPECT_EQ(recording.calls().size(), 6u);
}

// A stopped task keeps its shots, so the last shot's path is answered after stop, until the next
// start (one that fails too) or free.
TEST_F(ShootingTest, LastImagePathAfterStop) {
    startTask(true);
    SweepFeeder feeder(stitcher, clock, scriptedSweep(threeShotScript()));
    PanoBitmaps bitmaps(stitcher);
    ASSERT_EQ(stitchNextShot(feeder, bitmaps), StitchError::Ok);
    const std::string first = stitcher.getLastImagePath();
    ASSERT_TRUE(fs::exists(first));
    stitcher.stop();
    stitcher.stop();
    EXPECT_EQ(stitcher.getLastImagePath(), first);

    // A start whose log cannot be opened fails after the old task has ended.
    const TempDir other;
    fs::create_directory(other.path() + "/Stitcher.log.txt");
    EXPECT_EQ(stitcher.start(other.path(), true), StitchError::FailedToInitializeLogger);
    EXPECT_EQ(stitcher.getLastImagePath(), "");

    ASSERT_EQ(stitcher.start(dir.path(), true), StitchError::Ok);
    EXPECT_EQ(stitcher.getLastImagePath(), "");
    ASSERT_EQ(stitchNextShot(feeder, bitmaps), StitchError::Ok);
    const std::string second = stitcher.getLastImagePath();
    ASSERT_TRUE(fs::exists(second));
    stitcher.stop();
    EXPECT_EQ(stitcher.getLastImagePath(), second);
    stitcher.free();
    EXPECT_EQ(stitcher.getLastImagePath(), "");
    // A smaller store after a new init: no shot of the old one is looked up.
    ASSERT_EQ(stitcher.init(simPhoneConfig(1)), StitchError::Ok);
    EXPECT_EQ(stitcher.getLastImagePath(), "");
}

// A shot JPEG that cannot be written fails the stitch with nothing changed (the shot stays pending,
// a retry succeeds); an info.json that cannot be replaced fails it after the shot is counted, and
// the next stitch lists every shot. No temporary file is left behind.
TEST_F(ShootingTest, WriteFailures) {
    startTask(true);
    SweepFeeder feeder(stitcher, clock, scriptedSweep(threeShotScript()));
    PanoBitmaps bitmaps(stitcher);
    ASSERT_GE(trackToShot(feeder), 0);

    fs::remove_all(dir.path());
    EXPECT_EQ(stitcher.stitch(bitmaps.pano.data(), bitmaps.roi.data()), StitchError::FailedToSaveImage);
    EXPECT_EQ(stitcher.mImageNumber, 0);
    EXPECT_TRUE(stitcher.mShotPending);
    EXPECT_EQ(stitcher.getLastImagePath(), "");
    fs::create_directory(dir.path());
    fs::create_directory(file("info.json"));
    EXPECT_EQ(stitcher.stitch(bitmaps.pano.data(), bitmaps.roi.data()), StitchError::FailedToSaveImage);
    EXPECT_EQ(stitcher.mImageNumber, 1);
    EXPECT_FALSE(stitcher.mShotPending);
    EXPECT_TRUE(fs::exists(stitcher.getLastImagePath()));
    EXPECT_FALSE(fs::exists(file("preview.jpg")));
    EXPECT_TRUE(filesEndingIn(".tmp").empty());

    fs::remove(file("info.json"));
    ASSERT_GE(trackToShot(feeder), 0);
    EXPECT_EQ(stitcher.stitch(bitmaps.pano.data(), bitmaps.roi.data()), StitchError::Ok);
    const shelfsweep::TaskLayout task = layout();
    ASSERT_EQ(task.shots.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(task.shots[size_t(k)].index, k);
        EXPECT_EQ(md5sumOf(file(task.shots[size_t(k)].md5 + ".jpg")), task.shots[size_t(k)].md5);
    }
    EXPECT_TRUE(fs::exists(file("preview.jpg")));
    EXPECT_TRUE(filesEndingIn(".tmp").empty());
}

// stitch without a shot reported by track: 310 and nothing changes.
TEST_F(ShootingTest, StitchWithoutAPendingShot) {
    uint8_t pixel[4] = {};
    EXPECT_EQ(stitcher.stitch(pixel, pixel), StitchError::SdkNotInitialized);  // before init

    startTask(true, simPhoneConfig(3));
    PanoBitmaps bitmaps(stitcher);
    const auto stitch = [&] { return stitcher.stitch(bitmaps.pano.data(), bitmaps.roi.data()); };
    EXPECT_EQ(stitch(), StitchError::SdkNotInitialized);  // nothing tracked yet

    SweepFeeder feeder(stitcher, clock, scriptedSweep(threeShotScript()));
    ASSERT_GE(trackToShot(feeder), 0);
    ASSERT_EQ(stitch(), StitchError::Ok);
    const std::string info = readFile(file("info.json"));
    EXPECT_EQ(stitch(), StitchError::SdkNotInitialized);  // the same shot again
    EXPECT_EQ(stitcher.mImageNumber, 1);

    // A third shot reported, then the second deleted: the report is void.
    ASSERT_GE(trackToShot(feeder), 0);
    ASSERT_EQ(stitch(), StitchError::Ok);
    ASSERT_GE(trackToShot(feeder), 0);
    ASSERT_EQ(stitcher.deleteLastImage(bitmaps.pano.data(), bitmaps.roi.data()), StitchError::ReturnToLastLocation);
    EXPECT_EQ(stitch(), StitchError::SdkNotInitialized);
    EXPECT_EQ(stitcher.mImageNumber, 1);
    EXPECT_EQ(readFile(file("info.json")), info);

    // A new task forgets a report of the old one; a stopped task stitches nothing.
    stitcher.mShotPending = true;
    ASSERT_EQ(stitcher.start(dir.path(), true), StitchError::Ok);
    EXPECT_EQ(stitch(), StitchError::SdkNotInitialized);
    stitcher.mShotPending = true;
    stitcher.stop();
    EXPECT_EQ(stitch(), StitchError::SdkNotInitialized);
    EXPECT_EQ(stitcher.deleteLastImage(bitmaps.pano.data(), bitmaps.roi.data()), StitchError::SdkNotInitialized);
}

// With the store full, frames are refused with 200 and no shot can be pending.
TEST_F(ShootingTest, FullStoreReportsNoShot) {
    startTask(true, simPhoneConfig(1));
    SweepFeeder feeder(stitcher, clock, scriptedSweep(threeShotScript()));
    PanoBitmaps bitmaps(stitcher);
    ASSERT_GE(trackToShot(feeder), 0);
    ASSERT_EQ(stitcher.stitch(bitmaps.pano.data(), bitmaps.roi.data()), StitchError::Ok);
    for (int i = next; i < feeder.frameCount(); ++i) EXPECT_EQ(feeder.feed(i), StitchError::ExceedMaxImageNumber);
    EXPECT_EQ(stitcher.stitch(bitmaps.pano.data(), bitmaps.roi.data()), StitchError::SdkNotInitialized);
    EXPECT_EQ(stitcher.mImageNumber, 1);
}

// Free mode: an ECC alignment that is good in itself but whose chained placement is no plausible
// view (here the previous shot's placement sends the aligned outline behind the camera) gives way
// to the pose prediction, with the prediction's point pairs as the only reference.
TEST_F(ShootingTest, ImplausibleChainedAlignmentFallsBackToThePrediction) {
    Retail::StitchConfig config = simPhoneConfig(10);
    config.autoAdjustPov = false;
    startTask(true, config);
    const ShotViews views({at(0), at(80)});
    Frame& previous = stageShot(stitcher, 0, views.bgr(0), at(0));
    previous.homographyOfPano = cv::Mat(cv::Matx33d(1, 0, 0, 0, 1, 0, -1.0 / 310, 0, 1));
    stitcher.mImageNumber = 1;
    Frame& shot = stageShot(stitcher, 1, views.bgr(1), at(60), 0, 1);
    stitcher.mShotPending = true;

    const cv::Mat predicted =
        Retail::Utils::findRelativeHomography(shot.pose, previous.pose, *stitcher.mCamera, stitcher.mPlanePose);
    const cv::Mat initial = previous.homographyOfPano * predicted;
    PanoBitmaps bitmaps(stitcher);
    ASSERT_EQ(stitcher.stitch(bitmaps.pano.data(), bitmaps.roi.data()), StitchError::Ok);
    EXPECT_GE(shot.eccLastImage, 0.8);
    EXPECT_EQ(cv::norm(shot.homographyToLastImage, predicted, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(shot.homographyOfPano, initial, cv::NORM_INF), 0);
    ASSERT_EQ(shot.references.size(), 1u);
    const size_t pairs = shot.references.at(&previous).size();
    EXPECT_GE(pairs, 4u);
    EXPECT_LE(pairs, 8u);
}
