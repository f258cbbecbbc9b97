// Snaps after the first: registration of the snapped picture, delete-last, reset, the operation
// sequences and their counts, and the homography between working and full-size pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/log_info.h"
#include "core/random.h"
#include "failing_allocator.h"
#include "shelf_views.h"
#include "snap/result_sign.h"
#include "test_files.h"
#include "tracker/tracker.h"

namespace SNP {
namespace {

using testing::liveView;

using testing::mapPoint;

double identityDistance(const cv::Mat& h) {
    return cv::norm(h, cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF);
}

class TrackerSnapTest : public ::testing::Test {
protected:
    void SetUp() override {
        random::seed(5);
        ASSERT_EQ(tracker.start(liveView(0, 0), 0, "snap-0"), RESULT_OK);
    }

    // A preview half-way there, zoomed a little so that the chain keeps it, then the snap of the view
    // moved by (dx, 0) working pixels from the first snap's.
    int snapAt(double dx, int index) {
        if (tracker.track(liveView(dx - 20, 0, 1.012), index * 100, "").empty()) return -1;
        return tracker.snap(liveView(dx, 0), index, "snap-" + std::to_string(index), true);
    }

    void expectCounts(size_t snapped) {
        EXPECT_EQ(tracker.getSnapFrames().size(), snapped);
        ASSERT_NE(tracker.getPano(), nullptr);
        EXPECT_EQ(size_t(tracker.getPano()->getFramesSize()), snapped);
    }

    // The chain is the snapped picture `index` alone, as the reference.
    void expectReference(int index) {
        ASSERT_EQ(tracker.getCurrentFrames().size(), 1u);
        EXPECT_EQ(tracker.getCurrentFrames()[0]->getFrameIndex(), index);
        EXPECT_EQ(identityDistance(tracker.getCurrentFrames()[0]->getHomo()), 0);
    }

    Tracker tracker;
};

TEST_F(TrackerSnapTest, TheSnappedPictureItselfIsRegistered) {
    // The preview and the snapped picture share their scale, so the chain does not keep the snapped
    // picture's frame: it is registered all the same, not the preview before it.
    ASSERT_FALSE(tracker.track(liveView(25, 0, 1.012), 100, "").empty());
    ASSERT_EQ(tracker.getCurrentFrames().size(), 2u);
    const cv::Mat snapped = liveView(50, 2, 1.012);
    ASSERT_FALSE(tracker.track(snapped, 101, "").empty());
    ASSERT_EQ(tracker.getCurrentFrames().size(), 2u);

    ASSERT_EQ(tracker.snap(snapped, 7, "snap-7", true), RESULT_OK);
    expectCounts(2);
    expectReference(7);
    const PanoFrame& frame = *tracker.getPanoLatestFrame();
    EXPECT_EQ(frame.getFrameIndex(), 7);
    EXPECT_EQ(frame.getFrameUUID(), "snap-7");
    // The relative homography maps the new working pixels to the previous snap's.
    const cv::Point2d centre = mapPoint(frame.getRelativeHomo(), testing::kWorkingCentre);
    EXPECT_NEAR(centre.x, testing::kWorkingCentre.x + 50, 0.7);
    EXPECT_NEAR(centre.y, testing::kWorkingCentre.y + 2, 0.7);
    ASSERT_GT(frame.getPointsLen(), 40);
    ASSERT_EQ(frame.getPointsLen() % 4, 0);
    const int* p = frame.getPoints();
    for (int i = 0; i < frame.getPointsLen(); i += 4) {
        const cv::Point2d mapped = mapPoint(frame.getRelativeHomo(), cv::Point2d(p[i], p[i + 1]));
        EXPECT_LT(cv::norm(mapped - cv::Point2d(p[i + 2], p[i + 3])), 4.0) << "correspondence " << i / 4;
    }
    // Its full-size picture is the snapped one, 25 working pixels right of the preview.
    EXPECT_EQ(cv::norm(frame.getImage(), snapped, cv::NORM_INF), 0);
}

TEST_F(TrackerSnapTest, ThreeSnapsAndADeleteLeaveTwo) {
    ASSERT_EQ(snapAt(40, 1), RESULT_OK);
    ASSERT_EQ(snapAt(80, 2), RESULT_OK);
    expectCounts(3);
    expectReference(2);
    EXPECT_NEAR(tracker.getPano()->getPanorama().cols, 360 + 160, 2);

    EXPECT_EQ(tracker.delLast(), RESULT_OK);
    expectCounts(2);
    expectReference(1);
    EXPECT_NEAR(tracker.getPano()->getPanorama().cols, 360 + 80, 2);
    EXPECT_EQ(tracker.getPanoLatestFrame()->getFrameIndex(), 1);

    // The next snap is registered against the picture that is the reference again.
    ASSERT_EQ(snapAt(80, 3), RESULT_OK);
    expectCounts(3);
    EXPECT_NEAR(mapPoint(tracker.getPanoLatestFrame()->getRelativeHomo(), testing::kWorkingCentre).x, testing::kWorkingCentre.x + 40, 0.7);
}

TEST_F(TrackerSnapTest, DeletingTheOnlySnapEmptiesTheStitch) {
    const testing::TempDir dir("snapdel");
    const std::string log = dir / "snap.log";
    LogInfo::getInstance().initConfig(log, "T");
    EXPECT_EQ(tracker.delLast(), RESULT_OK);
    expectCounts(0);
    EXPECT_TRUE(tracker.getCurrentFrames().empty());
    EXPECT_TRUE(tracker.getPano()->getPanorama().empty());
    EXPECT_EQ(tracker.delLast(), RESULT_NOTHING_TO_DELETE);
    LogInfo::getInstance().closeConfig();
    EXPECT_EQ(testing::readFile(log),
              "T SDK_LOG  DELLAST num_snap:1 num_pano_f:1\nT SDK_LOG  DELLAST num_snap:0 num_pano_f:0\n");

    // Tracking has nothing to follow; the next snap starts afresh.
    const cv::Mat picture = liveView(30, 0);
    EXPECT_EQ(tracker.track(picture, 1, "").data, picture.data);
    ASSERT_EQ(tracker.snap(picture, 9, "again", true), RESULT_OK);
    expectCounts(1);
    expectReference(9);
    EXPECT_EQ(tracker.getPano()->getBestFrameIndex(), 9);
}

// Facings every 75 working pixels, the snap 90 pixels on: SIFT matches it 15 pixels on, one facing
// off. The tracking knows better, and the snap is registered from it, with the correspondences that
// agree with it.
TEST(TrackerOffTrackTest, ASnapMatchedAFacingOffIsRegisteredFromTheTracking) {
    const testing::TempDir dir("snapofftrack");
    const std::string log = dir / "snap.log";
    random::seed(5);
    Tracker tracker;
    const cv::Mat& scene = testing::repeatedShelf();
    ASSERT_EQ(tracker.start(liveView(0, 0, 1, {560, 300}, scene), 0, "snap-0"), RESULT_OK);
    for (int dx = 10; dx <= 80; dx += 10)
        ASSERT_FALSE(tracker.track(liveView(dx, 0, 1 + dx * 0.0002, {560, 300}, scene), dx, "").empty()) << dx;
    LogInfo::getInstance().initConfig(log, "T");
    ASSERT_EQ(tracker.snap(liveView(90, 0, 1, {560, 300}, scene), 1, "snap-1", true), RESULT_OK);
    LogInfo::getInstance().closeConfig();
    EXPECT_EQ(testing::readFile(log).rfind("T SDK_LOG  SNAP offTrack:", 0), 0u) << testing::readFile(log);
    EXPECT_NE(testing::readFile(log).find(" refined:1\n"), std::string::npos) << testing::readFile(log);

    const PanoFrame& frame = *tracker.getPanoLatestFrame();
    const cv::Point2d centre = mapPoint(frame.getRelativeHomo(), testing::kWorkingCentre);
    EXPECT_NEAR(centre.x, testing::kWorkingCentre.x + 90, 0.5);
    EXPECT_NEAR(centre.y, testing::kWorkingCentre.y, 0.5);
    ASSERT_EQ(frame.getPointsLen() % 4, 0);
    EXPECT_EQ(cv::countNonZero(frame.getMask()) * 4, frame.getPointsLen());
    // Each within 4 pixels of where the homography maps it, before both were truncated to integers.
    const int* p = frame.getPoints();
    for (int i = 0; i < frame.getPointsLen(); i += 4) {
        const cv::Point2d mapped = mapPoint(frame.getRelativeHomo(), cv::Point2d(p[i], p[i + 1]));
        EXPECT_LT(cv::norm(mapped - cv::Point2d(p[i + 2], p[i + 3])), 4.0 + 2 * std::sqrt(2.0)) << "match " << i / 4;
    }
}

// A snap half a picture on is registered to a small fraction of a working pixel at every corner. An
// error in its perspective of a tenth of a pixel across the picture, as ECC on smoothed working
// pictures leaves, cannot be seen in one snap, but every snap of a sweep adds it: sixty of them bend
// the panorama by a tenth of a picture width.
TEST(TrackerPrecisionTest, ASnapIsRegisteredToAFewHundredthsOfAPixel) {
    for (const double dx : {40.0, 60.0}) {
        random::seed(5);
        Tracker tracker;
        ASSERT_EQ(tracker.start(liveView(0, 0), 0, "snap-0"), RESULT_OK);
        ASSERT_FALSE(tracker.track(liveView(dx - 20, 0, 1.012), 100, "").empty()) << dx;
        ASSERT_EQ(tracker.snap(liveView(dx, 0), 1, "snap-1", true), RESULT_OK) << dx;
        const cv::Mat& h = tracker.getPanoLatestFrame()->getRelativeHomo();
        for (const cv::Point2d& c : {cv::Point2d(0, 0), cv::Point2d(179, 0), cv::Point2d(179, 319), cv::Point2d(0, 319)})
            EXPECT_LT(cv::norm(mapPoint(h, c) - (c + cv::Point2d(dx, 0))), 0.05) << dx << " at corner " << c;
    }
}

// Registration and tracking disagree, and ECC cannot bring the tracking's prediction to agree: the
// snap is refused, and nothing changes but the log.
TEST_F(TrackerSnapTest, ASnapTheTrackingCannotConfirmIsRefused) {
    const testing::TempDir dir("snaprefused");
    const std::string log = dir / "snap.log";
    ASSERT_FALSE(tracker.track(liveView(20, 0, 1.012), 100, "").empty());
    ASSERT_EQ(tracker.getCurrentFrames().size(), 2u);
    // The tracking now says the preview is 40 working pixels further right than it is.
    SnpFrame& preview = *tracker.getCurrentFrames().back();
    preview.setHomo(cv::Mat(cv::Matx33f(1, 0, -40, 0, 1, 0, 0, 0, 1) * cv::Matx33f(preview.getHomo())));
    const cv::Mat predicted = preview.getHomo().clone();

    LogInfo::getInstance().initConfig(log, "T");
    EXPECT_EQ(tracker.snap(liveView(20, 0, 1.012), 1, "snap-1", false), RESULT_SNAP_OFF_TRACK);
    LogInfo::getInstance().closeConfig();
    const std::string text = testing::readFile(log);
    EXPECT_EQ(text.rfind("T SDK_LOG  SNAP offTrack:", 0), 0u) << text;
    EXPECT_NE(text.find(" refined:0\n"), std::string::npos) << text;
    expectCounts(1);
    ASSERT_EQ(tracker.getCurrentFrames().size(), 2u);
    EXPECT_EQ(cv::norm(tracker.getCurrentFrames().back()->getHomo(), predicted, cv::NORM_INF), 0);
}

TEST(TrackerNoSnapTest, DeletingWithoutAPanoramaWritesNoLog) {
    const testing::TempDir dir("snapnodel");
    const std::string log = dir / "snap.log";
    LogInfo::getInstance().initConfig(log, "T");
    Tracker tracker;
    EXPECT_EQ(tracker.delLast(), RESULT_NOTHING_TO_DELETE);
    EXPECT_EQ(tracker.reset(), RESULT_OK);
    LogInfo::getInstance().closeConfig();
    EXPECT_EQ(testing::readFile(log), "");
}

TEST_F(TrackerSnapTest, AFailedAddFallsBackToTheReference) {
    ASSERT_EQ(snapAt(40, 1), RESULT_OK);
    // Picture 0 moved far away: any render of the panorama is now too large.
    tracker.getPano()->getFrames()[0]->setHomo((cv::Mat_<float>(3, 3) << 1, 0, 90000, 0, 1, 0, 0, 0, 1));
    EXPECT_EQ(snapAt(80, 2), RESULT_PANORAMA_TOO_LARGE);
    expectCounts(2);
    expectReference(1);
    EXPECT_EQ(tracker.getPanoLatestFrame()->getFrameIndex(), 1);
}

TEST_F(TrackerSnapTest, AFailedRenderAfterADeleteStillDropsTheSnap) {
    ASSERT_EQ(snapAt(40, 1), RESULT_OK);
    ASSERT_EQ(snapAt(80, 2), RESULT_OK);
    tracker.getPano()->getFrames()[1]->setHomo((cv::Mat_<float>(3, 3) << 1, 0, 90000, 0, 1, 0, 0, 0, 1));
    EXPECT_EQ(tracker.delLast(), RESULT_PANORAMA_TOO_LARGE);
    expectCounts(2);
    expectReference(1);
    // The counts agree, so the next delete works.
    EXPECT_EQ(tracker.delLast(), RESULT_OK);
    expectCounts(1);
    expectReference(0);
}

// A canvas that cannot be allocated: the exception leaves as many snapped pictures as panorama
// pictures, in an add and in a delete. Pictures are 360 x 640 (691 200 bytes; SIFT's first octave of
// their working image takes 921 600), the canvas of pictures 80 picture pixels apart 520 x 640
// (998 400).
TEST_F(TrackerSnapTest, ARenderThatThrowsKeepsTheSnapsAndThePanoramaEqual) {
    constexpr size_t kNoCanvasOfThree = 960000;
    ASSERT_EQ(snapAt(40, 1), RESULT_OK);
    {
        const testing::LargeAllocationsFail failing(kNoCanvasOfThree);
        EXPECT_THROW(snapAt(80, 2), cv::Exception);
    }
    expectCounts(2);
    EXPECT_EQ(tracker.getPanoLatestFrame()->getFrameIndex(), 1);
    ASSERT_EQ(snapAt(80, 2), RESULT_OK);
    ASSERT_EQ(snapAt(120, 3), RESULT_OK);
    expectCounts(4);

    {
        const testing::LargeAllocationsFail failing(kNoCanvasOfThree);
        EXPECT_THROW(tracker.delLast(), cv::Exception);
    }
    expectCounts(3);
    expectReference(2);
    EXPECT_EQ(tracker.delLast(), RESULT_OK);
    expectCounts(2);
    expectReference(1);
}

TEST_F(TrackerSnapTest, ResetEmptiesEverything) {
    ASSERT_EQ(snapAt(40, 1), RESULT_OK);
    EXPECT_EQ(tracker.reset(), RESULT_OK);
    expectCounts(0);
    EXPECT_TRUE(tracker.getCurrentFrames().empty());
    EXPECT_TRUE(tracker.getPano()->getPanorama().empty());
    ASSERT_EQ(tracker.snap(liveView(10, 0), 5, "", true), RESULT_OK);
    expectCounts(1);
}

TEST(RecalcHomographyTest, IsTheSameMappingBetweenScaledPictures) {
    const cv::Point2f c(89.5f, 159.5f);
    cv::Mat rotation = cv::getRotationMatrix2D(c, 5, 1.0);
    rotation.push_back(cv::Mat((cv::Mat_<double>(1, 3) << 0, 0, 1)));
    const struct {
        const char* name;
        cv::Matx33d h;
    } cases[] = {
        {"translation", {1, 0, 7.5, 0, 1, -3.25, 0, 0, 1}},
        {"scale", {1.1, 0, -9, 0, 1.1, -16, 0, 0, 1}},
        {"rotation", cv::Matx33d(rotation)},
        {"perspective", {1.02, 0.03, 4, -0.01, 0.98, 2, 1e-4, -5e-5, 1}},
    };
    // Orientation 90 (360 x 640 pictures worked at 180 x 320) and 0 (202 x 360 at 180 x 321).
    const struct {
        int width, height;
        float sx, sy;
    } sizes[] = {{180, 320, 2.f, 2.f}, {180, 321, 202.f / 180, 360.f / 321}};
    Tracker tracker;
    for (const auto& s : sizes) {
        for (const auto& c : cases) {
            cv::Mat h;
            cv::Mat(c.h).convertTo(h, CV_32F);
            const cv::Mat large = tracker.recalcHomography(h, s.width, s.height, s.sx, s.sy);
            ASSERT_EQ(large.type(), CV_32F) << c.name;
            const cv::Matx33d scale(s.sx, 0, 0, 0, s.sy, 0, 0, 0, 1);
            cv::Matx33d expected = scale * c.h * scale.inv();
            expected *= 1 / expected(2, 2);
            const cv::Matx33d got(large);
            for (int i = 0; i < 9; ++i)
                EXPECT_NEAR(got.val[i], expected.val[i], 1e-4 * std::max(1.0, std::abs(expected.val[i])))
                    << c.name << " at " << s.width << " x " << s.height << ", element " << i;
        }
    }
}

}  // namespace
}  // namespace SNP
