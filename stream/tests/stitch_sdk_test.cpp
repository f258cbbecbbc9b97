// The exported function interface's answers to handles it did not hand out or already took back, to frames
// it cannot take and to callbacks that throw, and the models' load and release through it.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "platform/log_capture.h"
#include "stitch_sdk.h"
#include "stream_test_support.h"

namespace {

std::vector<int> g_errors;

void onReset() {}
void onResult(StitchOutput*) {}
void onError(ErrorCode code) {
    g_errors.push_back(code);
}

// A frame of random bytes (any bytes are a picture in NV21, NV12 and BGR), owning its buffer.
struct Frame {
    std::vector<uint8_t> bytes;
    FrameDataInput record{};

    Frame(int format, int width, int height, int orientation = 0, int64_t timestamp = 1000) {
        const size_t pixels = size_t(width) * size_t(height);
        bytes.resize(format == 4 ? pixels * 3 : pixels * 3 / 2);
        cv::Mat noise(1, int(bytes.size()), CV_8UC1, bytes.data());
        cv::RNG(width + 7 * height).fill(noise, cv::RNG::UNIFORM, 0, 256);
        record.frameBuffer = bytes.data();
        record.bufferFormat = format;
        record.frameWidth = width;
        record.frameHeight = height;
        record.orientation = orientation;
        record.frameTimestamp = timestamp;
    }
};

// A started engine of the interface, released at the end of the scope.
class StartedEngine {
public:
    explicit StartedEngine(const std::string& dir, StitcherErrorCallback error = onError) {
        const std::string config = streamtest::validConfig().dump();
        handle_ = initStitcherFromBuffer(config.data(), config.size(), dir.c_str(), onReset, onResult, error);
        startStitcher(handle_, 0.f);
    }
    ~StartedEngine() { releaseStitcher(handle_); }
    StartedEngine(const StartedEngine&) = delete;
    StartedEngine& operator=(const StartedEngine&) = delete;

    void* handle() const { return handle_; }

private:
    void* handle_ = nullptr;
};

// Each engine function with its answer for a handle that is not a live engine.
struct EngineCall {
    const char* name;
    std::function<int(void*)> call;
    int refused;
};

std::vector<EngineCall> engineCalls() {
    return {
        {"startStitcher", [](void* h) { return startStitcher(h, 0.f); }, -1},
        {"stopStitcher", [](void* h) { return stopStitcher(h); }, -1},
        {"processFrame",
         [](void* h) {
             FrameDataInput input{};
             FrameDataOutput output{};
             return processFrame(h, &input, &output);
         },
         1},
        {"resetStitcherAsync", [](void* h) { return resetStitcherAsync(h); }, -1},
        {"getUnitPrediction",
         [](void* h) {
             float* boxes = nullptr;
             return getUnitPrediction(h, &boxes);
         },
         -1},
        {"releaseStitcher", [](void* h) { return releaseStitcher(h); }, -1},
        {"releaseUnitDetector", [](void* h) { return releaseUnitDetector(h); }, -1},
        {"releaseXFeature", [](void* h) { return releaseXFeature(h); }, -1},
        {"releaseLightglue", [](void* h) { return releaseLightglue(h); }, -1},
    };
}

TEST(StitchSdkTest, HandlesThatAreNotLiveAreRefusedWithALogLine) {
    streamtest::ScratchDir dir;
    const std::string config = streamtest::validConfig().dump();
    void* released =
        initStitcherFromBuffer(config.data(), config.size(), (dir / "out").c_str(), onReset, onResult, onError);
    ASSERT_NE(released, nullptr);
    ASSERT_EQ(releaseStitcher(released), 0);
    int local = 0;
    struct Handle {
        const char* what;
        void* handle;
    };
    const Handle handles[] = {{"null", nullptr}, {"released", released}, {"foreign", &local}};
    for (const Handle& h : handles) {
        for (const EngineCall& c : engineCalls()) {
            platform::LogCapture log;
            EXPECT_EQ(c.call(h.handle), c.refused) << c.name << " with a " << h.what << " handle";
            EXPECT_TRUE(log.contains(std::string("Error: ") + c.name + ": no live object for handle"))
                << c.name << " with a " << h.what << " handle";
        }
    }
}

TEST(StitchSdkTest, AnEngineHandleIsNoModelHandleAndTheOtherWayRound) {
    streamtest::ScratchDir dir;
    const std::string config = streamtest::validConfig().dump();
    void* engine =
        initStitcherFromBuffer(config.data(), config.size(), (dir / "out").c_str(), onReset, onResult, onError);
    void* detector = initUnitDetector(streamtest::modelPath(streamtest::kDetectorModel).c_str());
    ASSERT_NE(detector, nullptr);
    EXPECT_EQ(releaseUnitDetector(engine), -1);
    EXPECT_EQ(releaseXFeature(detector), -1) << "a detector is no keypoint model";
    EXPECT_EQ(stopStitcher(detector), -1);
    EXPECT_EQ(getUnitPrediction(engine, nullptr), 0);
    EXPECT_EQ(releaseUnitDetector(detector), 0);
    EXPECT_EQ(releaseUnitDetector(detector), -1) << "released twice";
    EXPECT_EQ(releaseStitcher(engine), 0);
}

TEST(StitchSdkTest, ModelsLoadFromFileAndBufferAndRefuseNothing) {
    for (const char* name : {streamtest::kDetectorModel, streamtest::kXFeatureModel, streamtest::kLightglueModel}) {
        const std::string path = streamtest::modelPath(name);
        const std::vector<char> bytes = streamtest::fileBytes(path);
        void* from_file = nullptr;
        void* from_buffer = nullptr;
        std::function<int(void*)> release;
        if (name == streamtest::kDetectorModel) {
            from_file = initUnitDetector(path.c_str());
            from_buffer = initUnitDetectorFromBuffer(bytes.data(), bytes.size());
            release = releaseUnitDetector;
        } else if (name == streamtest::kXFeatureModel) {
            from_file = initXFeature(path.c_str());
            from_buffer = initXFeatureFromBuffer(bytes.data(), bytes.size());
            release = releaseXFeature;
        } else {
            from_file = initLightglue(path.c_str());
            from_buffer = initLightglueFromBuffer(bytes.data(), bytes.size());
            release = releaseLightglue;
        }
        ASSERT_NE(from_file, nullptr) << name;
        ASSERT_NE(from_buffer, nullptr) << name;
        EXPECT_EQ(release(from_file), 0) << name;
        EXPECT_EQ(release(from_buffer), 0) << name;
    }
    platform::LogCapture log;
    EXPECT_EQ(initUnitDetector(nullptr), nullptr);
    EXPECT_EQ(initXFeatureFromBuffer(nullptr, 10), nullptr);
    const char byte = 0;
    EXPECT_EQ(initLightglueFromBuffer(&byte, 0), nullptr);
    EXPECT_TRUE(log.contains("Error: initUnitDetector: no model given"));
    EXPECT_TRUE(log.contains("Error: initXFeatureFromBuffer: no model given"));
    EXPECT_TRUE(log.contains("Error: initLightglueFromBuffer: no model given"));
    EXPECT_THROW(initXFeature(streamtest::modelPath("garbage.onnx").c_str()), std::runtime_error);
}

TEST(StitchSdkTest, EngineConstructionErrorsPropagate) {
    streamtest::ScratchDir dir;
    const std::string config = streamtest::validConfig().dump();
    try {
        initStitcherFromBuffer(config.data(), config.size(), (dir / "out").c_str(), onReset, onResult, nullptr);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error: callback functions are not registered");
    }
    EXPECT_THROW(initStitcher((dir / "missing.json").c_str(), (dir / "out").c_str(), onReset, onResult, onError),
                 std::runtime_error);
}

// Frames at both sides of each limit, through a fresh start each. Optical flow runs on a copy whose long side
// is 240 pixels; its keypoint detector needs 2 pixels across the short side, so a long side may be at most
// 120 times the short one. A refused frame is reported as 602 before anything changes: the next frame is
// still the first keyframe of the start. An accepted one is processed with the frame after it.
TEST(StitchSdkTest, FramesAreRefusedBeyondTheSideLimitsAndTakenUpToThem) {
    streamtest::ScratchDir dir;
    StartedEngine engine(dir / "out");
    struct Case {
        int format, width, height, orientation;
        const char* refusal;  // the reason logged, or null when the frame is taken
    };
    const Case cases[] = {
        {4, 2400, 20, 0, nullptr},
        {4, 2401, 20, 0, "Error: a frame of 2401 x 20 is too narrow for optical flow"},
        {4, 20, 2400, 0, nullptr},
        {4, 20, 2401, 90, "Error: a frame of 20 x 2401 is too narrow for optical flow"},
        {0, 2880, 24, 90, nullptr},
        {0, 2882, 24, 0, "too narrow for optical flow"},
        {1, 24, 2880, 0, nullptr},
        {0, 2, 360, 0, "Error: a frame of 2 x 360 is too narrow for optical flow"},
        {4, 3732, 19, 0, "Error: a frame of 3732 x 19 is too narrow for optical flow"},
        {4, 16384, 137, 0, nullptr},
        {4, 16385, 137, 0, "Error: a frame of 16385 x 137 is too large: sides above 16384 are refused"},
        {4, 137, 16385, 0, "too large"},
    };
    FrameDataOutput output{};
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height) + " in format " +
                                 std::to_string(c.format) + " at " + std::to_string(c.orientation);
        ASSERT_EQ(startStitcher(engine.handle(), 0.f), 0);
        g_errors.clear();
        Frame frame(c.format, c.width, c.height, c.orientation);
        platform::LogCapture log;
        if (c.refusal == nullptr) {
            EXPECT_EQ(processFrame(engine.handle(), &frame.record, &output), 0) << what;
            EXPECT_TRUE(output.isKeyframe) << what;
            frame.record.frameTimestamp += 1000;
            EXPECT_EQ(processFrame(engine.handle(), &frame.record, &output), 0) << what;
            EXPECT_TRUE(g_errors.empty()) << what;
            continue;
        }
        EXPECT_EQ(processFrame(engine.handle(), &frame.record, &output), 1) << what;
        EXPECT_EQ(g_errors, std::vector<int>{STITCH_PROCESS_FAILED}) << what;
        EXPECT_TRUE(log.contains(c.refusal)) << what;
        EXPECT_TRUE(log.contains("Error: convertFrameDataInputToFrame failed")) << what;
        EXPECT_FALSE(log.contains("processFrame failed")) << what << ": refused by rule, nothing thrown";
        Frame next(4, 64, 48);
        EXPECT_EQ(processFrame(engine.handle(), &next.record, &output), 0) << what;
        EXPECT_TRUE(output.isKeyframe) << what << ": the refused frame was not counted";
    }
    FrameOutput_Free(&output);
}

// Sides whose NV21 row count (height x 3 / 2) or pixel count overflows an int are refused, never computed.
TEST(StitchSdkTest, AbsurdSidesAreRefusedBeforeAnySizeIsComputed) {
    streamtest::ScratchDir dir;
    StartedEngine engine(dir / "out");
    uint8_t byte = 0;
    FrameDataOutput output{};
    for (const int side : {16385, 1431655766, INT32_MAX}) {
        FrameDataInput input{};
        input.frameBuffer = &byte;
        input.frameWidth = side;
        input.frameHeight = side;
        g_errors.clear();
        EXPECT_EQ(processFrame(engine.handle(), &input, &output), 1) << side;
        EXPECT_EQ(g_errors, std::vector<int>{STITCH_PROCESS_FAILED}) << side;
    }
    FrameOutput_Free(&output);
}

// A call without an output record is refused first: no keyframe stored, no frame counted, so the next frame
// is the start's first keyframe.
TEST(StitchSdkTest, ACallWithoutOutputRecordChangesNothing) {
    streamtest::ScratchDir dir;
    StartedEngine engine(dir / "out");
    Frame frame(4, 64, 48, 0, 1000);
    g_errors.clear();
    platform::LogCapture log;
    EXPECT_EQ(processFrame(engine.handle(), &frame.record, nullptr), 1);
    EXPECT_EQ(g_errors, std::vector<int>{STITCH_PROCESS_FAILED});
    EXPECT_TRUE(log.contains("Error: processFrame: the output record is null"));
    EXPECT_FALSE(log.contains("keyframe added"));
    FrameDataOutput output{};
    frame.record.frameTimestamp = 2000;
    EXPECT_EQ(processFrame(engine.handle(), &frame.record, &output), 0);
    EXPECT_TRUE(output.isKeyframe);
    EXPECT_EQ(std::string(output.localPath), dir / "out/keyframe_2000.jpg");
    EXPECT_TRUE(log.contains("keyframe added, num_keyframes_: 1"));
    FrameOutput_Free(&output);
}

// No C++ exception leaves the interface, even one thrown by the caller's own error callback inside
// processFrame: the call answers 1 and logs what was thrown.
TEST(StitchSdkTest, AnExceptionInsideProcessFrameNeverLeavesIt) {
    streamtest::ScratchDir dir;
    StartedEngine engine(dir / "out",
                         [](ErrorCode code) { throw std::runtime_error("callback threw " + std::to_string(code)); });
    Frame frame(2, 64, 48);
    FrameDataOutput output{};
    platform::LogCapture log;
    EXPECT_EQ(processFrame(engine.handle(), &frame.record, &output), 1);
    EXPECT_TRUE(log.contains("processFrame failed: callback threw 602"));
    Frame good(4, 64, 48, 0, 3000);
    EXPECT_EQ(processFrame(engine.handle(), &good.record, &output), 0);
    EXPECT_TRUE(output.isKeyframe) << "the engine carries on";
    EXPECT_EQ(stopStitcher(engine.handle()), 0);
    FrameOutput_Free(&output);
}

}  // namespace
