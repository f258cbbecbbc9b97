/*
 * Pins down what the Utils helpers return for geometry, angles and file writing, mostly against
 * values that can be worked out by hand for a 240 x 320 camera. Small local helpers turn corner
 * lists into homographies and squares into outlines, which the tests pass to Utils. The tests
 * share no state, but within a test a pose, point, matrix or file may be reused, so the order of
 * its steps matters.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "temp_dir.h"
#include "utils/utils.h"

using Retail::Camera;
using Retail::Pose;
using Retail::Utils;

namespace {

using Outline = std::vector<cv::Point>;

// The homography that maps the 240 x 320 image corners onto `to` (top-left, top-right,
// bottom-right, bottom-left).
cv::Mat cornersTo(const std::vector<cv::Point2f>& to) {
    const std::vector<cv::Point2f> from = {{0, 0}, {240, 0}, {240, 320}, {0, 320}};
    return cv::getPerspectiveTransform(from, to);
}

cv::Mat normalised(const cv::Mat& H) {
    // A homography is defined only up to scale, so two can be compared once the last entry is 1;
    // it must not be 0.
    return H / H.at<double>(2, 2);
}

Outline square(int x, int y, int side) {
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

}  // namespace

TEST(UtilsTest, EulerMatrixEntries) {
    double R[9];
    Utils::eulerAnglesToRotationMatrix(0.1, 0.2, 0.3, R);
    // Row-major. Three different angles expose a swapped axis or sign: entry 5 is -sin(0.2), entry
    // 2 is -sin(0.1) * cos(0.2).
    const double expected[9] = {0.95642508584923247,  0.27509584731824371, -0.09784339500725571,
                                -0.28962947762551555, 0.93629336358419923, -0.19866933079506122,
                                0.036957013524625076, 0.21835066314633442, 0.97517032720181596};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(R[i], expected[i], 1e-15) << i;
}

TEST(UtilsTest, AbsoluteHomographyOfSimplePoses) {
    const Camera camera(240, 320);
    const Pose plane;
    Pose pose;
    EXPECT_LT(cv::norm(Utils::findAbsoluteHomography(pose, camera, plane), cv::Mat::eye(3, 3, CV_64F)), 1e-12);

    // A sideways offset of a tenth of the distance moves the image by a tenth of the focal length.
    pose.t[0] = 0.1;
    cv::Point2d p;
    Utils::projectPoint(cv::Point2d(0, 0), p, Utils::findAbsoluteHomography(pose, camera, plane).ptr<double>());
    EXPECT_NEAR(p.x, 0.1 * camera.focal, 1e-9);
    EXPECT_NEAR(p.y, 0, 1e-9);

    // Halfway closer: the image covers half as much of the plane, around the same centre.
    pose.t[0] = 0;
    // The centre (120, 160) stays put and distances from it halve: corner (0, 0) goes to (120 -
    // 60, 160 - 80) = (60, 80).
    pose.t[2] = 0.5;
    const cv::Mat H = Utils::findAbsoluteHomography(pose, camera, plane);
    EXPECT_EQ(camera.getCorners(H.ptr<double>()), (Outline{{60, 80}, {180, 80}, {180, 240}, {60, 240}}));
}

TEST(UtilsTest, RelativeHomographyAgreesWithTheAbsoluteOnes) {
    const Camera camera(240, 320);
    const Pose plane;
    Pose a, b;
    a.r[0] = 0.05, a.r[1] = -0.1, a.r[2] = 0.02, a.t[0] = 0.1, a.t[1] = -0.05, a.t[2] = 0.03;
    b.r[0] = -0.03, b.r[1] = 0.2, b.r[2] = -0.04, b.t[0] = -0.2, b.t[1] = 0.1, b.t[2] = -0.02;
    const cv::Mat relative = Utils::findRelativeHomography(a, b, camera, plane);
    const cv::Mat chained =
        Utils::findAbsoluteHomography(b, camera, plane).inv() * Utils::findAbsoluteHomography(a, camera, plane);
    EXPECT_LT(cv::norm(normalised(relative), normalised(chained)), 1e-9);
    EXPECT_LT(cv::norm(normalised(Utils::findRelativeHomography(a, a, camera, plane)), cv::Mat::eye(3, 3, CV_64F)),
              1e-12);
}

TEST(UtilsTest, ValidHomographyRulesInOrder) {
    const Camera camera(240, 320);
    struct Case {
        const char* name;
        cv::Mat H;
        bool valid;
    };
    // Upside down is a half turn, which keeps the corners' winding, so a winding check alone would
    // let it through. The sliver's area is 30 * 300 = 9000 against a 300 x 300 span of 90000 and
    // must fail; a width of 40 gives 12000 and passes. The moved case lands at x from -1000 to
    // -880: an outline need not overlap the image.
    const Case cases[] = {
        {"identity", cv::Mat::eye(3, 3, CV_64F), true},
        {"single precision", cv::Mat::eye(3, 3, CV_32F), false},
        {"not 3 x 3", cv::Mat::eye(2, 3, CV_64F), false},
        {"crossed outline", cornersTo({{0, 0}, {240, 0}, {0, 320}, {240, 320}}), false},
        {"collapsed onto a line", (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, 0, 0, 0, 0, 1), false},
        {"sliver below a tenth of its box", cornersTo({{0, 0}, {30, 0}, {300, 300}, {270, 300}}), false},
        {"slanted but above a tenth", cornersTo({{0, 0}, {40, 0}, {300, 300}, {260, 300}}), true},
        {"mirrored left to right", (cv::Mat_<double>(3, 3) << -1, 0, 240, 0, 1, 0, 0, 0, 1), false},
        {"upside down", (cv::Mat_<double>(3, 3) << -1, 0, 240, 0, -1, 320, 0, 0, 1), false},
        {"moved and shrunk", (cv::Mat_<double>(3, 3) << 0.5, 0, -1000, 0, 0.5, 40, 0, 0, 1), true},
        // Cross products of its edges overflow int: OpenCV's integer convexity test calls it concave.
        {"convex, 77 000 px high", cornersTo({{1180, -1180}, {57183, 1180}, {57159, 75939}, {-1083, 77119}}), true},
    };
    for (const auto& test : cases) EXPECT_EQ(Utils::isValidHomography(test.H, camera), test.valid) << test.name;

    // The view's rows are four doubles apart, so nine consecutive doubles would read 1 0 0, 0 0 1,
    // 0 0 0 instead of the identity; rows have to be addressed through the matrix step.
    const cv::Mat bigger = cv::Mat::eye(4, 4, CV_64F);
    EXPECT_TRUE(Utils::isValidHomography(bigger(cv::Rect(1, 1, 3, 3)), camera)) << "a view into a larger matrix";
    EXPECT_TRUE(Utils::isValidHomography(cv::Mat::eye(3, 3, CV_64F), Camera(1, 1)));
}

TEST(UtilsTest, IntersectionOverUnion) {
    const Outline a = square(0, 0, 100);
    struct Case {
        const char* name;
        Outline other;
        double iou;
    };
    // Squares of area 10000 shifted by half share 5000, and their union is 20000 - 5000 = 15000.
    // Outlines that cross themselves or enclose nothing must give 0, not an error.
    const Case cases[] = {
        {"itself", a, 1.0},
        {"disjoint", square(200, 0, 100), 0.0},
        {"touching at an edge", square(100, 0, 100), 0.0},
        {"half shifted", square(50, 0, 100), 5000.0 / 15000.0},
        {"nested inside", square(25, 25, 50), 2500.0 / 10000.0},
        {"around it", square(-50, -50, 200), 10000.0 / 40000.0},
        {"self-intersecting", Outline{{0, 0}, {100, 100}, {100, 0}, {0, 100}}, 0.0},
        {"flat", Outline{{0, 0}, {50, 0}, {100, 0}}, 0.0},
        {"empty", Outline{}, 0.0},
    };
    for (const auto& test : cases) {
        EXPECT_NEAR(Utils::calcIoU(a, test.other), test.iou, 1e-6) << test.name;
        EXPECT_NEAR(Utils::calcIoU(test.other, a), test.iou, 1e-6) << test.name << " (swapped)";
    }
    // Both areas are 0; an unguarded 0 / 0 would be NaN and fail this comparison.
    EXPECT_EQ(Utils::calcIoU({}, {}), 0.0);

    // Convex outlines whose edges' cross products overflow int.
    const Outline far = {{1180, -1180}, {57183, 1180}, {57159, 75939}, {-1083, 77119}};
    // In `far` the first two edges are (56003, 2360) and (-24, 74759); their cross product is
    // about 4.19e9, past the int maximum of 2147483647.
    const Outline farther = {{1815, -1781}, {80459, -605}, {80963, 109329}, {-370, 107043}};
    EXPECT_NEAR(Utils::calcIoU(far, far), 1.0, 1e-6);
    EXPECT_GT(Utils::calcIoU(far, farther), 0.4);
}

TEST(UtilsTest, ProjectPoint) {
    const double shift[9] = {1, 0, 0.5, 0, 1, -0.5, 0, 0, 1};
    cv::Point p(0, 0);
    Utils::projectPoint(p, p, shift);
    EXPECT_EQ(p, cv::Point(1, -1));
    cv::Point q;
    Utils::projectPoint(cv::Point(-1, 1), q, shift);
    EXPECT_EQ(q, cv::Point(-1, 1)) << "-0.5 rounds to -1, 0.5 to 1";

    // At (2, 4) the divisor is 0.5 * 2 + 1 = 2, giving (4 / 2, 7 / 2). Source and destination are
    // one object, so projecting in place has to work.
    const double perspective[9] = {2, 0, 0, 0, 1, 3, 0.5, 0, 1};
    cv::Point2d d(2, 4);
    Utils::projectPoint(d, d, perspective);
    EXPECT_EQ(d, cv::Point2d(2, 3.5));

    // The divisor equals x, which is 0 here, so y is 1 / 0. The floating-point form hands that on
    // as non-finite instead of clamping it.
    const double toInfinity[9] = {1, 0, 0, 0, 1, 0, 1, 0, 0};
    cv::Point2d far;
    Utils::projectPoint(cv::Point2d(0, 1), far, toInfinity);
    EXPECT_FALSE(std::isfinite(far.y));
}

TEST(UtilsTest, IntegerProjectionClampsFarPointsAndKeepsTheirSide) {
    constexpr int kLimit = 1 << 28;
    const double stretch[9] = {3e9, 0, 0, 0, -3e9, 0, 0, 0, 1};
    cv::Point p;
    // 3e9 does not fit an int, so the clamp to 2^28 has to come before the conversion, and it
    // keeps each coordinate's sign.
    Utils::projectPoint(cv::Point(1, 1), p, stretch);
    EXPECT_EQ(p, cv::Point(kLimit, -kLimit)) << "no wrap-around of the int range";
    const double degenerate[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    Utils::projectPoint(cv::Point(1, 1), p, degenerate);
    EXPECT_EQ(p, cv::Point(-kLimit, -kLimit)) << "0 / 0 maps to the fixed far point";
}

TEST(UtilsTest, DeltaRadiansIsModuloPi) {
    // The nearest multiple of pi is taken off the difference, so opposite directions count as
    // equal: 3.0 / pi is about 0.95, which rounds to 1 and leaves 3.0 - pi.
    EXPECT_NEAR(Utils::deltaRadians(3.0, 0.0), 3.0 - CV_PI, 1e-15);
    for (double x : {-7.0, 0.0, 0.3, CV_PI, 100.0}) EXPECT_EQ(Utils::deltaRadians(x, x), 0.0) << x;
    EXPECT_NEAR(Utils::deltaRadians(CV_PI, 0), 0, 1e-15);
    EXPECT_NEAR(Utils::deltaRadians(2 * CV_PI - 0.1, 0), -0.1, 1e-12);
    EXPECT_NEAR(Utils::deltaRadians(0.2, 0.5), -0.3, 1e-15);
    EXPECT_NEAR(Utils::deltaRadians(0, CV_PI / 2), CV_PI / 2, 1e-15) << "-0.5 turns round away from zero, to -1";
}

TEST(UtilsTest, AngleConversions) {
    EXPECT_EQ(Utils::deg2rad(180), CV_PI);
    EXPECT_EQ(Utils::rad2deg(CV_PI), 180);
    EXPECT_NEAR(Utils::rad2deg(Utils::deg2rad(45)), 45, 1e-12);
}

TEST(UtilsTest, SetToIdentityReplacesAnyMatrix) {
    cv::Mat m(2, 5, CV_32FC3, cv::Scalar::all(7));
    Utils::setToIdentity(m);
    EXPECT_EQ(m.type(), CV_64F);
    EXPECT_EQ(cv::norm(m, cv::Mat::eye(3, 3, CV_64F)), 0);
    // The matrix now has the right size and type, so reallocating would change nothing; the stale
    // 5 goes only if the entries are rewritten.
    m.at<double>(0, 1) = 5;
    Utils::setToIdentity(m);
    EXPECT_EQ(cv::norm(m, cv::Mat::eye(3, 3, CV_64F)), 0);
}

TEST(UtilsTest, SaveBinaryToFileTruncates) {
    TempDir dir;
    const std::string path = dir.path() + "/data.bin";
    const std::string longer = "0123456789";
    ASSERT_TRUE(Utils::saveBinaryToFile(path, longer.data(), static_cast<int>(longer.size())));
    // Three bytes over the earlier ten: without truncation "3456789" would remain at the end. The
    // zero in the middle shows that the given length counts, not a terminator.
    const char bytes[] = {'a', '\0', 'b'};
    ASSERT_TRUE(Utils::saveBinaryToFile(path, bytes, 3));
    EXPECT_EQ(readFile(path), std::string(bytes, 3));
    EXPECT_FALSE(Utils::saveBinaryToFile(dir.path() + "/missing/data.bin", bytes, 3));
    EXPECT_TRUE(Utils::syncDirectory(dir.path()));
    EXPECT_FALSE(Utils::syncDirectory(dir.path() + "/missing"));
}
