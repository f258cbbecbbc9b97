// Painting keyframes into the panorama canvas: offset, overpainting, the per-keyframe rectangle against a
// warp over the whole canvas, unreadable images and canvases too large to allocate.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry_test_support.h"
#include "platform/log_capture.h"
#include "stitch/stitch_utils/panorama_painting.h"
#include "stream_test_support.h"

namespace {

using namespace streamtest;
using stitchsdk::generatePanorama;

constexpr size_t kNoLimit = 100000;

class PanoramaPaintingTest : public ::testing::Test {
protected:
    std::string keyframe(const std::string& name, const cv::Mat& image) const { return writePng(dir, name, image); }

    static cv::Mat texture(cv::Size size, int seed) { return smoothTexture(size, CV_8UC3, seed, 1.5); }

    ScratchDir dir;
};

TEST_F(PanoramaPaintingTest, CanvasStartsAtTheLayoutsBoxCorner) {
    const cv::Mat image = texture({200, 100}, 1);
    const std::vector<std::string> paths = {keyframe("a", image), keyframe("b", image)};
    cv::Mat pano;
    ASSERT_EQ(generatePanorama({shift(-50, -20), shift(100, -20)}, paths, pano, kNoLimit), 0);
    // Box: x from -50 to 300, y from -20 to 80, by OpenCV's rule (one more than the span).
    EXPECT_EQ(pano.size(), cv::Size(351, 101));
    EXPECT_EQ(pano.type(), CV_8UC3);
    // The first keyframe's pixels sit at the origin; the second painted from x = 150 on. A keyframe's last
    // row and column are not painted: bilinear sampling there needs pixels beyond the image.
    EXPECT_EQ(cv::norm(pano(cv::Rect(0, 0, 150, 99)), image(cv::Rect(0, 0, 150, 99)), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(pano(cv::Rect(150, 0, 199, 99)), image(cv::Rect(0, 0, 199, 99)), cv::NORM_INF), 0);
    EXPECT_EQ(cv::countNonZero(pano.row(99).reshape(1)), 0);
    EXPECT_EQ(cv::countNonZero(pano.col(350).reshape(1)), 0);
}

TEST_F(PanoramaPaintingTest, LaterKeyframesPaintOverEarlierOnes) {
    const std::vector<std::string> paths = {keyframe("red", cv::Mat(100, 100, CV_8UC3, cv::Scalar(0, 0, 255))),
                                            keyframe("green", cv::Mat(100, 100, CV_8UC3, cv::Scalar(0, 255, 0)))};
    cv::Mat pano;
    ASSERT_EQ(generatePanorama({identity(), shift(50, 40)}, paths, pano, kNoLimit), 0);
    EXPECT_EQ(pano.size(), cv::Size(151, 141));
    EXPECT_EQ(pano.at<cv::Vec3b>(20, 20), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(pano.at<cv::Vec3b>(70, 70), cv::Vec3b(0, 255, 0));  // in the overlap
    EXPECT_EQ(pano.at<cv::Vec3b>(130, 10), cv::Vec3b(0, 0, 0));   // covered by neither
}

TEST_F(PanoramaPaintingTest, EachKeyframeInItsRectangleEqualsAWarpOverTheWholeCanvas) {
    const cv::Size size(320, 480);
    const std::vector<cv::Mat> homographies = {
        identity(), mat(0.97, -0.06, 250.4, 0.05, 0.98, 14.7),        // turned and scaled
        mat(1.04, 0.02, 470.2, -0.03, 1.01, -9.3, 1.5e-4, -4e-5, 1),  // with perspective
        mat(0.5, 0, 90.5, 0, 0.5, 300.25),                            // shrunk, inside the others
    };
    std::vector<std::string> paths;
    std::vector<cv::Mat> images;
    for (int i = 0; i < 4; ++i) {
        images.push_back(texture(size, 10 + i));
        paths.push_back(keyframe("k" + std::to_string(i), images.back()));
    }
    cv::Mat pano;
    ASSERT_EQ(generatePanorama(homographies, paths, pano, kNoLimit), 0);

    cv::Rect box;
    std::vector<cv::Point2f> points;
    for (const cv::Mat& H : homographies) {
        for (const cv::Point2f& c : corners(320, 480)) points.push_back(cv::Point2f(mapped(H, c)));
    }
    box = cv::boundingRect(points);
    ASSERT_EQ(pano.size(), box.size());
    cv::Mat reference = cv::Mat::zeros(box.size(), CV_8UC3);
    for (size_t i = 0; i < images.size(); ++i) {
        cv::Mat M;
        homographies[i].convertTo(M, CV_64F);
        M = (cv::Mat_<double>(3, 3) << 1, 0, -box.x, 0, 1, -box.y, 0, 0, 1) * M;
        cv::warpPerspective(images[i], reference, M, box.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    }
    EXPECT_LE(cv::norm(pano, reference, cv::NORM_INF), 1);
    EXPECT_GT(cv::countNonZero(pano.reshape(1)), static_cast<int>(pano.total()) * 2);  // most of it painted
}

TEST_F(PanoramaPaintingTest, UnreadableKeyframes) {
    const std::string good = keyframe("good", cv::Mat(100, 100, CV_8UC3, cv::Scalar(9, 9, 9)));
    const std::string missing = dir / "missing.jpg";
    {
        platform::LogCapture log;
        cv::Mat pano;
        EXPECT_EQ(generatePanorama({identity(), shift(100, 0)}, {missing, good}, pano, kNoLimit), -1);
        EXPECT_TRUE(pano.empty());
        EXPECT_TRUE(log.contains("Error: cannot read the first keyframe " + missing));
    }
    {
        platform::LogCapture log;
        cv::Mat pano;
        EXPECT_EQ(generatePanorama({identity(), shift(100, 0)}, {good, missing}, pano, kNoLimit), 0);
        EXPECT_EQ(pano.size(), cv::Size(201, 101));
        EXPECT_EQ(pano.at<cv::Vec3b>(50, 50), cv::Vec3b(9, 9, 9));
        EXPECT_EQ(pano.at<cv::Vec3b>(50, 150), cv::Vec3b(0, 0, 0));
        EXPECT_TRUE(log.contains("cannot read keyframe " + missing));
    }
}

TEST_F(PanoramaPaintingTest, DegenerateLayouts) {
    const std::string path = keyframe("grey", cv::Mat(100, 100, CV_8UC3, cv::Scalar(50, 50, 50)));
    struct Case {
        const char* name;
        cv::Mat second;
        size_t max_side;
        int result;
        cv::Size size;
        const char* logged;
    };
    const Case cases[] = {
        {"too large a canvas", scaling(10, 10), 800, -1, {}, "Error: panorama canvas of 1001x1001 exceeds 800"},
        {"exactly the limit", scaling(7.99, 7.99), 800, 0, {800, 800}, ""},
        // Its right-hand corners lie on the horizon: they are dropped from the box, and the warp (which
        // cannot be bounded) runs over the whole canvas.
        {"corners on the horizon",
         mat(1, 0, 0, 0, 1, 0, -0.01, 0, 1),
         800,
         0,
         {101, 101},
         "Degenerate point encountered, skipping"},
        {"a singular matrix", mat(1, 0, 0, 0, 1, 0, 0, 0, 0), 800, 0, {101, 101}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::LogCapture log;
        cv::Mat pano;
        EXPECT_EQ(generatePanorama({identity(), c.second}, {path, path}, pano, c.max_side), c.result);
        if (c.result == 0) {
            EXPECT_EQ(pano.size(), c.size);
        }
        if (c.result != 0) {
            EXPECT_TRUE(pano.empty());
        }
        if (*c.logged != '\0') {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
}

}  // namespace
