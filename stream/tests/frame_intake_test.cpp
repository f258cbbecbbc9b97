// Frame intake on crafted frames: conversion of each format and the frames it refuses, the flow image's
// size, the keyframe rule at its edges, the keyframe store and its limit, the answer record, and the
// error paths with their log lines and callback codes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "platform/log_capture.h"
#include "stitch/frame_conversion.h"
#include "stitcher_test_peer.h"
#include "stream_test_support.h"

namespace {

using stitchsdk::Frame;
using stitchsdk::Stitcher;
using stitchsdk::StitcherTestPeer;

// Feeds synthetic pictures through frame conversion and the engine's processFrame, then checks the
// answer record, the stored keyframes, the log and the error codes. texture draws a picture, Input
// packs it into a record, and the fixture builds the engine and holds the one output record that a
// test reuses from call to call. Motion comes from changing the picture's dx between frames. The
// error callback takes no context argument, so its codes land in this global; the fixture clears
// it before each test, and loops expecting one code per call clear it again.
std::vector<int> g_errors;

void onReset() {}
void onResult(StitchOutput*) {}
void onError(ErrorCode code) {
    g_errors.push_back(code);
}

// A picture of random blocks (corners for ORB and the flow at any scale), shifted right by `dx` pixels.
cv::Mat texture(cv::Size size, int dx = 0) {
    // Blocks grow with the picture so they stay visible after downscaling: 1280 wide gives 32
    // pixels, 320 gives 8, and 64 falls back to the minimum of 4.
    const int block = std::max(4, size.width / 40);
    // The picture is drawn at least 128 pixels wider than asked, 64 on each side, which keeps the
    // crop below inside it for dx from -64 to 64.
    cv::Mat blocks((size.height + block - 1) / block, (size.width + 128) / block + 1, CV_8UC3);
    // The fixed seed gives the same blocks for the same size on each call, so two calls with
    // different dx show one scene moved, not two scenes.
    cv::RNG(7).fill(blocks, cv::RNG::UNIFORM, 0, 256);
    cv::Mat picture;
    cv::resize(blocks, picture, cv::Size(), block, block, cv::INTER_NEAREST);
    // Moving the window left moves the content right. The clone also makes the rows continuous,
    // which Input needs when it copies the pixels as one run of bytes.
    return picture(cv::Rect(64 - dx, 0, size.width, size.height)).clone();
}

// An input record owning its buffer.
struct Input {
    std::vector<uint8_t> bytes;
    FrameDataInput record{};

    // Formats 0 and 1 are packed as semi-planar YUV, with V first for 0 and U first for 1; other
    // formats keep the BGR bytes as they are.
    Input(const cv::Mat& bgr, int format, int orientation, int64_t timestamp) {
        cv::Mat packed = bgr;
        if (format == 0 || format == 1) {
            cv::Mat i420;
            cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
            packed = i420ToSemiPlanar(i420, bgr.size(), format == 0);
        }
        // Copies everything between the matrix's first and last byte, which is right only for
        // continuous data. The record then points into this vector, so the Input has to outlive
        // each use of its record.
        bytes.assign(packed.datastart, packed.dataend);
        record.frameBuffer = bytes.data();
        record.bufferFormat = format;
        // The size is taken from the picture, not from the packed matrix, which for YUV has one
        // and a half times as many rows.
        record.frameWidth = bgr.cols;
        record.frameHeight = bgr.rows;
        record.orientation = orientation;
        record.frameTimestamp = timestamp;
    }

    // Interleaves the two chroma planes behind the untouched luma. For 64 x 48 the luma takes 3072
    // bytes and each chroma plane 768, so the pairs fill bytes 3072 to 4607. Width and height must
    // be even.
    static cv::Mat i420ToSemiPlanar(const cv::Mat& i420, cv::Size size, bool vuOrder) {
        cv::Mat out = i420.clone();
        const size_t luma = size_t(size.area());
        const size_t quarter = luma / 4;
        const uint8_t* u = i420.data + luma;
        const uint8_t* v = u + quarter;
        for (size_t i = 0; i < quarter; ++i) {
            out.data[luma + 2 * i] = vuOrder ? v[i] : u[i];
            out.data[luma + 2 * i + 1] = vuOrder ? u[i] : v[i];
        }
        return out;
    }
};

class FrameIntakeTest : public ::testing::Test {
protected:
    void SetUp() override { g_errors.clear(); }

    std::unique_ptr<Stitcher> engine(nlohmann::json config = streamtest::validConfig()) {
        const std::string text = config.dump();
        return std::make_unique<Stitcher>(text.data(), text.size(), out.c_str(), onReset, onResult, onError);
    }
    // Most rules under test hold only for a running engine; the variant above leaves it unstarted
    // for the test that needs that state.
    std::unique_ptr<Stitcher> startedEngine(nlohmann::json config = streamtest::validConfig()) {
        auto started = engine(std::move(config));
        started->start(0.f);
        return started;
    }

    streamtest::ScratchDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order.
    const std::string out = dir / "out";
    FrameDataOutput output{};

    // Releases whatever the last call left in the record, also when a failed ASSERT ends the test
    // early.
    ~FrameIntakeTest() override { FrameOutput_Free(&output); }
};

TEST_F(FrameIntakeTest, ConvertsEachFormatToTheSamePicture) {
    const cv::Mat bgr = texture({64, 48});
    for (int format : {0, 1, 4}) {
        Input input(bgr, format, 0, 5);
        Frame frame;
        ASSERT_EQ(stitchsdk::convertFrameDataInputToFrame(&input.record, frame), 0) << "format " << format;
        ASSERT_EQ(frame.image.size(), bgr.size());
        ASSERT_EQ(frame.image.type(), CV_8UC3);
        // YUV 4:2:0 loses chroma detail and rounds: close, not equal. A swapped chroma order is far off.
        EXPECT_LE(cv::norm(frame.image, bgr, cv::NORM_L1) / bgr.total() / 3, format == 4 ? 0.0 : 4.0) << format;
        // Conversion alone does not number the frame; the first one stored through processFrame
        // has index 0.
        EXPECT_EQ(frame.index, -1);
        EXPECT_EQ(frame.timestamp, 5);
        EXPECT_EQ(frame.flow_image.type(), CV_8UC1);
        EXPECT_FALSE(frame.is_keyframe);
    }
}

TEST_F(FrameIntakeTest, SizesTheFlowImageByTheFrameAndTurnsIt) {
    struct Case {
        cv::Size frame;
        int orientation;
        cv::Size flow;  // columns x rows
    };
    // In these cases the longer side becomes 240 and the other keeps the ratio: 720 * 240 / 1280 =
    // 135. Orientation 90 keeps the frame's own layout, while 0 swaps columns and rows.
    const Case cases[] = {
        {{1280, 720}, 0, {135, 240}},   {{1280, 720}, 90, {240, 135}}, {{720, 1280}, 0, {240, 135}},
        {{1920, 1080}, 90, {240, 135}}, {{640, 640}, 0, {240, 240}},
    };
    for (const Case& c : cases) {
        Input input(texture(c.frame), 4, c.orientation, 0);
        Frame frame;
        ASSERT_EQ(stitchsdk::convertFrameDataInputToFrame(&input.record, frame), 0);
        EXPECT_EQ(frame.flow_image.size(), c.flow) << c.frame << " at " << c.orientation;
        EXPECT_EQ(frame.image.size(), c.frame) << "the full image is never turned";
    }
}

TEST_F(FrameIntakeTest, RefusesFramesItCannotConvertWith602) {
    const cv::Mat bgr = texture({64, 48});
    struct Case {
        const char* what;
        std::function<void(FrameDataInput&)> spoil;
        const char* logged;  // besides "Error: convertFrameDataInputToFrame failed"
    };
    // Each case spoils one valid 64 x 48 NV21 record; the buffer itself stays at 4608 bytes. The
    // last case claims 2 x 600, which at a flow length of 240 would leave a width of 0.8 pixels.
    const Case cases[] = {
        {"format 2", [](FrameDataInput& r) { r.bufferFormat = 2; }, "Unsupported format"},
        {"NV21 odd width", [](FrameDataInput& r) { r.frameWidth = 63; }, "Unsupported format: NV21 frame of odd size"},
        {"NV21 odd height", [](FrameDataInput& r) { r.frameHeight = 47; }, "Unsupported format"},
        {"NV12 odd width", [](FrameDataInput& r) { r.bufferFormat = 1, r.frameWidth = 63; }, "Unsupported format"},
        {"null buffer", [](FrameDataInput& r) { r.frameBuffer = nullptr; }, ""},
        {"zero width", [](FrameDataInput& r) { r.frameWidth = 0; }, ""},
        {"negative height", [](FrameDataInput& r) { r.frameHeight = -48; }, ""},
        {"too narrow for flow", [](FrameDataInput& r) { r.frameWidth = 2, r.frameHeight = 600; }, "too narrow"},
    };
    // One engine serves all the cases, so the loop also shows that a refused frame does not keep
    // the next from being examined and reported.
    auto stitcher = startedEngine();
    for (const Case& c : cases) {
        g_errors.clear();
        Input input(bgr, 0, 0, 1);
        c.spoil(input.record);
        // A marker left in the record shows that a refused frame does not write the path, so a
        // caller still sees its previous answer there.
        std::strcpy(output.localPath, "untouched");
        platform::LogCapture log;
        EXPECT_EQ(stitcher->processFrame(&input.record, &output), 1) << c.what;
        // Comparing the whole vector demands exactly one callback per refused frame, not just that
        // 602 occurs.
        EXPECT_EQ(g_errors, std::vector<int>{602}) << c.what;
        EXPECT_TRUE(log.contains("Error: convertFrameDataInputToFrame failed")) << c.what;
        EXPECT_TRUE(log.contains(c.logged)) << c.what;
        EXPECT_STREQ(output.localPath, "untouched") << c.what;
    }
    g_errors.clear();
    EXPECT_EQ(stitcher->processFrame(nullptr, &output), 1);
    EXPECT_EQ(g_errors, std::vector<int>{602});
    EXPECT_TRUE(StitcherTestPeer::keyframes(*stitcher).empty());
}

TEST_F(FrameIntakeTest, TheFirstFrameAfterStartIsAKeyframeWithItsPaths) {
    auto stitcher = startedEngine();
    platform::LogCapture log;
    Input input(texture({1280, 720}), 0, 90, 1234567);
    ASSERT_EQ(stitcher->processFrame(&input.record, &output), 0);
    EXPECT_TRUE(output.isKeyframe);
    EXPECT_EQ(std::string(output.localPath), out + "/keyframe_1234567.jpg");
    EXPECT_EQ(std::string(output.compressedPath), out + "/keyframe_1234567_compressed_.jpg");
    EXPECT_EQ(output.moveDirection, 0);
    EXPECT_EQ(output.quality, 0);
    EXPECT_TRUE(log.contains("keyframe added, num_keyframes_: 1"));
    EXPECT_TRUE(log.contains("frame unit size: 0"));

    const auto& stored = StitcherTestPeer::keyframes(*stitcher);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].index, 0);
    EXPECT_EQ(stored[0].local_path, out + "/keyframe_1234567.jpg");
    // Stored at full size and unturned, although the record says orientation 90.
    EXPECT_EQ(stored[0].image.size(), cv::Size(1280, 720));
    EXPECT_EQ(StitcherTestPeer::keyframeCapacity(*stitcher), 40u);
}

TEST_F(FrameIntakeTest, StoresNoKeyframeUntilStarted) {
    auto stitcher = engine();
    for (int i = 0; i < 3; ++i) {
        // Moves of 20 pixels and gaps of 1000 ms pass both the motion and the time rule, so only
        // the missing start keeps these frames out.
        Input input(texture({320, 240}, 20 * i), 4, 0, 1000 * i);
        EXPECT_EQ(stitcher->processFrame(&input.record, &output), 0);
        EXPECT_FALSE(output.isKeyframe);
        EXPECT_STREQ(output.localPath, "");
    }
    EXPECT_TRUE(StitcherTestPeer::keyframes(*stitcher).empty());
    EXPECT_TRUE(g_errors.empty());
}

// After stop, frames are still converted, tracked and answered, but none is stored (nor its files named)
// until the next start: no thread would ever match them.
TEST_F(FrameIntakeTest, StoresNothingAfterStopUntilTheNextStart) {
    nlohmann::json config = streamtest::validConfig();
    // With a separation of 0 a later timestamp is enough for the time rule, which leaves the
    // stopped state as the only reason to refuse the frames below.
    config["key_frame_sep"] = 0;
    auto stitcher = startedEngine(config);
    Input first(texture({320, 240}), 4, 0, 1000);
    ASSERT_EQ(stitcher->processFrame(&first.record, &output), 0);
    ASSERT_TRUE(output.isKeyframe);
    stitcher->stop();

    platform::LogCapture log;
    for (int i = 1; i <= 5; ++i) {
        Input input(texture({320, 240}, 12 * i), 4, 0, 1000 + 1000 * i);
        EXPECT_EQ(stitcher->processFrame(&input.record, &output), 0) << "frame " << i;
        EXPECT_FALSE(output.isKeyframe) << "frame " << i;
        EXPECT_STREQ(output.localPath, "") << "frame " << i;
        // Tracked all the same: the content moves right from the second frame after stop on.
        EXPECT_EQ(output.moveDirection, i == 1 ? 0 : 2) << "frame " << i;
    }
    // The keyframe taken before stop is gone too, not merely left without successors.
    EXPECT_TRUE(StitcherTestPeer::keyframes(*stitcher).empty());
    EXPECT_FALSE(log.contains("keyframe added"));
    EXPECT_TRUE(g_errors.empty());

    ASSERT_EQ(stitcher->start(0.f), 0);
    // Shows the picture at 60, exactly where the fifth frame left it. With no motion at all, it
    // can become a keyframe only by being the first after start.
    Input next(texture({320, 240}, 60), 4, 0, 9000);
    ASSERT_EQ(stitcher->processFrame(&next.record, &output), 0);
    EXPECT_TRUE(output.isKeyframe) << "the first frame after start";
    EXPECT_EQ(StitcherTestPeer::keyframes(*stitcher).size(), 1u);
}

// The view's displacement since the last stored keyframe decides, not the last frame's shift: frames moving
// 4 pixels each add up to a keyframe at the third, and a picture going back and forth never gets far.
TEST_F(FrameIntakeTest, AddsUpTheShiftsSinceTheLastKeyframe) {
    nlohmann::json config = streamtest::validConfig();
    // The frames come 100 ms apart, so a separation of 0 lets motion alone decide.
    config["key_frame_sep"] = 0;
    auto stitcher = startedEngine(config);
    struct Step {
        int dx;  // where the picture is
        bool keyframe;
    };
    // Keyframes fall at 0, 12 and 24. Between them the picture goes to 16 and back four times:
    // adding up the lengths of those moves would give 32 and a false keyframe, while the
    // displacement from 12 never exceeds 4. The last move, 18 to 24, is only 6 by itself but 12
    // from the keyframe.
    const Step steps[] = {
        {0, true},                                                 // the first frame after start
        {4, false},  {8, false},  {12, true},                      // 4, 8, then 12 pixels from the keyframe
        {12, false},                                               // still: no movement at all
        {16, false}, {12, false}, {16, false}, {12, false},        // back and forth about the keyframe
        {16, false}, {12, false}, {16, false}, {12, false},        //
        {18, false}, {24, true},                                   // on again: 6, then 12 pixels
    };
    int64_t timestamp = 1000;
    std::vector<bool> taken;
    for (const Step& step : steps) {
        Input input(texture({320, 240}, step.dx), 4, 0, timestamp += 100);
        ASSERT_EQ(stitcher->processFrame(&input.record, &output), 0);
        taken.push_back(output.isKeyframe);
    }
    for (size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i], steps[i].keyframe) << "step " << i << " at " << steps[i].dx;
    }
    EXPECT_EQ(StitcherTestPeer::keyframes(*stitcher).size(), 3u);
}

// The rule alone, on frames whose shift and timestamp are set; the last stored keyframe is at 1000.
TEST_F(FrameIntakeTest, DecidesKeyframesByMotionThenTime) {
    auto stitcher = startedEngine();
    Input first(texture({320, 240}), 4, 0, 1000);
    ASSERT_EQ(stitcher->processFrame(&first.record, &output), 0);
    struct Case {
        cv::Point2f shift;
        int64_t timestamp;
        bool keyframe;
        int result;
    };
    // Motion is tested first and its limit is inclusive: (6, -8) has length 10 and passes. The
    // time limit is exclusive: 1300 - 1000 = 300 is still too soon. Too little motion returns 0
    // and too little time returns 1, so the result tells the two refusals apart.
    const Case cases[] = {
        {{9.9f, 0.f}, 5000, false, 0},   // "No movement"
        {{6.f, -8.f}, 5000, true, 0},    // exactly 10
        {{50.f, 0.f}, 1300, false, 1},   // exactly key_frame_sep after the last keyframe
        {{50.f, 0.f}, 1301, true, 0},    // one more millisecond
        {{0.f, -50.f}, 999, true, 0},    // an earlier timestamp: the unsigned difference is huge
        {{-50.f, 0.f}, 1000, false, 1},  // the same timestamp: difference 0
    };
    streamtest::DebugLogging debug;
    for (const Case& c : cases) {
        platform::LogCapture log;
        Frame frame;
        // Any index but 0 will do, since index 0 is accepted before motion and time count, as the
        // end of this test shows.
        frame.index = 3;
        frame.shift = c.shift;
        frame.timestamp = c.timestamp;
        // setKeyframe marks the frame without making it the new reference. Had the accepted frame
        // at 5000 become the reference, the next one at 1300 would count as earlier and be
        // accepted.
        EXPECT_EQ(stitcher->setKeyframe(frame), c.result) << c.shift << " at " << c.timestamp;
        EXPECT_EQ(frame.is_keyframe, c.keyframe) << c.shift << " at " << c.timestamp;
        EXPECT_EQ(log.contains("No movement, skip this frame"), c.shift == cv::Point2f(9.9f, 0.f));
    }
    Frame first0;
    first0.index = 0;
    EXPECT_EQ(stitcher->setKeyframe(first0), 0);
    EXPECT_TRUE(first0.is_keyframe) << "index 0 is a keyframe whatever its motion";
}

TEST_F(FrameIntakeTest, WithOneKeyframeAllowedEveryCallReports606) {
    nlohmann::json config = streamtest::validConfig();
    config["max_num_keyframes"] = 1;
    config["key_frame_sep"] = 0;
    auto stitcher = startedEngine(config);
    for (int i = 0; i < 4; ++i) {
        g_errors.clear();
        platform::LogCapture log;
        Input input(texture({320, 240}, 20 * i), 4, 0, 1000 * (i + 1));
        // The limit is met as soon as the first frame is stored, so even that call returns 1.
        // Unlike a conversion failure, this error still comes with a filled record: the first
        // answer carries its keyframe flag and path.
        EXPECT_EQ(stitcher->processFrame(&input.record, &output), 1) << "frame " << i;
        EXPECT_EQ(g_errors, std::vector<int>{606}) << "frame " << i;
        EXPECT_TRUE(log.contains("Warning: max_num_keyframes reached, stop the stitcher"));
        // Only the first is taken; later frames that would be keyframes are not, and say so.
        EXPECT_EQ(output.isKeyframe, i == 0) << "frame " << i;
        EXPECT_EQ(std::string(output.localPath).empty(), i != 0) << "frame " << i;
    }
    EXPECT_EQ(StitcherTestPeer::keyframes(*stitcher).size(), 1u);
}

TEST_F(FrameIntakeTest, ZeroTimestampsAreReplacedByTheCounterAfterTheFirstFrame) {
    nlohmann::json config = streamtest::validConfig();
    config["key_frame_sep"] = 0;
    auto stitcher = startedEngine(config);
    for (int i = 0; i < 3; ++i) {
        // The replacement matters for more than file names. With all timestamps at 0 the
        // difference would be 0, which does not exceed a separation of 0, and the second and third
        // frames would be refused.
        Input input(texture({320, 240}, 15 * i), 4, 0, 0);
        ASSERT_EQ(stitcher->processFrame(&input.record, &output), 0);
        EXPECT_TRUE(output.isKeyframe) << "frame " << i;
        EXPECT_EQ(std::string(output.localPath), out + "/keyframe_" + std::to_string(i) + ".jpg");
    }
}

TEST_F(FrameIntakeTest, ASizeOrOrientationChangeSkipsTheFlowForThatFrame) {
    auto stitcher = startedEngine();
    streamtest::DebugLogging debug;
    platform::LogCapture log;
    const struct {
        cv::Size size;
        int orientation;
    } frames[] = {{{640, 480}, 0}, {{480, 640}, 0}, {{480, 640}, 90}, {{480, 640}, 90}};
    for (const auto& f : frames) {
        Input input(texture(f.size), 0, f.orientation, 0);
        EXPECT_EQ(stitcher->processFrame(&input.record, &output), 0);
    }
    size_t skipped = 0;
    for (const auto& entry : log.entries()) {
        // Entries are counted one by one because contains only tells whether a line occurred at
        // all.
        skipped += entry.message.find("frame size or orientation changed") != std::string::npos;
    }
    EXPECT_EQ(skipped, 2u);
    EXPECT_TRUE(log.contains("Optical flow average shift: (0.000000, 0.000000)")) << "the last two frames are equal";
}

TEST_F(FrameIntakeTest, AFrameWithoutUnitsAnswersNoBoxes) {
    auto stitcher = startedEngine();
    // Plants boxes as if left by an earlier answer, at four floats each. The call must reset both
    // count and pointer, or a caller would read stale boxes.
    output.numBoxes = 3;
    output.boxData = static_cast<float*>(std::malloc(12 * sizeof(float)));
    Input input(texture({320, 240}), 4, 0, 1);
    ASSERT_EQ(stitcher->processFrame(&input.record, &output), 0);
    EXPECT_EQ(output.numBoxes, 0);
    EXPECT_EQ(output.boxData, nullptr);
}

TEST_F(FrameIntakeTest, AnswersBoxesAsFractionsOfTheDisplayedFrame) {
    Frame frame;
    frame.width = 1280;
    frame.height = 720;
    frame.orientation = 90;
    // At orientation 90 the 1280 x 720 frame is displayed as 720 x 1280, so x and width are
    // divided by 720, y and height by 1280: 72 / 720 = 0.1 and 64 / 1280 = 0.05.
    frame.units.emplace_back(cv::Rect2f(72, 128, 36, 64));
    // Starts left of the frame: -7.2 / 720 = -0.01 is passed on as it is, not clamped to 0.
    frame.units.emplace_back(cv::Rect2f(-7.2f, 0, 720, 1280));
    ASSERT_EQ(stitchsdk::convertFrameToFrameDataOutput(frame, &output), 0);
    ASSERT_EQ(output.numBoxes, 2);
    const std::vector<float> boxes(output.boxData, output.boxData + 8);
    const std::vector<float> expected{0.1f, 0.1f, 0.05f, 0.05f, -0.01f, 0.f, 1.f, 1.f};
    for (size_t i = 0; i < boxes.size(); ++i) EXPECT_FLOAT_EQ(boxes[i], expected[i]) << i;

    // Without the turn the same box is divided by 1280 and 720 instead. The record still holds two
    // boxes from the call before, so this also checks that an answer replaces them.
    frame.orientation = 0;
    frame.units.resize(1);
    ASSERT_EQ(stitchsdk::convertFrameToFrameDataOutput(frame, &output), 0);
    ASSERT_EQ(output.numBoxes, 1);
    EXPECT_FLOAT_EQ(output.boxData[0], 72.f / 1280);
    EXPECT_FLOAT_EQ(output.boxData[1], 128.f / 720);
    EXPECT_EQ(stitchsdk::convertFrameToFrameDataOutput(frame, nullptr), -1);
}

}  // namespace
