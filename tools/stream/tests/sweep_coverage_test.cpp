// The coverage estimate of stream-stitch: the view's motion measured between frames, the area keyframe
// outlines span, and the reasons given when a panorama holds too little of a sweep.
#include "streamdrive/sweep_coverage.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "stitch_sdk.h"

namespace {

using Outline = std::vector<cv::Point2d>;

// A textured strip and frames of `size` cut from it `step` pixels further right each time, with noise.
std::vector<cv::Mat> panFrames(cv::Size size, double step, int count) {
    // A fixed seed gives the same strip and noise on each run.
    cv::RNG rng(3);
    // Wide enough for the last frame: at step 30 with 12 frames it starts at column 330 and ends
    // at 810, within 480 + 360 + 2 = 842.
    cv::Mat strip(size.height, size.width + int(step * count) + 2, CV_8UC3);
    rng.fill(strip, cv::RNG::UNIFORM, 0, 255);
    // The blur spreads the texture over several pixels, so that it survives the reduction to 160
    // columns.
    cv::GaussianBlur(strip, strip, cv::Size(), 3);
    std::vector<cv::Mat> frames;
    for (int i = 0; i < count; ++i) {
        cv::Mat frame;
        // The negative shift puts strip column step * i at the frame's left edge, so the view
        // moves right while the content moves left.
        const cv::Matx23d shift(1, 0, -step * i, 0, 1, 0);
        cv::warpAffine(strip, frame, shift, size);
        cv::Mat noise(size, CV_8UC3);
        // The generator moves on, so each frame gets different noise, and at step 0 noise is all
        // that differs between frames. Negative values become 0 in 8 bits, so it only brightens.
        rng.fill(noise, cv::RNG::NORMAL, 0, 2);
        frames.push_back(frame + noise);
    }
    return frames;
}

TEST(MotionTrack, MeasuresTheStepsAndTheAreaSwept) {
    const cv::Size size(480, 360);
    const struct {
        double step;
        int frames;
    } pans[] = {{0, 20}, {3, 30}, {9, 20}, {30, 12}};
    // At this size one small pixel stands for 3 frame pixels, so the pans move by 0, 1, 3 and 10
    // small pixels per frame.
    for (const auto& pan : pans) {
        SCOPED_TRACE(pan.step);
        streamdrive::MotionTrack track;
        for (const cv::Mat& frame : panFrames(size, pan.step, pan.frames)) track.add(frame);
        ASSERT_EQ(track.frames(), pan.frames);
        EXPECT_NEAR(track.medianStep(), pan.step, 0.5);
        // The first frame counts 1 and each step adds its share of a width: 30 * 11 / 480 gives
        // 1.6875 for the fastest pan.
        const double swept = 1 + pan.step * (pan.frames - 1) / size.width;
        EXPECT_NEAR(track.sweptFrames(), swept, 0.05 * swept);
        // Checks the sum of all the shifts, where small errors of one sign would add up. Only the
        // distance is compared, not the direction.
        EXPECT_NEAR(std::abs(track.positions().back().x), pan.step * (pan.frames - 1), 0.02 * size.width);
    }
}

// The expected numbers are in units of the mean outline area. For the large and small pair that is
// (60000 + 15000) / 2 = 37500, and the union of 75000 makes 2. The chain spans 270 of width 90,
// which makes 3.
TEST(OutlinesFrames, CountsTheAreaTheUnionCoversInFrames) {
    const auto rect = [](double x, double y, double w, double h) {
        return Outline{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    };
    const struct {
        const char* what;
        std::vector<Outline> outlines;
        double frames;
    } cases[] = {
        {"none", {}, 0},
        {"one", {rect(0, 0, 300, 200)}, 1},
        {"the same twice", {rect(0, 0, 300, 200), rect(0, 0, 300, 200)}, 1},
        {"half overlapping", {rect(0, 0, 300, 200), rect(150, 0, 300, 200)}, 1.5},
        {"apart", {rect(0, 0, 300, 200), rect(1000, 500, 300, 200)}, 2},
        {"a chain of four at a third", {rect(0, 0, 90, 60), rect(60, 0, 90, 60), rect(120, 0, 90, 60), rect(180, 0, 90, 60)},
         3},
        {"a large and a small one side by side", {rect(0, 0, 300, 200), rect(300, 0, 150, 100)}, 2},
    };
    // The tolerance leaves room for corners rounded to mask pixels.
    for (const auto& c : cases) EXPECT_NEAR(streamdrive::outlinesFrames(c.outlines), c.frames, 0.01) << c.what;
}

TEST(Shortfall, SaysWhyAPanoramaHoldsTooLittle) {
    using streamdrive::StreamOutcome;
    // medianStep is left at its default, as shortfall does not read it.
    const auto outcome = [](int read, int kept, int joined, double farthest, double pano, double swept,
                            std::vector<int> errors = {}) {
        StreamOutcome o;
        o.framesRead = read;
        o.keyframesKept = kept;
        o.keyframesJoined = joined;
        o.farthest = farthest;
        o.coverage = {pano, swept};
        o.errors = std::move(errors);
        return o;
    };
    // The cases take each way through shortfall. The fast pan passes with 2.4 / 3.0 = 0.8, above
    // two thirds, and the single photo passes with one keyframe because only one frame was read.
    // The still camera fails although its coverage is 1. The last case joins all 9 keyframes but
    // holds 1.5 / 3.3, about 45%, so only the areas explain it.
    const struct {
        const char* what;
        StreamOutcome outcome;
        std::vector<std::string> said;  // empty: no shortfall
    } cases[] = {
        {"a pan stitched whole", outcome(90, 9, 9, 2500, 3.1, 3.3), {}},
        {"a single photo", outcome(1, 1, 1, 0, 1, 1), {}},
        {"a short fast pan without the frames after its last keyframe", outcome(60, 6, 6, 2100, 2.4, 3.0), {}},
        {"a still camera",
         outcome(90, 1, 1, 6.5, 1, 1),
         {"holds 1 of the 90 frames read", "never moved 10 pixels from where it started (6.5 at most)"}},
        {"keyframes left out",
         outcome(90, 9, 3, 2500, 1.2, 3.3, {STITCH_INVALID_PAIR}),
         {"about 36% of the sweep", "joined 3 of the 9 keyframes", get_error_message(STITCH_INVALID_PAIR)}},
        {"a panorama smaller than the sweep", outcome(90, 9, 9, 2500, 1.5, 3.3), {"outlines span 1.5 frames, the view swept 3.3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = streamdrive::shortfall(c.outcome);
        if (c.said.empty()) {
            EXPECT_EQ(text, "");
        }
        // Looks for fragments, so the wording around them may change without breaking the test.
        for (const std::string& part : c.said) EXPECT_NE(text.find(part), std::string::npos) << text;
    }
}

}  // namespace
