// The streaming stitcher through the function interface libstreampano.so exports, with its stitch thread
// running beside the frames: results delivered before stop returns and scored against the simulator's
// truth, reset and release while pairs are in flight, start and stop at once, errors arriving on both
// threads, two engines on two threads. Run under ThreadSanitizer (label `threads`).
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include "platform/log_capture.h"
#include "sim/scoring.h"
#include "stitch_sdk.h"
#include "stream_test_support.h"
#include "streamdrive/stream_driver.h"
#include "sweep_feed.h"

namespace {

struct Result {
    int num_images = 0;
    std::vector<float> homography;
    std::string pano_path;
    cv::Size pano_size;
};

struct Error {
    int code = 0;
    std::thread::id thread;
};

// What the callbacks delivered, from whichever thread.
struct Delivered {
    std::mutex mutex;
    std::vector<Result> results;
    std::vector<Error> errors;

    void clear() {
        const std::lock_guard<std::mutex> lock(mutex);
        results.clear();
        errors.clear();
    }
    std::vector<Result> resultsNow() {
        const std::lock_guard<std::mutex> lock(mutex);
        return results;
    }
    std::vector<Error> errorsNow() {
        const std::lock_guard<std::mutex> lock(mutex);
        return errors;
    }
} g_delivered;

void onReset() {}

void onResult(StitchOutput* output) {
    Result result;
    result.num_images = output->numImages;
    if (output->homography != nullptr && output->numImages > 0) {
        result.homography.assign(output->homography, output->homography + 9 * output->numImages);
    }
    result.pano_path = output->panoPath;
    result.pano_size = {output->panoWidth, output->panoHeight};
    const std::lock_guard<std::mutex> lock(g_delivered.mutex);
    g_delivered.results.push_back(std::move(result));
}

void onError(ErrorCode code) {
    const std::lock_guard<std::mutex> lock(g_delivered.mutex);
    g_delivered.errors.push_back({code, std::this_thread::get_id()});
}

// The engine the callbacks below call back into, and what each call answered there.
std::atomic<void*> g_called_back{nullptr};
struct Answers {
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> answers;

    void add(const char* function, int answer) {
        const std::lock_guard<std::mutex> lock(mutex);
        answers.emplace_back(function, answer);
    }
    std::vector<std::pair<std::string, int>> takeAll() {
        const std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(answers, {});
    }
} g_answers;

// A result callback (on the stitch thread) that calls every function of its engine.
void onResultCallingEveryFunction(StitchOutput* output) {
    onResult(output);
    void* engine = g_called_back.load();
    FrameDataInput input{};
    FrameDataOutput answer{};
    float* boxes = nullptr;
    g_answers.add("stopStitcher", stopStitcher(engine));
    g_answers.add("resetStitcherAsync", resetStitcherAsync(engine));
    g_answers.add("startStitcher", startStitcher(engine, 0.f));
    g_answers.add("processFrame", processFrame(engine, &input, &answer));
    g_answers.add("getUnitPrediction", getUnitPrediction(engine, &boxes));
    g_answers.add("releaseStitcher", releaseStitcher(engine));
}

// An error callback that stops its engine on a frame it could not process (602, on the frame's thread).
void onErrorStopping(ErrorCode code) {
    onError(code);
    if (code == STITCH_PROCESS_FAILED) g_answers.add("stopStitcher", stopStitcher(g_called_back.load()));
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Small frames keep the suite quick under ThreadSanitizer: 640 x 360 NV21 buffers at orientation 90
// (360 x 640 displayed), a frame width per second (12 displayed pixels a frame), feature images of
// 240 x 320.
const cv::Size kDisplayed{360, 640};

sim::Sweep smallSweep(int frames, bool shake = true) {
    sim::SweepSettings settings = streamtest::sweepSettings(90, shake, frames);
    settings.bufferSize = {640, 360};
    settings.path.speed = 1.0;
    return sim::makeSweep(settings, streamtest::shelfScene());
}

nlohmann::json smallConfig() {
    nlohmann::json config = streamtest::validConfig();
    config["feature_width"] = 240;
    config["feature_height"] = 320;
    return config;
}

// One engine of the interface, released at the end of the scope.
class Engine {
public:
    Engine(const nlohmann::json& config, const std::string& dir, StitcherResultCallback result = onResult,
           StitcherErrorCallback error = onError) {
        const std::string text = config.dump();
        handle_ = initStitcherFromBuffer(text.data(), text.size(), dir.c_str(), onReset, result, error);
    }
    ~Engine() {
        if (handle_ != nullptr) releaseStitcher(handle_);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void* handle() const { return handle_; }
    // Hands the engine over for an explicit release.
    void* release() { return std::exchange(handle_, nullptr); }

    // Feeds sweep frames [from, to); returns the frames kept as keyframes with their file paths.
    std::vector<streamdrive::Keyframe> feed(streamtest::SweepFeed& feed, int from, int to, int64_t time_offset = 0) {
        std::vector<streamdrive::Keyframe> keyframes;
        FrameDataOutput output{};
        for (int i = from; i < to; ++i) {
            FrameDataInput input = feed.input(i, feed.sweep().truth.frames[i].timestampMs + time_offset);
            processFrame(handle_, &input, &output);
            if (output.isKeyframe) keyframes.push_back({i, output.localPath});
        }
        FrameOutput_Free(&output);
        return keyframes;
    }

private:
    void* handle_ = nullptr;
};

// How far the result puts its keyframes from where the truth has them, after the best fit, and how much of
// the sweep they cover. `displayed` is the size of the upright frames.
sim::PlacementScore score(const Result& result, const std::vector<streamdrive::Keyframe>& keyframes,
                          const streamtest::SweepFeed& feed, cv::Size displayed = kDisplayed) {
    std::vector<cv::Matx33d> homographies;
    for (int k = 0; k < result.num_images; ++k) {
        homographies.push_back(cv::Matx33d(cv::Matx33f(&result.homography[size_t(9 * k)])));
    }
    const std::vector<cv::Matx33d> placed = streamdrive::keyframesToPanorama(homographies, displayed, result.pano_size);
    std::vector<sim::FramePlacement> placements;
    for (size_t k = 0; k < placed.size(); ++k) {
        placements.push_back(sim::placementFromHomography(keyframes[k].frame, placed[k], displayed));
    }
    return sim::scorePlacements(placements, feed.sweep().truth, int(keyframes.size()));
}

// The result of a run on the small sweep: every keyframe placed, each within 1.5 % of a frame width of the
// truth (after the best fit of panorama to scene), "panorama.jpg" of the reported size.
void expectGoodResult(const Result& result, const std::vector<streamdrive::Keyframe>& keyframes,
                      const streamtest::SweepFeed& feed, const std::string& dir) {
    ASSERT_EQ(result.num_images, int(keyframes.size()));
    ASSERT_EQ(result.homography.size(), 9 * keyframes.size());
    EXPECT_EQ(result.pano_path, dir + "/panorama.jpg");
    EXPECT_EQ(cv::imread(result.pano_path).size(), result.pano_size);
    const sim::PlacementScore placed = score(result, keyframes, feed);
    ASSERT_TRUE(placed.fitted);
    EXPECT_EQ(placed.framesPlaced, int(keyframes.size()));
    EXPECT_LT(placed.maxErrorFraction, 0.015) << "mean " << placed.meanErrorFraction;
}

class StitchSdkThreadsTest : public ::testing::Test {
protected:
    // OpenCV's parallel loops run on TBB's workers, whose hand-overs the sanitizer cannot see (TBB is not
    // instrumented): here they run on the calling thread, so that every thread the sanitizer watches is ours.
    static void SetUpTestSuite() { cv::setNumThreads(0); }
    void SetUp() override { g_delivered.clear(); }

    streamtest::ScratchDir dir;
    const std::string out = dir / "out";
};

TEST_F(StitchSdkThreadsTest, FramesWhilePairsRunThenStopDeliversTheResultBeforeStopReturns) {
    streamtest::SweepFeed feed(smallSweep(60));
    Engine engine(smallConfig(), out);
    ASSERT_EQ(startStitcher(engine.handle(), 0.f), 0);
    const std::vector<streamdrive::Keyframe> keyframes = engine.feed(feed, 0, feed.frameCount());
    ASSERT_GE(keyframes.size(), 5u);
    ASSERT_EQ(stopStitcher(engine.handle()), 0);

    const std::vector<Result> results = g_delivered.resultsNow();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(g_delivered.errorsNow().empty());
    expectGoodResult(results[0], keyframes, feed, out);
    for (const streamdrive::Keyframe& k : keyframes) EXPECT_TRUE(fileExists(k.path)) << "stop keeps " << k.path;
}

// A careful operator's pan over small frames, 3 to 4 displayed pixels a frame (no frame moves 10 pixels):
// keyframes follow the sweep, and stop gives a panorama of all of it, each keyframe where the truth has it.
TEST_F(StitchSdkThreadsTest, ASlowPanOverSmallFramesGivesAPanoramaOfTheWholeSweep) {
    struct Case {
        cv::Size buffer;
        int orientation;
        double pixels_per_frame;  // displayed
    };
    for (const Case& c : {Case{{480, 360}, 90, 3.0}, Case{{640, 480}, 0, 4.0}}) {
        SCOPED_TRACE(std::to_string(c.buffer.width) + "x" + std::to_string(c.buffer.height));
        g_delivered.clear();
        sim::SweepSettings settings = streamtest::sweepSettings(c.orientation, true, 120);
        settings.bufferSize = c.buffer;
        const cv::Size displayed = c.orientation == 90 ? cv::Size(c.buffer.height, c.buffer.width) : c.buffer;
        settings.path.speed = c.pixels_per_frame * settings.path.fps / displayed.width;
        streamtest::SweepFeed feed(sim::makeSweep(settings, streamtest::shelfScene()));
        nlohmann::json config = smallConfig();
        config["feature_width"] = displayed.width < displayed.height ? 240 : 320;
        config["feature_height"] = displayed.width < displayed.height ? 320 : 240;
        Engine engine(config, out);
        ASSERT_EQ(startStitcher(engine.handle(), 0.f), 0);
        const std::vector<streamdrive::Keyframe> keyframes = engine.feed(feed, 0, feed.frameCount());
        ASSERT_EQ(stopStitcher(engine.handle()), 0);

        EXPECT_GE(keyframes.size(), 10u);
        const std::vector<Result> results = g_delivered.resultsNow();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(g_delivered.errorsNow().empty());
        ASSERT_EQ(results[0].num_images, int(keyframes.size()));
        const sim::PlacementScore placed = score(results[0], keyframes, feed, displayed);
        ASSERT_TRUE(placed.fitted);
        EXPECT_EQ(placed.framesPlaced, int(keyframes.size()));
        EXPECT_GE(placed.coverage, 0.9);
        EXPECT_LE(placed.meanErrorFraction, 0.01) << "max " << placed.maxErrorFraction;
    }
}

TEST_F(StitchSdkThreadsTest, StartThenStopAtOnceWithNoKeyframeOrOne) {
    streamtest::SweepFeed feed(smallSweep(1));
    Engine engine(smallConfig(), out);
    ASSERT_EQ(startStitcher(engine.handle(), 0.f), 0);
    ASSERT_EQ(stopStitcher(engine.handle()), 0);
    EXPECT_TRUE(g_delivered.resultsNow().empty()) << "no keyframe: no result";
    EXPECT_TRUE(g_delivered.errorsNow().empty()) << "and no error";

    ASSERT_EQ(startStitcher(engine.handle(), 0.f), 0);
    const std::vector<streamdrive::Keyframe> keyframes = engine.feed(feed, 0, 1);
    ASSERT_EQ(keyframes.size(), 1u);
    ASSERT_EQ(stopStitcher(engine.handle()), 0);
    const std::vector<Result> results = g_delivered.resultsNow();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].num_images, 1);
    // The one keyframe is the panorama (its box spans the corners' pixels, one more than the sides).
    const cv::Mat pano = cv::imread(results[0].pano_path);
    EXPECT_NEAR(pano.cols, kDisplayed.width, 1);
    EXPECT_NEAR(pano.rows, kDisplayed.height, 1);
}

// A result callback that throws (not even a standard exception) fails the stitch thread's run: 604 on
// that thread, stop still returns, and the engine starts again.
TEST_F(StitchSdkThreadsTest, AResultCallbackThatThrowsIsReportedAsAFailure) {
    streamtest::SweepFeed feed(smallSweep(1));
    Engine engine(smallConfig(), out, [](StitchOutput*) { throw 42; });
    ASSERT_EQ(startStitcher(engine.handle(), 0.f), 0);
    ASSERT_EQ(engine.feed(feed, 0, 1).size(), 1u);
    platform::LogCapture log;
    ASSERT_EQ(stopStitcher(engine.handle()), 0);
    const std::vector<Error> errors = g_delivered.errorsNow();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, STITCH_FAILED);
    EXPECT_NE(errors[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(log.contains("Error: stitching failed on the stitch thread, an exception of unknown type"));
    ASSERT_EQ(resetStitcherAsync(engine.handle()), 0);
    EXPECT_EQ(startStitcher(engine.handle(), 0.f), 0);
}

TEST_F(StitchSdkThreadsTest, ResetWhileAPairIsInFlightDeletesTheFilesThenStartAgain) {
    streamtest::SweepFeed feed(smallSweep(60));
    Engine engine(smallConfig(), out);
    ASSERT_EQ(startStitcher(engine.handle(), 0.f), 0);
    std::vector<streamdrive::Keyframe> first;
    int next = 0;
    while (first.size() < 3 && next < feed.frameCount()) {
        const auto more = engine.feed(feed, next, next + 1);
        first.insert(first.end(), more.begin(), more.end());
        ++next;
    }
    ASSERT_EQ(first.size(), 3u);
    // The stitch thread writes a keyframe's files when it takes it up: wait until it is at work.
    for (int wait = 0; wait < 2000 && !fileExists(first[1].path); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(resetStitcherAsync(engine.handle()), 0);
    EXPECT_TRUE(g_delivered.resultsNow().empty());
    EXPECT_TRUE(g_delivered.errorsNow().empty());
    for (const streamdrive::Keyframe& k : first) EXPECT_FALSE(fileExists(k.path)) << "reset deletes " << k.path;

    // After a reset intake ignores frames until the next start.
    EXPECT_TRUE(engine.feed(feed, next, next + 15).empty());

    platform::LogCapture log;
    ASSERT_EQ(startStitcher(engine.handle(), 0.f), 0);
    EXPECT_TRUE(log.contains("stitch thread already started, reset first"));
    // Timestamps go on after the first run, as a camera's do.
    const std::vector<streamdrive::Keyframe> second = engine.feed(feed, 0, feed.frameCount(), 10000);
    ASSERT_EQ(stopStitcher(engine.handle()), 0);
    const std::vector<Result> results = g_delivered.resultsNow();
    ASSERT_EQ(results.size(), 1u);
    expectGoodResult(results[0], second, feed, out);
}

TEST_F(StitchSdkThreadsTest, ReleasingAStartedEngineJoinsItsThreadWithoutCallbacks) {
    streamtest::SweepFeed feed(smallSweep(40));
    Engine engine(smallConfig(), out);
    ASSERT_EQ(startStitcher(engine.handle(), 0.f), 0);
    const std::vector<streamdrive::Keyframe> keyframes = engine.feed(feed, 0, feed.frameCount());
    ASSERT_GE(keyframes.size(), 3u);
    ASSERT_EQ(releaseStitcher(engine.release()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(g_delivered.resultsNow().empty());
    EXPECT_TRUE(g_delivered.errorsNow().empty());
    for (const streamdrive::Keyframe& k : keyframes) EXPECT_FALSE(fileExists(k.path)) << "released with " << k.path;
}

// With no keypoint model loaded every pair fails (603, on the stitch thread), while intake, its store of
// two keyframes full, answers every later frame with 606 on the calling thread.
TEST_F(StitchSdkThreadsTest, ARejectedPairOnTheStitchThreadWhileIntakeReportsAFullStore) {
    streamtest::SweepFeed feed(smallSweep(40));
    nlohmann::json config = smallConfig();
    config["feature_detector_type"] = "XFEATURE";
    config["feature_matcher_type"] = "LIGHTGLUE";
    config["max_num_keyframes"] = 2;
    config["key_frame_sep"] = 0;
    Engine engine(config, out);
    ASSERT_EQ(startStitcher(engine.handle(), 0.f), 0);
    const std::vector<streamdrive::Keyframe> keyframes = engine.feed(feed, 0, feed.frameCount());
    ASSERT_EQ(stopStitcher(engine.handle()), 0);

    EXPECT_EQ(keyframes.size(), 2u);
    EXPECT_TRUE(g_delivered.resultsNow().empty());
    const std::vector<Error> errors = g_delivered.errorsNow();
    int rejected = 0, full = 0;
    for (const Error& e : errors) {
        if (e.code == STITCH_INVALID_PAIR) {
            ++rejected;
            EXPECT_NE(e.thread, std::this_thread::get_id()) << "603 comes from the stitch thread";
        } else {
            EXPECT_EQ(e.code, STITCH_TOO_MANY_KEYFRAMES);
            EXPECT_EQ(e.thread, std::this_thread::get_id()) << "606 comes from the frame's thread";
            ++full;
        }
    }
    EXPECT_EQ(rejected, 1);
    EXPECT_GE(full, 1);
}

TEST_F(StitchSdkThreadsTest, TwoEnginesOnTwoThreads) {
    // OpenCV makes its matrix-expression singleton on first use with a double-checked pointer that the
    // sanitizer reports when two threads make their first identity matrix at once (inside OpenCV, which is not
    // instrumented). As in an application, the process has made one before the engines' threads start.
    const cv::Mat warm_up = cv::Mat::eye(3, 3, CV_64F);
    streamtest::SweepFeed feeds[2] = {streamtest::SweepFeed(smallSweep(40)),
                                      streamtest::SweepFeed(smallSweep(40, false))};
    const std::string dirs[2] = {dir / "a", dir / "b"};
    std::vector<streamdrive::Keyframe> keyframes[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            Engine engine(smallConfig(), dirs[t]);
            startStitcher(engine.handle(), 0.f);
            keyframes[t] = engine.feed(feeds[t], 0, feeds[t].frameCount());
            stopStitcher(engine.handle());
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::vector<Result> results = g_delivered.resultsNow();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(g_delivered.errorsNow().empty());
    for (int t = 0; t < 2; ++t) {
        const auto mine = std::find_if(results.begin(), results.end(),
                                       [&](const Result& r) { return r.pano_path == dirs[t] + "/panorama.jpg"; });
        ASSERT_NE(mine, results.end()) << dirs[t];
        expectGoodResult(*mine, keyframes[t], feeds[t], dirs[t]);
    }
}

// stop, reset, start and release wait for the stitch thread: called from a callback on it they could never
// return (stop and reset would deadlock, release would end the process). Every engine function is refused
// there with a log line, and the engine is left as it was: it stitches again.
TEST_F(StitchSdkThreadsTest, ACallbackOnTheStitchThreadCannotUseItsEngine) {
    streamtest::SweepFeed feed(smallSweep(1));
    Engine engine(smallConfig(), out, onResultCallingEveryFunction);
    g_called_back = engine.handle();
    g_answers.takeAll();
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(startStitcher(engine.handle(), 0.f), 0);
        ASSERT_EQ(engine.feed(feed, 0, 1).size(), 1u);
        platform::LogCapture log;
        ASSERT_EQ(stopStitcher(engine.handle()), 0);
        ASSERT_EQ(g_delivered.resultsNow().size(), size_t(run + 1));
        const std::vector<std::pair<std::string, int>> expected = {
            {"stopStitcher", -1}, {"resetStitcherAsync", -1}, {"startStitcher", -1},
            {"processFrame", 1},  {"getUnitPrediction", -1},  {"releaseStitcher", -1}};
        EXPECT_EQ(g_answers.takeAll(), expected);
        for (const auto& [function, answer] : expected) {
            EXPECT_TRUE(log.contains("Error: " + function + " called from a callback on the stitch thread, refused"))
                << function;
        }
    }
    EXPECT_TRUE(g_delivered.errorsNow().empty());
}

// The error callback of a frame runs on the frame's thread, which is no stitch thread: it may stop the engine,
// and the result arrives before processFrame returns.
TEST_F(StitchSdkThreadsTest, AnErrorCallbackOnTheFramesThreadMayStopTheEngine) {
    streamtest::SweepFeed feed(smallSweep(1));
    Engine engine(smallConfig(), out, onResult, onErrorStopping);
    g_called_back = engine.handle();
    g_answers.takeAll();
    ASSERT_EQ(startStitcher(engine.handle(), 0.f), 0);
    ASSERT_EQ(engine.feed(feed, 0, 1).size(), 1u);
    FrameDataInput unsupported = feed.input(0);
    unsupported.bufferFormat = 2;
    FrameDataOutput output{};
    EXPECT_EQ(processFrame(engine.handle(), &unsupported, &output), 1);
    EXPECT_EQ(g_answers.takeAll(), (std::vector<std::pair<std::string, int>>{{"stopStitcher", 0}}));
    EXPECT_EQ(g_delivered.resultsNow().size(), 1u);
}

}  // namespace
