// The engine's records: default state, the light clone a frame leaves for the next one, and what
// clear() releases or keeps.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "stitch/frame.h"
#include "stitch/frame_pair.h"
#include "stitch/stitch_result.h"

namespace {

using stitchsdk::Frame;
using stitchsdk::FramePair;
using stitchsdk::StitchResult;
using stitchsdk::Unit;

// Size and type are compared first because cv::norm throws when its two matrices differ in either.
// The order of the conditions therefore lets an empty or wrongly typed matrix give false instead
// of an exception.
bool isIdentity(const cv::Mat& m, int type) {
    return m.rows == 3 && m.cols == 3 && m.type() == type && cv::norm(m, cv::Mat::eye(3, 3, type), cv::NORM_INF) == 0;
}

// The values differ from the defaults, such as index 7 against -1 and both flags true, so the
// tests can tell a field that was carried over from one that was reset.
Frame fullFrame() {
    Frame frame;
    frame.timestamp = 1700000000123;
    frame.imu_timestamp = 42;
    frame.width = 1280;
    frame.height = 720;
    frame.index = 7;
    frame.local_path = "/out/keyframe_1700000000123.jpg";
    frame.compressed_path = "/out/keyframe_1700000000123_compressed_.jpg";
    frame.orientation = 90;
    frame.move_direction = 2;
    frame.image = cv::Mat(720, 1280, CV_8UC3, cv::Scalar(1, 2, 3));
    frame.feature_image = cv::Mat(480, 640, CV_8UC3, cv::Scalar(4));
    frame.flow_image = cv::Mat(240, 135, CV_8UC1, cv::Scalar(5));
    frame.descriptors = cv::Mat(3, 128, CV_32F, cv::Scalar(6));
    frame.is_keyframe = true;
    frame.features_ready = true;
    frame.shift = {12.5f, -3.f};
    // Three keypoints go with the three descriptor rows above, one row for each keypoint.
    frame.keypoints.assign(3, cv::KeyPoint(1.f, 2.f, 3.f));
    frame.flow_keypoints = {cv::KeyPoint(10.f, 20.f, 31.f), cv::KeyPoint(30.f, 40.f, 31.f)};
    frame.units.emplace_back(cv::Rect2f(1, 2, 3, 4));
    return frame;
}

// The default index is -1 because 0 is a usable keyframe index. The homography starts as a double
// precision identity, so it can be applied before anything has been estimated.
TEST(RecordsTest, ADefaultFrameIsEmptyWithAnIdentityHomography) {
    const Frame frame;
    EXPECT_EQ(frame.index, -1);
    EXPECT_FALSE(frame.is_keyframe);
    EXPECT_FALSE(frame.features_ready);
    EXPECT_EQ(frame.quality, 0);
    EXPECT_TRUE(frame.local_path.empty() && frame.compressed_path.empty());
    EXPECT_TRUE(frame.image.empty() && frame.flow_image.empty() && frame.feature_image.empty());
    EXPECT_TRUE(frame.keypoints.empty() && frame.flow_keypoints.empty() && frame.units.empty());
    EXPECT_TRUE(isIdentity(frame.homography, CV_64F));
}

// The clone carries the times, sizes, index, paths and orientation together with the flow image
// and its keypoints. The large images, descriptors and feature keypoints stay behind, so keeping
// the clone does not hold their memory.
TEST(RecordsTest, CloneKeepsOnlyWhatTheNextFrameNeeds) {
    const Frame frame = fullFrame();
    const Frame light = frame.clone();
    EXPECT_EQ(light.timestamp, frame.timestamp);
    EXPECT_EQ(light.imu_timestamp, 42);
    EXPECT_EQ(light.width, 1280);
    EXPECT_EQ(light.height, 720);
    EXPECT_EQ(light.index, 7);
    EXPECT_EQ(light.local_path, frame.local_path);
    EXPECT_EQ(light.compressed_path, frame.compressed_path);
    EXPECT_EQ(light.orientation, 90);
    // Equal data pointers mean that the clone refers to the same reference-counted buffer. Writing
    // into the flow pixels of one frame would therefore show in the other.
    EXPECT_EQ(light.flow_image.data, frame.flow_image.data);  // shares the pixels
    ASSERT_EQ(light.flow_keypoints.size(), 2u);
    EXPECT_EQ(light.flow_keypoints[1].pt, cv::Point2f(30.f, 40.f));
    EXPECT_TRUE(light.image.empty());
    EXPECT_TRUE(light.feature_image.empty());
    EXPECT_TRUE(light.descriptors.empty());
    EXPECT_TRUE(light.keypoints.empty());
    EXPECT_TRUE(light.units.empty());
    // State that belongs to the source frame starts afresh: the keyframe flag, the direction of 2
    // and the shift of (12.5, -3) are back at their defaults.
    EXPECT_FALSE(light.is_keyframe);
    EXPECT_EQ(light.move_direction, 0);
    EXPECT_EQ(light.shift, cv::Point2f());
    EXPECT_TRUE(isIdentity(light.homography, CV_64F));
}

// Plain copying, unlike clone(), takes over every image and list, yet the pixels are still shared
// and not duplicated.
TEST(RecordsTest, CopiesShareImagesAndClearReleasesThem) {
    Frame frame = fullFrame();
    const Frame copy = frame;
    EXPECT_EQ(copy.image.data, frame.image.data);
    EXPECT_EQ(copy.units.size(), 1u);
    frame.clear();
    EXPECT_TRUE(frame.image.empty() && frame.flow_image.empty() && frame.feature_image.empty());
    // After clear() the homography is empty, not the identity of a new frame, so a cleared frame
    // needs a new matrix before it is used in a product.
    EXPECT_TRUE(frame.descriptors.empty() && frame.homography.empty());
    EXPECT_EQ(frame.keypoints.size(), 3u);  // lists and paths stay
    EXPECT_FALSE(frame.local_path.empty());
    // clear() gives up one reference. The buffer lives on while another frame holds it.
    EXPECT_FALSE(copy.image.empty());  // the copy keeps its reference
}

// The pair stores the addresses of the two frames, not copies, so both must outlive it and must
// not move, for instance through growth of a vector that holds them.
TEST(RecordsTest, APairStartsUnmatched) {
    Frame older;
    Frame newer;
    const FramePair pair(&newer, &older);
    EXPECT_EQ(pair.src_frame, &newer);
    EXPECT_EQ(pair.dst_frame, &older);
    // An unmatched pair holds a double precision identity, while a matched one carries CV_32F.
    // Code that reads elements by type has to check valid first.
    EXPECT_TRUE(isIdentity(pair.homography, CV_64F));
    EXPECT_EQ(pair.direction, 0);
    EXPECT_FALSE(pair.valid);
    EXPECT_EQ(pair.num_matches + pair.num_inliers, 0);
    EXPECT_TRUE(pair.src_points.empty() && pair.dst_points.empty());
}

// clear() drops what belongs to one finished panorama and keeps what carries on. A score of 3 is
// not set back to 0, nor the width of 640 to the default 240, so a fresh start needs a new object
// or explicit assignments.
TEST(RecordsTest, ClearingAResultKeepsScoreSizesAnchorAndUnits) {
    StitchResult result;
    EXPECT_EQ(result.feature_width, 240);
    EXPECT_EQ(result.feature_height, 320);
    EXPECT_EQ(result.score, 0.f);
    // Room for at least 20 paths is reserved up front, so the first 20 can be added without
    // reallocation.
    EXPECT_GE(result.image_paths.capacity(), 20u);

    result.pano = cv::Mat(10, 10, CV_8UC3);
    result.pano_path = "/out/panorama.jpg";
    result.score = 3.f;
    result.feature_width = 640;
    result.anchor = cv::Mat::eye(3, 3, CV_32F);
    result.homographies = {cv::Mat::eye(3, 3, CV_32F), cv::Mat::eye(3, 3, CV_32F)};
    // This second header on the first homography's data makes it visible whether clear() merely
    // lets go of the matrices or damages data still held elsewhere.
    const cv::Mat shared = result.homographies[0];
    result.image_paths = {"a.jpg", "b.jpg"};
    result.units.emplace_back(cv::Rect2f(0, 0, 1, 1));
    result.clear();
    EXPECT_TRUE(result.pano.empty());
    EXPECT_TRUE(result.pano_path.empty());
    EXPECT_TRUE(result.homographies.empty());
    EXPECT_TRUE(result.image_paths.empty());
    EXPECT_EQ(result.score, 3.f);
    EXPECT_EQ(result.feature_width, 640);
    EXPECT_FALSE(result.anchor.empty());
    EXPECT_EQ(result.units.size(), 1u);
    EXPECT_FALSE(shared.empty());  // released from the result, not destroyed under another holder
}

// These values are exact in binary floating point, so the rectangles can be compared with plain
// equality.
TEST(RecordsTest, AUnitBuiltFromARectangleCarriesIt) {
    const Unit unit(cv::Rect2f(1.5f, 2.5f, 30.f, 40.f));
    EXPECT_EQ(unit.box, cv::Rect2f(1.5f, 2.5f, 30.f, 40.f));
    const Unit copy = unit;
    EXPECT_EQ(copy.box, unit.box);
}

}  // namespace
