// ECC alignment of stored shots, simulated point pairs, loop closure against the previous shot and
// the previous row, and the first row's drift spread over the row or read as the shelf's yaw.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_feed.h"
#include "staged_shots.h"
#include "stitcher/stitcher.h"
#include "temp_dir.h"
#include "test_support.h"
#include "utils/utils.h"

using Retail::Frame;
using Retail::MatchedPointPair;
using Retail::Stitcher;
using Retail::StitchError;
using Retail::Utils;

namespace {

constexpr double kDegree = 3.141592653589793 / 180;

sim::Pose turned(sim::Pose p, double yawDegrees) {
    p.yaw = yawDegrees * kDegree;
    return p;
}

// Largest distance between the image corners mapped by two homographies.
double cornerError(const cv::Mat& H, const cv::Mat& truth) {
    double worst = 0;
    for (const cv::Point2d c : {cv::Point2d(0, 0), cv::Point2d(240, 0), cv::Point2d(240, 320), cv::Point2d(0, 320)}) {
        cv::Point2d a, b;
        Utils::projectPoint(c, a, H.ptr<double>());
        Utils::projectPoint(c, b, truth.ptr<double>());
        worst = std::max(worst, cv::norm(a - b));
    }
    return worst;
}

class LoopClosureTest : public ::testing::Test {
protected:
    void SetUp() override { startTask(simPhoneConfig(10)); }

    void startTask(const Retail::StitchConfig& config, bool freeMode = false) {
        ASSERT_EQ(stitcher.init(config), StitchError::Ok);
        ASSERT_EQ(stitcher.start(dir.path(), freeMode), StitchError::Ok);
    }

    // The true relative homography of two poses (frame at `from` -> frame at `to`).
    cv::Mat trueRelative(const sim::Pose& from, const sim::Pose& to) {
        Retail::Pose a, b;
        toEnginePose(from, a);
        toEnginePose(to, b);
        return Utils::findRelativeHomography(a, b, *stitcher.mCamera, stitcher.mPlanePose);
    }

    TempDir dir;
    Stitcher stitcher;
};

// Every pair (q, p) of H: q in the frame, p in the reference, p = H q within rounding.
void expectPairsFollow(const MatchedPointPair& pairs, const cv::Mat& H, double tolerance) {
    for (const auto& [q, p] : pairs) {
        cv::Point2d mapped;
        Utils::projectPoint(q, mapped, H.ptr<double>());
        EXPECT_LE(cv::norm(mapped - p), tolerance) << q << " -> " << p;
    }
}

}  // namespace

// Seeded by a prediction 4 px and 0.6 degrees off, ECC finds the true relative view: at full size
// (the half-size alignment scaled back) within half a pixel at every corner.
TEST_F(LoopClosureTest, TrackByEccRecoversTheRelativeView) {
    const sim::Pose reference = at(0), current = turned(at(60, 12), 0.4);
    const ShotViews views({reference, current});
    Frame& ref = stageShot(stitcher, 0, views.bgr(0), reference);
    sim::Pose predicted = turned(at(63, 9), 1.0);
    Frame& cur = stageShot(stitcher, 1, views.bgr(1), predicted);

    cv::Mat H;
    double ecc = 0;
    stitcher.trackByECC(&cur, &ref, H, ecc);
    EXPECT_GE(ecc, 0.8);
    const cv::Mat truth = trueRelative(current, reference);
    EXPECT_GT(cornerError(trueRelative(predicted, reference), truth), 3);
    EXPECT_LE(cornerError(H, truth), 0.5);
    ASSERT_EQ(cur.references.count(&ref), 1u);
    const MatchedPointPair& pairs = cur.references[&ref];
    EXPECT_GE(pairs.size(), 4u);
    expectPairsFollow(pairs, H, 1.0);
}

// A failed or weak alignment leaves the full-size pose prediction, exactly, with its pairs: views
// that share nothing, a textureless view, and a correlation below a raised minEcc.
TEST_F(LoopClosureTest, TrackByEccFallsBackToThePrediction) {
    const sim::Pose reference = at(0), predicted = at(60);
    const ShotViews views({reference, predicted, at(700)});
    const cv::Mat blank(320, 240, CV_8UC3, cv::Scalar::all(128));
    struct Case {
        const char* name;
        cv::Mat shown;  // what the current shot shows
        double minEcc;
    };
    const Case cases[] = {
        {"disjoint", views.bgr(2), 0.8},
        {"textureless", blank, 0.8},
        {"good alignment below a raised minEcc", views.bgr(1), 1.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stitcher.mConfig.minEcc = c.minEcc;
        Frame& ref = stageShot(stitcher, 0, views.bgr(0), reference);
        Frame& cur = stageShot(stitcher, 1, c.shown, predicted);
        cv::Mat H;
        double ecc = -1;
        stitcher.trackByECC(&cur, &ref, H, ecc);
        EXPECT_LT(ecc, c.minEcc);
        const cv::Mat prediction = trueRelative(predicted, reference);
        EXPECT_EQ(cv::norm(H, prediction, cv::NORM_INF), 0);
        MatchedPointPair expected;
        stitcher.simulateMatches(expected, prediction);
        EXPECT_EQ(cur.references[&ref], expected);
    }
}

// The pairs of a homography: the overlap's vertices seen from both shots, or the image corners and
// their images when the overlap is small or the homography degenerate.
TEST_F(LoopClosureTest, SimulatedMatches) {
    const auto shift = [](double dx) { return cv::Mat(cv::Matx33d(1, 0, dx, 0, 1, 0, 0, 0, 1)); };
    const double c = std::cos(10 * kDegree), s = std::sin(10 * kDegree);
    const cv::Mat rotation(cv::Matx33d(c, -s, 120 - 120 * c + 160 * s, s, c, 160 - 120 * s - 160 * c, 0, 0, 1));
    const std::vector<cv::Point> corners = stitcher.mCamera->getCorners(nullptr);
    struct Case {
        const char* name;
        cv::Mat H;
        size_t minPairs, maxPairs;
        bool cornerPairs;  // the four image corners and their images
    };
    const Case cases[] = {
        {"identity", shift(0), 4, 4, false},
        {"shift by 60 px", shift(60), 4, 4, false},
        {"shift by 230 px: a tenth of the image in common", shift(230), 4, 4, true},
        {"rotation by 10 degrees", rotation, 5, 8, false},
        {"singular", cv::Mat(cv::Matx33d(1, 2, 0, 2, 4, 0, 0, 0, 1)), 4, 4, true},
        {"not finite", cv::Mat(cv::Matx33d(NAN, 0, 0, 0, 1, 0, 0, 0, 1)), 4, 4, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        MatchedPointPair pairs = {{{1, 2}, {3, 4}}};
        stitcher.simulateMatches(pairs, t.H);
        EXPECT_GE(pairs.size(), t.minPairs);
        EXPECT_LE(pairs.size(), t.maxPairs);
        for (const auto& [q, p] : pairs) EXPECT_TRUE(std::isfinite(q.x + q.y + p.x + p.y));
        if (t.cornerPairs) {
            const std::vector<cv::Point> mapped = stitcher.mCamera->getCorners(t.H.ptr<double>());
            for (size_t k = 0; k < 4; ++k) {
                EXPECT_EQ(pairs[k].first, cv::Point2d(corners[k]));
                EXPECT_EQ(pairs[k].second, cv::Point2d(mapped[k]));
            }
        } else {
            expectPairsFollow(pairs, t.H, 1.0);
        }
    }
}

// The second shot of the first row has no row neighbour: a weak alignment with the previous shot
// (minEcc raised beyond reach) leaves its pose as tracking gave it.
TEST_F(LoopClosureTest, SecondShotWithoutAGoodAlignmentKeepsItsPose) {
    stitcher.mConfig.minEcc = 1.1;
    const ShotViews views({at(0), at(80)});
    stageShot(stitcher, 0, views.bgr(0), at(0));
    Frame& second = stageShot(stitcher, 1, views.bgr(1), at(83), 0, 1);
    stitcher.mImageNumber = 2;
    const std::vector<double> before = second.pose.mData;
    EXPECT_FALSE(stitcher.loopClosure());
    EXPECT_EQ(second.pose.mData, before);
    EXPECT_EQ(second.lastImage, stitcher.mImages[0].get());
    EXPECT_EQ(second.lastRow, nullptr);
    const std::string log = taskLog(dir);
    EXPECT_NE(log.find("==> Failed to match with last image (#0), ECC = "), std::string::npos);
    EXPECT_NE(log.find("==> Skip pose update due to invalid ECC"), std::string::npos);
}

// The first shot of the second row lies under the last shot of the first row: previous shot and row
// neighbour are the same shot, aligned once, and the pose is optimised against it alone.
TEST_F(LoopClosureTest, RowNeighbourThatIsThePreviousShotIsAlignedOnce) {
    const sim::Pose poses[] = {at(0), at(80), at(80, 80)};
    const ShotViews views({poses[0], poses[1], poses[2]});
    stageShot(stitcher, 0, views.bgr(0), poses[0], 0, 0);
    stageShot(stitcher, 1, views.bgr(1), poses[1], 0, 1);
    Frame& current = stageShot(stitcher, 2, views.bgr(2), at(84, 77), 1, 1);
    stitcher.mImageNumber = 3;
    EXPECT_TRUE(stitcher.loopClosure());
    Frame* above = stitcher.mImages[1].get();
    EXPECT_EQ(current.lastImage, above);
    EXPECT_EQ(current.lastRow, above);
    EXPECT_EQ(current.references.size(), 1u);
    EXPECT_EQ(current.eccLastRow, current.eccLastImage);
    EXPECT_EQ(cv::norm(current.homographyToLastRow, current.homographyToLastImage, cv::NORM_INF), 0);
    EXPECT_NE(current.homographyToLastRow.data, current.homographyToLastImage.data);
    const std::string log = taskLog(dir);
    EXPECT_NE(log.find("==> Match with last image (#1), ECC = "), std::string::npos);
    EXPECT_EQ(log.find("last row image"), std::string::npos);
    EXPECT_NE(log.find("==> Optimizing pose with last image ..."), std::string::npos);
    // The pose moved back to where the shot truly is.
    EXPECT_NEAR(current.pose.t[0], poses[2].x, 1 * kPoseUnitsPerPixel);
    EXPECT_NEAR(current.pose.t[1], poses[2].y, 1 * kPoseUnitsPerPixel);
}

// With a gyroscope the shot's yaw is not fitted: it is the previous shot's plus the turn the gyroscope
// measured, here 0.4 degrees, whatever yaw tracking had left on the shot (1 degree). Without one the
// fit decides it.
TEST_F(LoopClosureTest, ShotYawIsThePreviousShotsPlusTheGyroscopesTurn) {
    for (const bool gyroscope : {true, false}) {
        SCOPED_TRACE(gyroscope);
        stitcher.mConfig.hasGyroscope = gyroscope;
        const sim::Pose truth = turned(at(80), 0.4);
        const ShotViews views({at(0), truth});
        stageShot(stitcher, 0, views.bgr(0), at(0));
        Frame& second = stageShot(stitcher, 1, views.bgr(1), turned(at(80), 1.0), 0, 1);
        second.sensorPose.r[0] = truth.yaw;
        stitcher.mImageNumber = 2;
        EXPECT_TRUE(stitcher.loopClosure());
        if (gyroscope)
            EXPECT_DOUBLE_EQ(second.pose.r[0], truth.yaw);
        else
            EXPECT_NE(second.pose.r[0], truth.yaw);
        EXPECT_NEAR(second.pose.t[0], truth.x, 1 * kPoseUnitsPerPixel);
    }
}

// A shot with a distinct row neighbour: both alignments hold, both contribute their pairs, and a
// pose that drifted by 4 px comes back within a pixel. With minLoopIoU out of reach the correction
// is refused and the drifted pose stays.
TEST_F(LoopClosureTest, BothNeighboursCorrectTheDriftUnlessTheOutlineMovesTooFar) {
    const sim::Pose poses[] = {at(0), at(80), at(80, 80), at(0, 80)};
    const ShotViews views({poses[0], poses[1], poses[2], poses[3]});
    for (const double minLoopIoU : {0.8, 0.999}) {
        SCOPED_TRACE(minLoopIoU);
        stitcher.mConfig.minLoopIoU = minLoopIoU;
        stageShot(stitcher, 0, views.bgr(0), poses[0], 0, 0);
        stageShot(stitcher, 1, views.bgr(1), poses[1], 0, 1);
        stageShot(stitcher, 2, views.bgr(2), poses[2], 1, 1);
        Frame& current = stageShot(stitcher, 3, views.bgr(3), at(4, 83), 1, 0);
        stitcher.mImageNumber = 4;
        const std::vector<double> before = current.pose.mData;
        EXPECT_EQ(stitcher.loopClosure(), minLoopIoU < 0.9);
        EXPECT_EQ(current.lastImage, stitcher.mImages[2].get());
        EXPECT_EQ(current.lastRow, stitcher.mImages[0].get());
        EXPECT_EQ(current.references.size(), 2u);
        const std::string log = taskLog(dir);
        EXPECT_NE(log.find("==> Match with last row image (#0), ECC = "), std::string::npos);
        EXPECT_NE(log.find("==> Optimizing pose with both images ..."), std::string::npos);
        if (minLoopIoU < 0.9) {
            EXPECT_NE(log.find("==> Updated pose with IoU = "), std::string::npos);
            EXPECT_NEAR(current.pose.t[0], poses[3].x, 1 * kPoseUnitsPerPixel);
            EXPECT_NEAR(current.pose.t[1], poses[3].y, 1 * kPoseUnitsPerPixel);
        } else {
            EXPECT_NE(log.find("==> Invalid IoU (0.9"), std::string::npos);
            EXPECT_EQ(current.pose.mData, before);
        }
    }
}

namespace {

// Five shots along row 0, 80 px apart, each holding the true pairs of its predecessor (as loop
// closure leaves them), with distance and yaw drifting by `dz` and `dyaw` per shot.
void stageDriftingRow(Stitcher& s, double dz, double dyaw, int lastRow = 0) {
    const cv::Mat blank(320, 240, CV_8UC3, cv::Scalar::all(0));
    for (int k = 0; k < 5; ++k) {
        sim::Pose p = at(80 * k);
        p.z = dz * k;
        p.yaw = dyaw * k;
        stageShot(s, k, blank, p, k == 4 ? lastRow : 0, k);
    }
    for (int k = 1; k < 5; ++k) {
        Frame& shot = *s.mImages[size_t(k)];
        Frame& previous = *s.mImages[size_t(k - 1)];
        // The pairs of where the shot truly is: 80 px right of its predecessor, square on.
        Retail::Pose truth, truthPrevious;
        toEnginePose(at(80 * k), truth);
        toEnginePose(at(80 * (k - 1)), truthPrevious);
        shot.references[&previous] =
            pairsBetween(Utils::findAbsoluteHomography(truth, *s.mCamera, s.mPlanePose),
                         Utils::findAbsoluteHomography(truthPrevious, *s.mCamera, s.mPlanePose), 40);
    }
    s.mImageNumber = 5;
}

}  // namespace

// A distance drift of 0.05 over the row: shot k is moved closer by k * 0.0125 and its offsets are
// re-fitted to its predecessor; pitch, roll and yaw stay. A drift of 0.1 is beyond the step limit.
TEST_F(LoopClosureTest, GlobalCalibrationSpreadsTheDistanceDrift) {
    stageDriftingRow(stitcher, -0.0125, 0);
    stitcher.globalCalibration();
    for (int k = 0; k < 5; ++k) {
        const Frame& shot = *stitcher.mImages[size_t(k)];
        SCOPED_TRACE(k);
        EXPECT_NEAR(shot.pose.t[2], 0, 1e-12);
        EXPECT_EQ(shot.pose.r[0], 0);
        EXPECT_EQ(shot.pose.r[1], 0);
        EXPECT_EQ(shot.pose.r[2], 0);
        EXPECT_NEAR(shot.pose.t[0], 80 * k * kPoseUnitsPerPixel, 0.05 * kPoseUnitsPerPixel);
        EXPECT_NEAR(shot.pose.t[1], 0, 0.05 * kPoseUnitsPerPixel);
    }
    std::string log = taskLog(dir);
    EXPECT_NE(log.find("Global calibration ..."), std::string::npos);
    EXPECT_NE(log.find("==> Delta z = 0.050, step z = 0.013"), std::string::npos);
    EXPECT_EQ(log.find("Skip"), std::string::npos);

    stageDriftingRow(stitcher, -0.025, 0);
    stitcher.globalCalibration();
    for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(stitcher.mImages[size_t(k)]->pose.t[2], -0.025 * k);
    log = taskLog(dir);
    EXPECT_NE(log.find("==> Delta z = 0.100, step z = 0.025"), std::string::npos);
    EXPECT_NE(log.find("==> Skip distance calibration"), std::string::npos);
    EXPECT_NE(log.find("==> Skip all calibration"), std::string::npos);
}

// A refit that would move a shot far from where it stood (pairs of another place) is not taken: that
// shot keeps its pose, the others are corrected.
TEST_F(LoopClosureTest, GlobalCalibrationKeepsAPoseThatWouldMoveFar) {
    stageDriftingRow(stitcher, -0.0125, 0);
    Frame& moved = *stitcher.mImages[2];
    const std::vector<double> before = moved.pose.mData;
    for (auto& pair : moved.references.begin()->second) pair.second.x += 400;
    stitcher.globalCalibration();
    EXPECT_EQ(moved.pose.mData, before);
    for (const int k : {1, 3, 4}) EXPECT_NEAR(stitcher.mImages[size_t(k)]->pose.t[2], 0, 1e-12) << k;
    EXPECT_NE(taskLog(dir).find("==> Keep pose of image #2 (IoU = 0.000)"), std::string::npos);
}

// Six shots 80 px apart along a shelf turned by 1.5 degrees from the first shot's view, each held
// square to the first shot (as the gyroscope says) at one distance from the shelf, and aligned with
// its predecessor. Measured against a plane square to the first shot, the row's distance drifts by
// 2.6 % per shooting distance: calibration reads that as the shelf's yaw and refits the row, which is
// then where it truly is. The row is too short (three shots) or a shot's alignment failed: the
// distance drift is spread as without a gyroscope, and the plane keeps its yaw.
TEST_F(LoopClosureTest, GlobalCalibrationReadsTheRowsDistanceDriftAsTheShelfsYaw) {
    const double shelfYaw = 1.5 * kDegree;
    struct Case {
        int shots;
        int unaligned;  // the shot whose alignment failed, 0 for none
        bool planeTurned;
    };
    for (const Case c : {Case{6, 0, true}, Case{3, 0, false}, Case{6, 3, false}}) {
        SCOPED_TRACE(testing::Message() << c.shots << " shots, shot " << c.unaligned << " unaligned");
        stitcher.mPlanePose.reset();
        Retail::Pose shelf;
        shelf.r[0] = shelfYaw;
        const cv::Mat blank(320, 240, CV_8UC3, cv::Scalar::all(0));
        std::vector<cv::Mat> truth;
        for (int k = 0; k < c.shots; ++k) {
            Retail::Pose p;
            toEnginePose(at(80 * k), p);
            truth.push_back(Utils::findAbsoluteHomography(p, *stitcher.mCamera, shelf));
            stageShot(stitcher, k, blank, at(80 * k), 0, k).eccLastImage = k == c.unaligned ? 0 : 1;
        }
        for (int k = 1; k < c.shots; ++k)
            stitcher.mImages[size_t(k)]->references[stitcher.mImages[size_t(k - 1)].get()] =
                pairsBetween(truth[size_t(k)], truth[size_t(k - 1)], 40);
        stitcher.mImageNumber = c.shots;
        stitcher.globalCalibration();
        if (!c.planeTurned) {
            EXPECT_EQ(stitcher.mPlanePose.r[0], 0);
            continue;
        }
        EXPECT_NEAR(stitcher.mPlanePose.r[0], shelfYaw, 0.02 * kDegree);
        for (int k = 0; k < c.shots; ++k) {
            SCOPED_TRACE(k);
            EXPECT_LE(cornerError(stitcher.mImages[size_t(k)]->homography, truth[size_t(k)]), 0.5);
        }
        EXPECT_NE(taskLog(dir).find("==> Plane yaw = 0.026"), std::string::npos);
    }
}

// Yaw is not calibrated by default, yet a step beyond 1 degree is reported; once the latest shot is
// in the second row nothing happens.
TEST_F(LoopClosureTest, GlobalCalibrationOfYawAndAfterTheFirstRow) {
    stageDriftingRow(stitcher, 0, -1.2 * kDegree);
    stitcher.globalCalibration();
    for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(stitcher.mImages[size_t(k)]->pose.r[0], -1.2 * kDegree * k);
    std::string log = taskLog(dir);
    EXPECT_NE(log.find("==> Delta yaw = 0.084, step yaw = 0.021"), std::string::npos);
    EXPECT_NE(log.find("==> Skip yaw calibration"), std::string::npos);
    EXPECT_EQ(log.find("Skip all"), std::string::npos);  // the distance is still corrected

    const size_t logged = log.size();
    stageDriftingRow(stitcher, -0.0125, 0, 1);
    stitcher.globalCalibration();
    EXPECT_DOUBLE_EQ(stitcher.mImages[4]->pose.t[2], -0.05);
    EXPECT_EQ(taskLog(dir).size(), logged);
}
