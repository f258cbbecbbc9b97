// The tracker: the hint box against known view shifts, the hint rules on chosen homographies, the
// failure counters and the chain's growth.
#include "tracker/tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "core/cvUtil/cv_sift.h"
#include "core/random.h"
#include "shelf_views.h"
#include "snap/result_sign.h"

namespace SNP {
namespace {

using testing::liveView;

const cv::Size kFull(360, 640);  // the facade's pictures; the tracker works at half that

// The picture whose working image shows the reference's moved by (dx, dy) working pixels: a
// reference pixel q appears at q - (dx, dy).
cv::Mat shifted(double dx, double dy) {
    return liveView(dx, dy);
}

// The picture zoomed by `scale` about its centre.
cv::Mat zoomed(double scale) {
    return liveView(0, 0, scale);
}

// A uniform grey picture has no texture to give keypoints, so the tests use it wherever tracking
// has to fail.
const cv::Mat kFlat(kFull, CV_8UC3, cv::Scalar::all(120));

class TrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion in SetUp makes gtest skip the test body, so each test can rely on a
        // chain that holds the reference. The seed is set after start, so the random draws made
        // while tracking begin from the same state in every test.
        ASSERT_EQ(tracker.start(shifted(0, 0), 1, "ref"), RESULT_OK);
        random::seed(17);
    }

    // Sets the newest chain frame's homography and renders the hint.
    void renderWith(const cv::Matx33f& h) {
        // cv::Mat copies the matrix's values here, so the frame doesn't point into the caller's
        // temporary. Because render works from this homography, a test can state an exact geometry
        // without matching any pictures.
        tracker.getCurrentFrames().back()->setHomo(cv::Mat(h));
        tracker.render();
    }

    // gtest builds a new fixture for each test, so chain and snaps start fresh. The failure count
    // and last result are static members of Tracker and outlive this object.
    Tracker tracker;
};

TEST(TrackerEmptyTest, TrackingBeforeTheFirstSnapReturnsTheInput) {
    Tracker tracker;
    const cv::Mat picture = shifted(3, 0);
    // These two values are shared by all trackers in the process and may carry over from an
    // earlier test, so they are compared with their state before the call, not with fixed numbers.
    const int failures = Tracker::getFailCount();
    const bool lastOk = Tracker::getLastTrackOk();
    const cv::Mat& out = tracker.track(picture, 0, "");
    // Equal data pointers mean the very same pixel buffer came back, not a copy with equal
    // content.
    EXPECT_EQ(out.data, picture.data);
    EXPECT_TRUE(tracker.getHintBoxI().empty());
    EXPECT_EQ(Tracker::getFailCount(), failures);
    EXPECT_EQ(Tracker::getLastTrackOk(), lastOk);
    EXPECT_EQ(tracker.getPano(), nullptr);
    EXPECT_TRUE(tracker.render().empty());
}

TEST_F(TrackerTest, FirstSnapStartsAChainASnapAndAPanorama) {
    ASSERT_EQ(tracker.getCurrentFrames().size(), 1u);
    EXPECT_EQ(cv::norm(tracker.getCurrentFrames()[0]->getHomo(), cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 0);
    EXPECT_EQ(tracker.getSnapFrames().size(), 1u);
    ASSERT_NE(tracker.getPano(), nullptr);
    EXPECT_EQ(tracker.getPanoFrames().size(), 1u);
    EXPECT_EQ(tracker.getPanoLatestFrame()->getFrameUUID(), "ref");
    EXPECT_TRUE(tracker.getHintBoxI().empty());
}

TEST_F(TrackerTest, HintCornersFollowTheViewShift) {
    const struct { double dx, dy; } shifts[] = {{10, 0}, {-20, 5}, {30, -20}, {45, 0}, {0, -60}, {-25, 40}};
    const cv::Point corners[] = {{0, 0}, {179, 0}, {179, 319}, {0, 319}};
    for (const auto& s : shifts) {
        // A new tracker and a new seed for each shift keep the cases independent of their order
        // and of each other's chain.
        Tracker t;
        ASSERT_EQ(t.start(shifted(0, 0), 1, "ref"), RESULT_OK);
        random::seed(17);
        const cv::Mat live = shifted(s.dx, s.dy);
        ASSERT_EQ(t.track(live, 2, "live").data, live.data) << s.dx << "," << s.dy;
        EXPECT_EQ(t.getCurrentFrames().size(), 1u) << "a pure shift keeps the determinant: not kept";
        const std::vector<cv::Point>& hint = t.getHintBoxI();
        ASSERT_EQ(hint.size(), 4u);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(hint[k].x, corners[k].x - s.dx, 1.0) << s.dx << "," << s.dy << " corner " << k;
            EXPECT_NEAR(hint[k].y, corners[k].y - s.dy, 1.0) << s.dx << "," << s.dy << " corner " << k;
        }
        // The box spans the reference's pixel centres (0 to 179, 0 to 319) and its corners and the
        // percentage are truncated, so the overlap lies up to 2 points below the true one.
        const double overlap = (180 - std::abs(s.dx)) * (320 - std::abs(s.dy)) / (180.0 * 320.0) * 100;
        EXPECT_LE(t.getHintOverlap(), overlap) << s.dx << "," << s.dy;
        EXPECT_GE(t.getHintOverlap(), overlap - 2) << s.dx << "," << s.dy;
        EXPECT_EQ(t.getHintStatus(), 0);
    }
}

TEST_F(TrackerTest, HintNeedsFifteenPercentOfTheView) {
    // A box reaching w columns into the view covers w x 319 of its 180 x 320 pixels.
    renderWith({1, 0, -(179 - 28.f), 0, 1, 0, 0, 0, 1});
    ASSERT_EQ(tracker.getHintBoxI().size(), 4u);
    EXPECT_EQ(tracker.getHintOverlap(), 15);
    EXPECT_EQ(tracker.getHintStatus(), 0);

    // Now 26 x 319 = 8294 pixels, 14.4 %, fall below the limit. The box is cleared, while the
    // percentage and status keep the values of the last accepted hint.
    renderWith({1, 0, -(179 - 26.f), 0, 1, 0, 0, 0, 1});
    EXPECT_TRUE(tracker.getHintBoxI().empty());
    EXPECT_EQ(tracker.getHintOverlap(), 15);  // unchanged
    EXPECT_EQ(tracker.getHintStatus(), 0);
}

TEST_F(TrackerTest, HintStatusFromTheIntersectionsShape) {
    const std::vector<cv::Point2f> view = {{0, 0}, {179, 0}, {179, 319}, {0, 319}};
    // Gives the homography that carries the view's corners onto `quad`, so each case can be
    // written as the place where the reference box appears. getPerspectiveTransform yields
    // doubles, hence the conversion to float.
    const auto to = [&](std::vector<cv::Point2f> quad) {
        cv::Mat h;
        cv::getPerspectiveTransform(view, quad).convertTo(h, CV_32F);
        return cv::Matx33f(h);
    };
    // The first two quads have top sides of 20 and 21 against a bottom side of 102, ratios of 5.1
    // and about 4.86, which bracket the limit. The triangle's slanted edge runs through (180, 0)
    // and (0, 320) and so cuts the view along its diagonal.
    const struct {
        const char* name;
        std::vector<cv::Point2f> quad;
        int status;
    } cases[] = {
        {"opposite sides 1 : 5.1", {{80, 5}, {100, 5}, {141.5f, 315}, {39.5f, 315}}, 1},
        {"opposite sides 1 : 4.8", {{80, 5}, {101, 5}, {141.5f, 315}, {39.5f, 315}}, 0},
        {"a triangle", {{-500, -500}, {198, -32}, {-18, 352}, {-500, 352}}, 1},
        {"a pentagon", {{-300, 340}, {340, -300}, {700, 700}, {-300, 700}}, 0},
    };
    for (const auto& c : cases) {
        renderWith(to(c.quad));
        // The hint box keeps the reference's four corners even where its intersection with the
        // view has three or five.
        EXPECT_EQ(tracker.getHintBoxI().size(), 4u) << c.name;
        EXPECT_EQ(tracker.getHintStatus(), c.status) << c.name;
        const cv::Scalar expected = c.status == 0 ? cv::Scalar(0, 255, 0, 0) : cv::Scalar(0, 0, 255, 0);
        // The two trapezoids cover only about 33 % of the view, so the colour is checked just for
        // the triangle, near 50 %, and the pentagon.
        if (tracker.getHintOverlap() >= 45) {
            EXPECT_EQ(tracker.getHintColor(), expected) << c.name;
        }
    }
    // The pentagon is the view without a 40 x 40 corner triangle: 98 % of it.
    renderWith(to({{-300, 340}, {340, -300}, {700, 700}, {-300, 700}}));
    // The cut corner is 800 of 57600 pixels, which leaves 98.6 %, truncated to 98.
    EXPECT_EQ(tracker.getHintOverlap(), 98);
}

TEST_F(TrackerTest, NoHintFromCornersBehindTheCameraOrFarAway) {
    renderWith({1, 0, 0, 0, 1, 0, 0, 0, 1});
    // 179 x 319 / 57600 is 99.1 %. This value must survive the refused homographies below.
    ASSERT_EQ(tracker.getHintOverlap(), 99);
    // The third coordinate is 1 - 0.01x: zero at x = 100 and -0.79 at x = 179.
    const cv::Matx33f behind(1, 0, 0, 0, 1, 0, -0.01f, 0, 1);  // the right side lies behind the camera
    const cv::Matx33f far(1, 0, 2e5f, 0, 1, 0, 0, 0, 1);
    const cv::Matx33f nan(1, 0, NAN, 0, 1, 0, 0, 0, 1);
    for (const cv::Matx33f& h : {behind, far, nan}) {
        renderWith(h);
        EXPECT_TRUE(tracker.getHintBoxI().empty());
        EXPECT_EQ(tracker.getHintOverlap(), 99);
    }
}

TEST_F(TrackerTest, IdenticalPreviewsNeverEnterTheChain) {
    for (int i = 0; i < 3; ++i) tracker.track(shifted(0, 0), 2 + i, "");
    EXPECT_EQ(tracker.getCurrentFrames().size(), 1u);
    EXPECT_TRUE(Tracker::getLastTrackOk());
    EXPECT_EQ(tracker.getHintOverlap(), 99);
}

// Zooming previews change the determinant, so each enters the chain.
void growChain(Tracker& tracker, int frames) {
    // A fatal assertion in a helper ends only the helper, so callers check the chain's length
    // themselves before going on.
    for (int i = 1; i <= frames; ++i) ASSERT_FALSE(tracker.track(zoomed(1 + 0.02 * i), i, "").empty()) << i;
}

TEST_F(TrackerTest, EightFailuresShortenALongChainToItsReference) {
    growChain(tracker, 4);
    ASSERT_EQ(tracker.getCurrentFrames().size(), 5u);
    // Kept only to compare addresses: the shortened chain must hold the same frame object, not a
    // replacement.
    const SnpFrame* reference = tracker.getCurrentFrames()[0].get();
    for (int failure = 1; failure <= 7; ++failure) {
        EXPECT_TRUE(tracker.track(kFlat, 10 + failure, "").empty());
        EXPECT_EQ(Tracker::getFailCount(), failure);
        EXPECT_EQ(tracker.getCurrentFrames().size(), 5u);
    }
    EXPECT_FALSE(Tracker::getLastTrackOk());
    // The eighth failure in a row cuts the chain and sets the counter back to zero.
    tracker.track(kFlat, 20, "");
    EXPECT_EQ(Tracker::getFailCount(), 0);
    ASSERT_EQ(tracker.getCurrentFrames().size(), 1u);
    EXPECT_EQ(tracker.getCurrentFrames()[0].get(), reference);
}

TEST_F(TrackerTest, OneFailureAfterASuccessShortensAShortChainAtOnce) {
    growChain(tracker, 1);
    ASSERT_EQ(tracker.getCurrentFrames().size(), 2u);
    // With two frames in the chain a single failure is enough, whereas the five-frame chain above
    // withstands seven.
    EXPECT_TRUE(tracker.track(kFlat, 5, "").empty());
    EXPECT_EQ(tracker.getCurrentFrames().size(), 1u);
    EXPECT_EQ(Tracker::getFailCount(), 0);
    EXPECT_FALSE(Tracker::getLastTrackOk());
}

TEST_F(TrackerTest, SnapWhileTrackingFailsIsRefusedWithoutMatching) {
    growChain(tracker, 4);
    tracker.track(kFlat, 5, "");
    ASSERT_EQ(Tracker::getFailCount(), 1);
    ASSERT_EQ(tracker.getCurrentFrames().size(), 5u);
    // The call counter belongs to a shared instance, so it is read after the failed track and
    // compared with itself. With five frames still in the chain, the refusal can't come from
    // having too few.
    const long matches = vis::CvSift::getInstance().getProjectCalls();
    EXPECT_EQ(tracker.snap(kFlat, 6, "", true), RESULT_TRACK_FAILED);
    EXPECT_EQ(vis::CvSift::getInstance().getProjectCalls(), matches);
    EXPECT_EQ(tracker.getSnapFrames().size(), 1u);
}

TEST_F(TrackerTest, SnapWithOnlyTheReferenceIsTooFewFrames) {
    EXPECT_EQ(tracker.snap(shifted(0, 0), 2, "", true), RESULT_TOO_FEW_FRAMES);
    EXPECT_EQ(tracker.getSnapFrames().size(), 1u);
}

TEST_F(TrackerTest, LongDriftsAreThinnedKeepingReferenceAndNewest) {
    const SnpFrame* reference = tracker.getCurrentFrames()[0].get();
    size_t longest = 0;
    // Without thinning, 200 small zoom steps could leave up to 201 frames in the chain.
    for (int i = 1; i <= 200; ++i) {
        const cv::Mat live = zoomed(1 + 0.002 * i);
        ASSERT_FALSE(tracker.track(live, i, "").empty()) << i;
        const auto& chain = tracker.getCurrentFrames();
        longest = std::max(longest, chain.size());
        ASSERT_LE(chain.size(), 61u) << i;
        ASSERT_EQ(chain.front().get(), reference) << i;
        ASSERT_EQ(chain.back()->getFrameIndex(), i) << i;
    }
    // Shows that the chain really grew close to its limit; otherwise the upper bound in the loop
    // would also hold for a chain that hardly grew.
    EXPECT_GE(longest, 55u);
}

}  // namespace
}  // namespace SNP
