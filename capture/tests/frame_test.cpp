/*
 * Checks the camera, pose and frame classes of the tracking code against fixed numbers, exact JSON
 * text and relations between their results. A verified config supplies the image size, a camera
 * turns that size and a homography into corners and a centre, and a frame's `update` combines
 * pose, camera and plane into its homography, outline, guide outline and centre. The frame tests
 * then follow that state through `reset`, `toJson` and `copyTo`, which treat image buffers,
 * features and references differently. Cameras and frames are built from the config's address, so
 * each test declares the config before them.
 */
#include <vector>

#include <gtest/gtest.h>

#include "frame/frame.h"
#include "pose/camera.h"
#include "pose/pose.h"
#include "pano/invariant.h"
#include "utils/utils.h"

using Retail::Camera;
using Retail::Frame;
using Retail::Pose;
using Retail::StitchConfig;

namespace {

using Outline = std::vector<cv::Point>;

// `verify` has to run after the fields are set: the tests rely on the 240 x 320 tracking size it
// leaves for a 960 x 1280 preview, a quarter of each side.
StitchConfig verifiedConfig(bool freeMode) {
    StitchConfig config;
    config.hasGravity = true;
    config.panoWidth = 1000;
    config.panoHeight = 1000;
    config.previewWidth = 960;
    config.previewHeight = 1280;
    config.useFreeMode = freeMode;
    config.verify();
    return config;
}

// Takes the outline by value, so the caller's corners stay as they were.
Outline shifted(Outline outline, cv::Point by) {
    for (auto& p : outline) p += by;
    return outline;
}

}  // namespace

// The focal length is the geometric mean of the sides, sqrt(240 * 320) = 277.128..., and the
// principal point is half of each side.
TEST(CameraTest, DefaultTrackingCamera) {
    const StitchConfig config = verifiedConfig(true);
    const Camera camera(&config);
    EXPECT_EQ(camera.cx, 120);
    EXPECT_EQ(camera.cy, 160);
    EXPECT_DOUBLE_EQ(camera.focal, 277.1281292110204);
    EXPECT_EQ(camera.getCorners(nullptr), (Outline{{0, 0}, {240, 0}, {240, 320}, {0, 320}}));
    EXPECT_EQ(camera.getCenter(nullptr), cv::Point2d(120, 160));
    EXPECT_LT(cv::norm(camera.getK() * camera.getInvK(), cv::Mat::eye(3, 3, CV_64F)), 1e-12);
    EXPECT_EQ(camera.toJson().dump(), R"({"cx": 120, "cy": 160, "focal": 277.12812921102039})");

    // A half-size camera of an odd image keeps the fractional centre but integer corners.
    const Camera odd(121, 161);
    EXPECT_EQ(odd.cx, 60.5);
    EXPECT_DOUBLE_EQ(odd.focal, std::sqrt(121.0 * 161.0));
    EXPECT_EQ(odd.getCorners(nullptr), (Outline{{0, 0}, {121, 0}, {121, 161}, {0, 161}}));
    // cx and cy are 60.5 and 80.5, but without a homography the centre comes back in whole pixels,
    // rounded down to (60, 80).
    EXPECT_EQ(odd.getCenter(nullptr), cv::Point2d(60, 80));
}

TEST(CameraTest, CornersAndCentreFollowTheHomography) {
    const Camera camera(240, 320);
    const double H[9] = {1, 0, 10.5, 0, 1, -20.5, 0, 0, 1};
    EXPECT_EQ(camera.getCorners(H), (Outline{{11, -21}, {251, -21}, {251, 300}, {11, 300}}));
    EXPECT_EQ(camera.getCenter(H), cv::Point2d(131, 140));
}

TEST(PoseTest, CopyResetAndJson) {
    Pose a;
    EXPECT_EQ(a.toJson().dump(), "[0, 0, 0, 0, 0, 0]");
    a.r[0] = 0.5;
    a.r[2] = -1;
    a.t[0] = 0.25;
    a.t[2] = 0.1;
    Pose b;
    a.copyTo(b);
    // Copying a pose onto itself must leave its values intact.
    a.copyTo(a);
    EXPECT_EQ(b.mData, a.mData);
    // `r` and `t` point into the pose's own `mData`, at elements 0 and 3. Had the copy taken over
    // a's pointers, writes through b would change a.
    EXPECT_EQ(b.r, b.mData.data());
    EXPECT_EQ(b.t, b.mData.data() + 3);
    EXPECT_EQ(b.toJson().dump(), "[0.5, 0, -1, 0.25, 0, 0.10000000000000001]");
    b.reset();
    EXPECT_EQ(b.mData, std::vector<double>(6, 0.0));
}

// A frame built with `true` gets the colour image, the half-size grey image and room for 200
// features; one built with `false` gets the tracking grey image but neither of the other two
// images. cv::Size is width first, so the descriptors are 200 rows of 32 bytes.
TEST(FrameTest, ReserveAllocatesByFrameKind) {
    const StitchConfig config = verifiedConfig(true);
    const Frame shot(&config, true);
    EXPECT_EQ(shot.image.size(), cv::Size(240, 320));
    EXPECT_EQ(shot.image.type(), CV_8UC3);
    EXPECT_EQ(shot.halfGray.size(), cv::Size(120, 160));
    EXPECT_EQ(shot.gray.size(), cv::Size(240, 320));
    EXPECT_EQ(shot.descriptors.size(), cv::Size(32, 200));
    EXPECT_GE(shot.keypoints.capacity(), 200u);

    const Frame preview(&config, false);
    EXPECT_TRUE(preview.image.empty());
    EXPECT_TRUE(preview.halfGray.empty());
    EXPECT_EQ(preview.gray.size(), cv::Size(240, 320));
}

TEST(FrameTest, ResetFrameJson) {
    const StitchConfig freeConfig = verifiedConfig(true);
    Frame frame(&freeConfig, true);
    frame.index = 4;
    frame.md5 = "abc";
    frame.row = 2;
    // Filled beforehand so that the empty list in the JSON below shows that `reset` cleared it.
    Retail::Utils::setToIdentity(frame.homographyOfPano);
    frame.reset();
    EXPECT_EQ(frame.toJson().dump(),
              R"({"col": -1, "homographyOfPano": [], "index": -1, "md5": "", "pose": [0, 0, 0, 0, 0, 0], )"
              R"("references": {}, "row": -1})");
    EXPECT_EQ(frame.center, cv::Point(-1, -1));
    EXPECT_EQ(frame.progress, -1.0);
    EXPECT_EQ(frame.eccLastImage, -1.0);
    EXPECT_EQ(frame.image.size(), cv::Size(240, 320)) << "reset keeps the buffers";

    const StitchConfig guidedConfig = verifiedConfig(false);
    const Frame guided(&guidedConfig, false);
    // In guided mode the `homographyOfPano` key is left out altogether, while free mode writes it
    // even when the matrix is empty.
    EXPECT_EQ(guided.toJson().dump(),
              R"({"col": -1, "index": -1, "md5": "", "pose": [0, 0, 0, 0, 0, 0], "references": {}, "row": -1})");
}

TEST(FrameTest, ShotJsonListsReferencesByIndex) {
    const StitchConfig config = verifiedConfig(true);
    Frame previous(&config, true);
    previous.index = 11;
    Frame above(&config, true);
    above.index = 2;
    Frame shot(&config, true);
    shot.index = 12;
    shot.md5 = "0123456789abcdef0123456789abcdef";
    shot.row = 0;
    shot.col = 3;
    shot.pose.r[1] = 0.5;
    shot.references[&previous] = {{{1, 2.5}, {3, 4}}, {{5, 6}, {7, 8}}};
    shot.references[&above] = {{{0, 0}, {0, -0.5}}};
    shot.homographyOfPano = (cv::Mat_<double>(3, 3) << 1, 0, 80.25, 0, 1, 0, 0, 0, 1);
    // References are keyed by the other frame's index as text, so "11" sorts before "2". Each pair
    // is flattened to four numbers, which turns the two pairs of `previous` into eight.
    EXPECT_EQ(shot.toJson().dump(),
              R"({"col": 3, "homographyOfPano": [1, 0, 80.25, 0, 1, 0, 0, 0, 1], "index": 12, )"
              R"("md5": "0123456789abcdef0123456789abcdef", "pose": [0, 0.5, 0, 0, 0, 0], )"
              R"("references": {"11": [1, 2.5, 3, 4, 5, 6, 7, 8], "2": [0, 0, 0, -0.5]}, "row": 0})");
}

TEST(FrameTest, UpdateWithIdentityKeepsTheImageOutline) {
    const StitchConfig config = verifiedConfig(true);
    const Camera camera(&config);
    Frame frame(&config, false);
    const Pose zero, plane;
    // With zero pose and zero plane the homography is the identity, so both outlines are the image
    // rectangle itself. The null row pitch makes the guide use the frame's own pitch, which is
    // zero here.
    frame.update(zero, camera, plane, nullptr);
    EXPECT_LT(cv::norm(frame.homography, cv::Mat::eye(3, 3, CV_64F)), 1e-12);
    EXPECT_EQ(frame.corners, camera.getCorners(nullptr));
    EXPECT_EQ(frame.guideCorners, camera.getCorners(nullptr));
    EXPECT_EQ(frame.center, cv::Point(120, 160));
}

TEST(FrameTest, GuideOutlineIsTheLevelShotAtTheCurrentCentre) {
    const StitchConfig config = verifiedConfig(false);
    const Camera camera(&config);
    Frame frame(&config, false);
    Pose pose, plane;
    pose.r[1] = 0.2;
    pose.r[2] = 0.1;
    pose.t[0] = 0.1;
    pose.t[2] = 0.05;
    const double rowPitch = 0;
    frame.update(pose, camera, plane, &rowPitch);

    EXPECT_EQ(frame.pose.mData, pose.mData);
    EXPECT_LT(cv::norm(frame.homography, Retail::Utils::findAbsoluteHomography(pose, camera, plane)), 1e-12);
    EXPECT_EQ(frame.corners, camera.getCorners(frame.homography.ptr<double>()));
    const cv::Point2d c = camera.getCenter(frame.homography.ptr<double>());
    // The frame stores the centre as whole pixels, cut towards zero, and the guide is shifted by
    // this stored centre. Rounding it differently could move the guide by a pixel.
    EXPECT_EQ(frame.center, cv::Point(int(c.x), int(c.y)));
    EXPECT_EQ(frame.guideCorners, shifted(camera.getCorners(nullptr), frame.center - cv::Point(120, 160)));

    // Without a row pitch the guide keeps the frame's own pitch and is no longer a rectangle.
    frame.update(frame.pose, camera, plane, nullptr);
    EXPECT_NE(frame.guideCorners, shifted(camera.getCorners(nullptr), frame.center - cv::Point(120, 160)));
}

TEST(FrameTest, AViewAlmostParallelToTheShelfGivesAFarButSoundOutline) {
    // The centre lands billions of pixels to the side; the outlines stay on that side, within the
    // integer range, and shifting the guide outline by the centres does not overflow.
    const StitchConfig config = verifiedConfig(false);
    const Camera camera(&config);
    Frame frame(&config, false);
    Pose pose, plane;
    pose.r[0] = 3.141592653589793 / 2 - 1e-7;
    pose.r[1] = 3.141592653589793 / 2 - 1e-3;
    const double rowPitch = 0;
    frame.update(pose, camera, plane, &rowPitch);
    EXPECT_LT(frame.center.x, -(1 << 27)) << "yaw to the left moves the view to -x";
    // The corners are held to 2^28 in x. The guide adds a shift between centres on top, hence
    // three times that bound below, which still leaves room under the 2^31 limit of an int.
    for (const cv::Point& p : frame.corners) EXPECT_LE(std::abs(p.x), 1 << 28);
    // Widened before `abs`, because the absolute value of the smallest int does not fit in an int.
    for (const cv::Point& p : frame.guideCorners) EXPECT_LE(std::abs(int64_t{p.x}), int64_t{3} << 28);
}

TEST(FrameTest, CopyToCarriesFeaturesOnlyWhenAsked) {
    const StitchConfig config = verifiedConfig(true);
    const Camera camera(&config);
    Frame source(&config, true);
    Frame other(&config, true);
    source.frameId = 7;
    source.index = 3;
    source.md5 = "source";
    source.status = Retail::StitchError::TooFar;
    // Two features against the 200 descriptor rows that `dst` reserves, so the row count tells
    // whether the descriptors were copied.
    source.keypoints = {{1, 2}, {3, 4}};
    source.descriptors = cv::Mat(2, 32, CV_8UC1, cv::Scalar(9));
    source.grid = {{5, {0, 1}}};
    source.gray.setTo(77);
    source.image.setTo(1);
    source.eccLastImage = 0.9;
    source.lastImage = &other;
    source.isKeyFrame = true;
    source.direction = 2;
    Pose pose, plane;
    pose.t[1] = 0.1;
    source.update(pose, camera, plane, nullptr);

    Frame dst(&config, true);
    // `dst` starts with values unlike the source's, so that each check can tell a copied field
    // from one left alone.
    dst.keypoints = {{9, 9}};
    dst.descriptors.setTo(1);
    dst.grid = {{1, {0}}};
    dst.index = 5;
    dst.md5 = "dst";
    dst.image.setTo(2);
    dst.references[&other] = {{{0, 0}, {1, 1}}};

    source.copyTo(dst, false);
    EXPECT_EQ(dst.keypoints, (std::vector<cv::Point2d>{{9, 9}}));
    EXPECT_EQ(dst.descriptors.rows, 200);
    EXPECT_EQ(dst.grid, (std::map<int, std::vector<int>>{{1, {0}}}));
    EXPECT_EQ(dst.frameId, 7);
    EXPECT_EQ(dst.status, Retail::StitchError::TooFar);
    EXPECT_EQ(cv::countNonZero(dst.gray != 77), 0);
    EXPECT_EQ(dst.pose.mData, source.pose.mData);
    EXPECT_EQ(dst.corners, source.corners);
    EXPECT_EQ(dst.center, source.center);
    EXPECT_EQ(dst.lastImage, &other);
    EXPECT_TRUE(dst.isKeyFrame);
    EXPECT_EQ(dst.direction, 2);
    EXPECT_TRUE(dst.homographyOfPano.empty());
    // The references of `dst` are dropped, not kept: they belong to the content that has just been
    // overwritten.
    EXPECT_TRUE(dst.references.empty());
    // Index, md5, the ECC value and the colour image are not carried over, even though the source
    // has set them all.
    EXPECT_EQ(dst.index, 5);
    EXPECT_EQ(dst.md5, "dst");
    EXPECT_EQ(dst.eccLastImage, -1.0);
    // `countNonZero` takes a single channel only, so the three colour channels are first laid out
    // as one.
    EXPECT_EQ(cv::countNonZero(dst.image.reshape(1) != 2), 0);

    source.copyTo(dst, true);
    EXPECT_EQ(dst.keypoints, source.keypoints);
    EXPECT_EQ(dst.grid, source.grid);
    ASSERT_EQ(dst.descriptors.size(), source.descriptors.size());
    EXPECT_EQ(cv::countNonZero(dst.descriptors != 9), 0);

    // Deep copies: changing the source afterwards leaves dst alone.
    source.descriptors.setTo(0);
    source.gray.setTo(0);
    source.homography.at<double>(0, 2) = 1000;
    EXPECT_EQ(cv::countNonZero(dst.descriptors != 9), 0);
    EXPECT_EQ(cv::countNonZero(dst.gray != 77), 0);
    EXPECT_NE(dst.homography.at<double>(0, 2), 1000);
}

TEST(FrameTest, CopyingAFrameWithReferencesIsABrokenInvariant) {
    const StitchConfig config = verifiedConfig(true);
    Frame source(&config, false);
    Frame dst(&config, false);
    // An entry without any point pairs is enough, since the condition looks at the map and not at
    // the pairs in it.
    source.references[&dst] = {};
    try {
        source.copyTo(dst, true);
        FAIL() << "no exception";
    } catch (const pano::InvariantError& e) {
        // The message has to quote the condition that failed, so a different broken invariant does
        // not pass for this one.
        EXPECT_NE(std::string(e.what()).find("references.empty()"), std::string::npos) << e.what();
    }
}
