// The exported function interface's answers to handles it did not hand out or already took back, and the
// models' load and release through it.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log_capture.h"
#include "stitch_sdk.h"
#include "stream_test_support.h"

namespace {

void onReset() {}
void onResult(StitchOutput*) {}
void onError(ErrorCode) {}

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

}  // namespace
