// One evaluation row: frames handed out, placements scored, time and memory taken.
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "eval/run_case.h"

namespace sim::eval {
namespace {

// Places every third frame where it truly is, in a panorama at half the scene's scale.
class TruthEngine : public Engine {
public:
    // The truth is held by reference: the sweep it belongs to must outlive the engine, so never
    // pass a temporary.
    explicit TruthEngine(const SweepTruth& truth) : truth_(truth) {}
    std::string name() const override { return "truth"; }
    EngineOutput run(FrameFeed& feed) override {
        EngineOutput out;
        // Applied after the frame's own homography, which leads to scene pixels: a corner that
        // lands on (300, 100) in the scene is placed at (150, 50).
        const cv::Matx33d sceneToPano(0.5, 0, 0, 0, 0.5, 0, 0, 0, 1);
        for (int i = 0; i < feed.size(); i += 3) {
            // The picture itself is not used. Asking for it is what makes the frame count as
            // handed out, which the test compares with framesIn.
            feed.frame(i);
            out.placements.push_back(
                placementFromHomography(i, sceneToPano * truth_.frames[size_t(i)].homography, truth_.camera.size()));
        }
        out.note = "as placed by the truth";
        return out;
    }

private:
    const SweepTruth& truth_;
};

class ThrowingEngine : public Engine {
public:
    std::string name() const override { return "throwing"; }
    EngineOutput run(FrameFeed& feed) override {
        // One frame is taken before the failure, so the row must still report one frame in.
        feed.frame(0);
        // The message has two lines so that the test can tell whether only the first reaches the
        // note.
        throw std::runtime_error("no luck\nsecond line");
    }
};

// Places every tenth frame by the shift phase correlation finds against the one before, so that its
// placements follow the pixels it is given.
class PhaseCorrelationEngine : public Engine {
public:
    std::string name() const override { return "phase-correlation"; }
    EngineOutput run(FrameFeed& feed) override {
        EngineOutput out;
        cv::Mat previous;
        cv::Point2d at(0, 0);
        for (int i = 0; i < feed.size(); i += 10) {
            cv::Mat grey, small;
            cv::cvtColor(decodeFrame(feed.frame(i), feed.settings().orientation), grey, cv::COLOR_BGR2GRAY);
            // Correlating at a quarter of the size is cheaper; the factor 4 below turns the shift
            // back into full-size pixels.
            cv::resize(grey, small, cv::Size(), 0.25, 0.25, cv::INTER_AREA);
            // phaseCorrelate accepts only single-channel floating-point images.
            small.convertTo(small, CV_32F);
            // The shift says how the picture's content moved, and the view moved the other way, so
            // it is subtracted: content 5 small pixels to the left is a shift of -5 and moves the
            // placement 20 pixels to the right. The first frame has nothing to compare with and
            // stays at the origin. Errors add up along the sweep, as each position builds on the
            // last.
            if (!previous.empty()) at -= 4 * cv::phaseCorrelate(previous, small);
            previous = small;
            // A pure translation: the panorama uses the first frame's pixels as its coordinates,
            // and turning or scaling between frames is not modelled.
            out.placements.push_back(
                placementFromHomography(i, cv::Matx33d(1, 0, at.x, 0, 1, at.y, 0, 0, 1), grey.size()));
        }
        return out;
    }
};

class RunCaseTest : public ::testing::Test {
protected:
    // The process id in the file name keeps test processes running at the same time from
    // overwriting or removing each other's picture.
    RunCaseTest()
        : picture_(std::filesystem::temp_directory_path() / ("pano-eval-scene-" + std::to_string(getpid()) + ".png")) {
        cv::imwrite(picture_.string(), renderShelfScene({5, 800, 400, 2}).image);
        sweepCase_.name = "small";
        sweepCase_.scene = picture_.string();
        sweepCase_.settings.bufferSize = {160, 120};
        sweepCase_.settings.path.speed = 2;
        sweepCase_.settings.path.fps = 10;
    }
    ~RunCaseTest() override { std::filesystem::remove(picture_); }

    std::filesystem::path picture_;
    SweepCase sweepCase_;
};

TEST_F(RunCaseTest, ScoresWhatTheEngineReports) {
    // runCase gets only the case, not this sweep. Both come from the same settings and scene, so
    // the engine's truth matches the frames it is handed.
    const Sweep sweep = makeSweep(sweepCase_.settings, loadCaseScene(sweepCase_));
    TruthEngine engine(sweep.truth);
    const CaseResult result = runCase(sweepCase_, engine, "");
    // Rounds up, because frame 0 is placed as well: 10 frames give (10 + 2) / 3 = 4, namely frames
    // 0, 3, 6 and 9.
    const int expected = (int(sweep.truth.frames.size()) + 2) / 3;
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.sweep, "small");
    EXPECT_EQ(result.engine, "truth");
    EXPECT_EQ(result.framesIn, expected);
    EXPECT_EQ(result.framesPlaced, expected);
    EXPECT_TRUE(result.fitted);
    // The panorama's half scale is no error: the fit to the scene takes it out, and only rounding
    // remains.
    EXPECT_LT(result.maxError, 1e-3);
    EXPECT_GT(result.coverage, 0.9);
    EXPECT_EQ(result.imageDifference, -1);  // no panorama image
    EXPECT_GE(result.seconds, 0);
    EXPECT_EQ(result.note, "as placed by the truth");

    const CaseResult back = caseResultFromJson(toJson(result));
    EXPECT_EQ(back.framesPlaced, result.framesPlaced);
    EXPECT_EQ(back.maxError, result.maxError);
    EXPECT_EQ(back.sweepDescription, result.sweepDescription);
}

TEST_F(RunCaseTest, AnEngineThatThrowsGivesAnEmptyRowWithTheReason) {
    ThrowingEngine engine;
    // The exception must not leave runCase, so that one failing engine still yields a row.
    const CaseResult result = runCase(sweepCase_, engine, "");
    EXPECT_EQ(result.framesIn, 1);
    EXPECT_EQ(result.framesPlaced, 0);
    EXPECT_FALSE(result.fitted);
    EXPECT_EQ(result.note, "error: no luck");
}

// The same sweep over a photo, seeded alike, gives every engine the same frames: the placements and
// errors repeat exactly, and another seed changes them.
TEST_F(RunCaseTest, APhotoSweepRepeatsExactlyWithItsSeed) {
    const SweepCase straight = photoSweepCase(picture_.string(), "straight", "photo-straight", 3);
    PhaseCorrelationEngine engine;
    // One engine object serves all the runs: its previous picture and position are local to run(),
    // so nothing carries over from one run to the next.
    const CaseResult first = runCase(straight, engine, "");
    const CaseResult second = runCase(straight, engine, "");
    // Without this, two runs that both failed to fit could agree with each other and pass the
    // comparisons below.
    ASSERT_TRUE(first.fitted);
    EXPECT_GT(first.framesPlaced, 5);
    EXPECT_LT(first.meanErrorFraction, 0.02) << first.meanError;  // the engine follows the pixels
    ASSERT_EQ(first.placements.size(), second.placements.size());
    for (size_t k = 0; k < first.placements.size(); ++k) {
        EXPECT_EQ(first.placements[k].frame, second.placements[k].frame);
        EXPECT_EQ(first.placements[k].placed, second.placements[k].placed) << k;
        EXPECT_EQ(first.placements[k].truth, second.placements[k].truth) << k;
    }
    // Compared exactly, with no tolerance: any randomness that does not come from the seed would
    // show up here.
    EXPECT_EQ(first.meanError, second.meanError);
    EXPECT_EQ(first.maxError, second.maxError);
    EXPECT_EQ(first.coverage, second.coverage);

    // Only the seed differs from the runs above, 4 instead of 3, so a changed error can be put
    // down to it.
    const CaseResult reseeded = runCase(photoSweepCase(picture_.string(), "straight", "photo-straight", 4), engine, "");
    EXPECT_NE(first.meanError, reseeded.meanError);
}

}  // namespace
}  // namespace sim::eval
