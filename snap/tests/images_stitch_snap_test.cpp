// The stitch facade after the first snap: the new snap's homography, correspondences and best view,
// delete-last answers, the stitching info of several snaps, and the panorama limit.
#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "core/random.h"
#include "facade/images_stitch.h"
#include "shelf_views.h"
#include "sim/frame_format.h"
#include "snap/result_sign.h"
#include "test_files.h"

namespace SNP {
namespace {

using testing::liveView;

using testing::mapPoint;

class ImagesStitchSnapTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_ = dir_ / "snap.log";
        ASSERT_EQ(call(liveView(0, 0), ACTION_RESET, 0), RESULT_OK);
    }

    // One call on the upright picture, as a phone held upright delivers it (orientation 90).
    int call(const cv::Mat& upright, int action, int index, const std::string& logPath = "") {
        frame_ = sim::encodeFrame(upright, sim::FrameFormat::NV21, 90).data;
        _INPUTDATA in;
        in.bufferWidth = upright.cols;
        in.bufferHeight = upright.rows;
        in.orientation = 90;
        in.imgbuffer = frame_.data();
        in.bufferFormat = 2;
        in.isUnitImage = action;
        in.curIndexFrame = index;
        in.curIndexUUID = "uuid-" + std::to_string(index);
        in.curTime = "T";
        in.logPath = logPath;
        out_ = _OUTPUTDATA();
        return ImagesStitch::getInstance().ImagesStitchInterface(in, out_);
    }

    // A preview half-way there, zoomed a little so that the tracker keeps it, then the snap of the
    // view moved by (dx, 0) working pixels from the first snap's.
    int snapAt(double dx, int index, const std::string& logPath = "") {
        if (call(liveView(dx - 20, 0, 1.012), ACTION_TRACK, index * 100) != RESULT_OK) return RESULT_TRACK_FAILED;
        return call(liveView(dx, 0), ACTION_SNAP, index, logPath);
    }

    std::string lastLogLine() const {
        std::istringstream lines(testing::readFile(log_));
        std::string line;
        for (std::string l; std::getline(lines, l);) line = l;
        return line;
    }

    std::vector<uint8_t> frame_;
    _OUTPUTDATA out_;
    testing::TempDir dir_{"snapfacade"};
    std::string log_;
};

TEST_F(ImagesStitchSnapTest, ASecondSnapReturnsItsHomographyCorrespondencesAndThePanorama) {
    ASSERT_EQ(call(liveView(0, 0), ACTION_SNAP, 1), RESULT_OK);
    ASSERT_EQ(snapAt(40, 2, log_), RESULT_OK);
    EXPECT_EQ(out_.isUnitImage, ACTION_SNAP);
    EXPECT_EQ(out_.currentImageFrameIndex, 2);
    EXPECT_EQ(out_.currentBestPovIndex, 0);
    EXPECT_EQ(out_.currentBestPovFrameIndex, 1);
    ASSERT_EQ(out_.currentHomography.size(), cv::Size(3, 3));
    ASSERT_EQ(out_.currentHomography.type(), CV_32F);
    const cv::Point2d centre = mapPoint(out_.currentHomography, testing::kWorkingCentre);
    EXPECT_NEAR(centre.x, testing::kWorkingCentre.x + 40, 1.0);
    EXPECT_NEAR(centre.y, testing::kWorkingCentre.y, 1.0);
    const int length = out_.currentPixelCorrespondanceLen;
    ASSERT_GT(length, 40);
    ASSERT_EQ(length % 4, 0);
    const int32_t* p = out_.currentPixelCorrespondance;
    for (int i = 0; i < length; i += 4) {
        const cv::Point2d mapped = mapPoint(out_.currentHomography, cv::Point2d(p[i], p[i + 1]));
        EXPECT_LT(cv::norm(mapped - cv::Point2d(p[i + 2], p[i + 3])), 4.0) << "correspondence " << i / 4;
    }
    // The panorama of both pictures, 80 picture pixels apart.
    EXPECT_NEAR(out_.currentPanormaImageWidth, 440, 2);
    EXPECT_NEAR(out_.currentPanormaImageHeight, 640, 2);
    EXPECT_EQ(out_.currentPanoramaImageBufferCurrentSize,
              out_.currentPanormaImageWidth * out_.currentPanormaImageHeight * 3);

    std::ostringstream expected;
    expected << "T SDK_LOG ImagesStitchInterface SNAP res:0 OKImg:1 OKPano:1 f_id:2 bestP:1 pts_len:" << length
             << " homo:";
    for (int i = 0; i < 9; ++i) expected << (i ? "," : "") << out_.currentHomography.at<float>(i / 3, i % 3);
    EXPECT_EQ(lastLogLine(), expected.str());
}

TEST_F(ImagesStitchSnapTest, DeletesGiveThePanoramaBackUntilNothingIsLeft) {
    ASSERT_EQ(call(liveView(0, 0), ACTION_SNAP, 1), RESULT_OK);
    ASSERT_EQ(snapAt(40, 2), RESULT_OK);

    EXPECT_EQ(call(liveView(40, 0), ACTION_DELETE_LAST, 3, log_), RESULT_OK);
    // The one picture left, drawn through its stored homography (about the identity).
    EXPECT_NEAR(out_.currentPanormaImageWidth, 360, 1);
    EXPECT_NEAR(out_.currentPanormaImageHeight, 640, 1);
    EXPECT_EQ(out_.currentBestPovIndex, 0);
    EXPECT_EQ(out_.currentBestPovFrameIndex, 1);
    EXPECT_EQ(out_.currentImageFrameIndex, -1);
    EXPECT_EQ(out_.currentPixelCorrespondanceLen, 0);
    EXPECT_EQ(lastLogLine(), "T SDK_LOG ImagesStitchInterface res:0");

    EXPECT_EQ(call(liveView(40, 0), ACTION_DELETE_LAST, 4), RESULT_OK);
    EXPECT_EQ(out_.currentPanoramaImageBufferCurrentSize, 0);
    EXPECT_EQ(out_.currentPanoramaImage, nullptr);
    EXPECT_EQ(out_.currentBestPovIndex, -1);
    EXPECT_EQ(out_.currentBestPovFrameIndex, -1);

    EXPECT_EQ(call(liveView(40, 0), ACTION_DELETE_LAST, 5, log_), RESULT_NOTHING_TO_DELETE);
    EXPECT_EQ(lastLogLine(), "T SDK_LOG ImagesStitchInterface res:-1005");
}

TEST_F(ImagesStitchSnapTest, TheStitchingInfoDescribesEverySnap) {
    ASSERT_EQ(call(liveView(0, 0), ACTION_SNAP, 1), RESULT_OK);
    std::vector<cv::Mat> homographies;
    for (int k = 2; k <= 3; ++k) {
        ASSERT_EQ(snapAt(40 * (k - 1), k), RESULT_OK) << k;
        homographies.push_back(out_.currentHomography.clone());
    }
    const int bestPov = out_.currentBestPovIndex;

    ASSERT_EQ(call(liveView(80, 0), ACTION_STITCHING_INFO, 9), RESULT_OK);
    Json::Value document;
    std::istringstream text(out_.stitchingInfo);
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &document, &errors)) << errors;
    EXPECT_EQ(document["bestPov"].asInt(), bestPov);
    EXPECT_EQ(document["resize"].asDouble(), 0.25);
    const Json::Value& pairs = document["pair"];
    ASSERT_EQ(pairs.size(), 2u);
    for (Json::ArrayIndex i = 0; i < 2; ++i) {
        EXPECT_EQ(pairs[i]["image1Index"].asInt(), int(i));
        EXPECT_EQ(pairs[i]["image2Index"].asInt(), int(i) + 1);
        EXPECT_EQ(pairs[i]["image1UUID"].asString(), "uuid-" + std::to_string(i + 1));
        EXPECT_EQ(pairs[i]["image2UUID"].asString(), "uuid-" + std::to_string(i + 2));
        ASSERT_EQ(pairs[i]["homography"].size(), 9u);
        for (Json::ArrayIndex e = 0; e < 9; ++e)
            EXPECT_EQ(pairs[i]["homography"][e].asDouble(), double(homographies[i].at<float>(e / 3, e % 3)));
        EXPECT_EQ(pairs[i]["pixelCorrespondence"].size(), 0u);
    }
}

// Tall strips snapped downwards (180 x 2880 buffers, which the facade scales to 360 x 5760): the
// fourth snap makes the panorama taller than 20000 pixels. Its render fails after drawing the whole
// canvas, which the facade never hands over; the next successful render does.
TEST_F(ImagesStitchSnapTest, ACanvasOverTheLimitIsNeverHandedOver) {
    cv::Mat texture(11000, 200, CV_8UC3);
    cv::RNG rng(3);
    rng.fill(texture, cv::RNG::UNIFORM, 120, 170);
    for (int i = 0; i < 4500; ++i) {
        const cv::Point corner(rng.uniform(0, 200), rng.uniform(0, 11000));
        cv::rectangle(texture, cv::Rect(corner, cv::Size(rng.uniform(3, 25), rng.uniform(3, 25))),
                      cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)), cv::FILLED);
    }
    // The strip whose top is `y` pixels down the texture, zoomed a little about its centre.
    const auto strip = [&](double y, double scale) {
        const cv::Matx33d toTexture = cv::Matx33d(1, 0, 10 + 89.5, 0, 1, y + 1439.5, 0, 0, 1) *
                                      cv::Matx33d(1 / scale, 0, 0, 0, 1 / scale, 0, 0, 0, 1) *
                                      cv::Matx33d(1, 0, -89.5, 0, 1, -1439.5, 0, 0, 1);
        cv::Mat out;
        cv::warpPerspective(texture, out, cv::Mat(toTexture), cv::Size(180, 2880),
                            cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REFLECT);
        return out;
    };
    ASSERT_EQ(call(strip(0, 1), ACTION_SNAP, 0), RESULT_OK);
    random::seed(11);
    int result = RESULT_OK, index = 0;
    for (int snap = 1; snap <= 4 && result == RESULT_OK; ++snap) {
        // A preview next to the snap, far from the last one: right after a snap the tracker may fall
        // back to SIFT matching, about one call in five, and that finds it. Both are zoomed a little,
        // so that the tracker keeps the preview.
        const double at = 2440.0 * snap;
        for (int tries = 1; call(strip(at - 32, 1.03), ACTION_TRACK, ++index) != RESULT_OK; ++tries)
            ASSERT_LT(tries, 40) << "snap " << snap;
        result = call(strip(at, 1.03), ACTION_SNAP, ++index);
        if (result == RESULT_OK) {
            EXPECT_EQ(out_.currentPanormaImageHeight, 2000) << "snap " << snap;
        }
    }
    EXPECT_EQ(result, RESULT_PANORAMA_OVERSIZE);
    EXPECT_EQ(out_.currentPanoramaImageBufferCurrentSize, 0);
    EXPECT_EQ(out_.currentPanoramaImage, nullptr);
    EXPECT_EQ(out_.currentBestPovIndex, -1);

    ASSERT_EQ(call(strip(7320, 1.03), ACTION_STITCHING_INFO, ++index), RESULT_OK);
    EXPECT_EQ(out_.currentPanoramaImageBufferCurrentSize, 0);
    EXPECT_NE(out_.stitchingInfo.find("\"image2Index\" : 2"), std::string::npos);

    ASSERT_EQ(call(strip(7320, 1.03), ACTION_DELETE_LAST, ++index), RESULT_OK);
    EXPECT_EQ(out_.currentPanormaImageHeight, 2000);
    EXPECT_GT(out_.currentPanoramaImageBufferCurrentSize, 0);
    EXPECT_EQ(out_.currentBestPovIndex, 0);
}

}  // namespace
}  // namespace SNP
