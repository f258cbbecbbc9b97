// The detector: configuration, letterbox, decoding and suppression, checked through the generated
// stand-in whose boxes follow the colours of the photo's cells (quality_models.py) and on hand-made
// candidates.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include <opencv2/imgproc.hpp>

#include "shotgrade/yolov5.h"
#include "test_support.h"

namespace {

using namespace shotgrade::testing;

// White-box access to the detector's state.
class YoloProbe : public YOLOv5 {
public:
    using YOLOv5::loadConfigDocument;
    using YOLOv5::mAnchors;
    using YOLOv5::mCandidates;
    using YOLOv5::mConfThresh;
    using YOLOv5::mInputHeight;
    using YOLOv5::mInputs;
    using YOLOv5::mInputWidth;
    using YOLOv5::mIofThresh;
    using YOLOv5::mIouThresh;
    using YOLOv5::mObjects;
    using YOLOv5::mOutputs;
    using YOLOv5::mPadX;
    using YOLOv5::mPadY;
    using YOLOv5::mScaledHeight;
    using YOLOv5::mScaledWidth;
    using YOLOv5::suppressCandidates;
};

struct Detection {
    float score, l, t, r, b;
};

std::vector<Detection> detectionsOf(const std::vector<float>& result) {
    EXPECT_FALSE(result.empty());
    const size_t n = static_cast<size_t>(result.at(0));
    EXPECT_EQ(result.size(), 1 + 5 * n);
    std::vector<Detection> detections;
    for (size_t i = 0; i < n && 5 + 5 * i < result.size(); ++i) {
        const float* v = &result[1 + 5 * i];
        detections.push_back({v[0], v[1], v[2], v[3], v[4]});
    }
    return detections;
}

double sigmoid(double x) {
    return 1 / (1 + std::exp(-x));
}

// What the stand-in answers for one fully coloured stride-8 cell (anchor (10, 13)): the score for a
// red level `red` (0..1) and the box width in input pixels for a green level `green`.
double cellScore(double red) {
    return sigmoid(10 * (red - 0.5)) * sigmoid(6);
}
double cellWidth(double green) {
    const double beta = std::log(0.5 * std::sqrt(0.8) / (1 - 0.5 * std::sqrt(0.8)));
    const double w = 2 * sigmoid(beta + 3 * green);
    return w * w * 10;
}

void fillCell(cv::Mat& rgba, int column, int row, int side, const cv::Scalar& colour) {
    rgba(cv::Rect(column * side, row * side, side, side)).setTo(colour);
}

class DetectorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(detector.init(modelPath("yolo_test_64.onnx"), ""), ""); }

    std::vector<Detection> detect(const cv::Mat& rgba) {
        std::vector<float> result;
        EXPECT_EQ(inferOn(detector, rgba, result), "");
        return detectionsOf(result);
    }

    YoloProbe detector;
};

void expectBox(const Detection& d, float l, float t, float r, float b) {
    EXPECT_NEAR(d.l, l, 1e-5);
    EXPECT_NEAR(d.t, t, 1e-5);
    EXPECT_NEAR(d.r, r, 1e-5);
    EXPECT_NEAR(d.b, b, 1e-5);
}

TEST_F(DetectorTest, RedCellsOfASquarePhotoGiveOneBoxExactlyOnEachCell) {
    cv::Mat rgba = photo(64, 64);
    fillCell(rgba, 1, 2, 8, kRed);
    fillCell(rgba, 6, 5, 8, kRed);
    const std::vector<Detection> found = detect(rgba);
    ASSERT_EQ(found.size(), 2u);
    // Equal scores keep the decoding order: row 2 before row 5.
    expectBox(found[0], 1 / 8.f, 2 / 8.f, 2 / 8.f, 3 / 8.f);
    expectBox(found[1], 6 / 8.f, 5 / 8.f, 7 / 8.f, 6 / 8.f);
    EXPECT_NEAR(found[0].score, cellScore(1), 1e-5);
    EXPECT_EQ(found[0].score, found[1].score);
    // Both classes score alike in every cell: the first one wins.
    EXPECT_EQ(detector.mObjects.at(0).label, 0);
    EXPECT_EQ(detector.mObjects.at(1).label, 0);
}

TEST_F(DetectorTest, DetectionsComeInOrderOfDecreasingScore) {
    cv::Mat rgba = photo(64, 64);
    fillCell(rgba, 0, 0, 8, cv::Scalar(180, 0, 0, 255));
    fillCell(rgba, 3, 3, 8, cv::Scalar(255, 0, 0, 255));
    fillCell(rgba, 6, 6, 8, cv::Scalar(220, 0, 0, 255));
    fillCell(rgba, 2, 6, 8, cv::Scalar(120, 0, 0, 255));  // below the confidence threshold
    const std::vector<Detection> found = detect(rgba);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_NEAR(found[0].score, cellScore(255 / 255.0), 1e-5);
    EXPECT_NEAR(found[1].score, cellScore(220 / 255.0), 1e-5);
    EXPECT_NEAR(found[2].score, cellScore(180 / 255.0), 1e-5);
    expectBox(found[0], 3 / 8.f, 3 / 8.f, 4 / 8.f, 4 / 8.f);
    expectBox(found[2], 0, 0, 1 / 8.f, 1 / 8.f);
}

TEST_F(DetectorTest, APhotoWithoutDetectionsGivesASingleZero) {
    std::vector<float> result{5};
    EXPECT_EQ(inferOn(detector, photo(64, 64, cv::Scalar(100, 100, 100, 255)), result), "");
    EXPECT_EQ(result, (std::vector<float>{5, 0}));
}

TEST_F(DetectorTest, ANarrowPhotoIsLetterboxedAndItsBoxesClippedToIt) {
    // 32 x 64 into 64 x 64: scale 1, 16 input pixels of padding left and right.
    cv::Mat rgba = photo(32, 64);
    fillCell(rgba, 0, 1, 8, kRed);     // input cell (2, 1)
    fillCell(rgba, 3, 5, 8, kYellow);  // input cell (5, 5); green widens its box beyond the photo's right edge
    const std::vector<Detection> found = detect(rgba);
    EXPECT_EQ(detector.mPadX, 16);
    EXPECT_EQ(detector.mPadY, 0);
    EXPECT_EQ(detector.mScaledWidth, 32);
    EXPECT_EQ(detector.mScaledHeight, 64);
    ASSERT_EQ(found.size(), 2u);
    expectBox(found[0], 0, 1 / 8.f, 8 / 32.f, 2 / 8.f);
    const double left = (44 - cellWidth(1) / 2 - 16) / 32;
    EXPECT_NEAR(found[1].l, left, 1e-4);
    EXPECT_EQ(found[1].r, 1);
    EXPECT_NEAR(found[1].t, 5 / 8.f, 1e-5);
    EXPECT_NEAR(found[1].b, 6 / 8.f, 1e-5);
}

TEST_F(DetectorTest, WidenedBoxesOfNeighbouringCellsAreSuppressed) {
    cv::Mat rgba = photo(64, 64);
    fillCell(rgba, 2, 3, 8, kYellow);
    fillCell(rgba, 3, 3, 8, kYellow);
    fillCell(rgba, 2, 6, 8, kRed);  // touching red cells overlap nowhere: both stay
    fillCell(rgba, 3, 6, 8, kRed);
    const std::vector<Detection> found = detect(rgba);
    ASSERT_EQ(found.size(), 3u);
    // The first of the two equal yellow candidates suppresses the second (IoU ~0.63).
    EXPECT_NEAR((found[0].l + found[0].r) / 2, 2.5 / 8, 1e-5);
    EXPECT_NEAR(found[0].r - found[0].l, cellWidth(1) / 64, 1e-4);
    expectBox(found[1], 2 / 8.f, 6 / 8.f, 3 / 8.f, 7 / 8.f);
    expectBox(found[2], 3 / 8.f, 6 / 8.f, 4 / 8.f, 7 / 8.f);
}

TEST_F(DetectorTest, ASmallBoxInsideABetterLargeOneIsSuppressedByIoF) {
    cv::Mat rgba = photo(64, 64);
    fillCell(rgba, 0, 0, 32, kBlue);                        // stride-32 box on [0, 0.5]^2
    fillCell(rgba, 1, 1, 8, cv::Scalar(230, 0, 255, 255));  // stride-8 box inside it, lower score
    const std::vector<Detection> found = detect(rgba);
    ASSERT_EQ(found.size(), 1u);
    expectBox(found[0], 0, 0, 0.5f, 0.5f);
    EXPECT_NEAR(found[0].score, cellScore(1), 1e-5);
}

TEST(DetectorGeometryTest, APortraitPhotoFillsTheInputHeightCentred) {
    YoloProbe detector;
    ASSERT_EQ(detector.init(modelPath("yolo_test_640.onnx"), ""), "");
    const float grey = 100 / 255.f;  // too dark for a detection
    std::vector<float> result;
    ASSERT_EQ(inferOn(detector, photo(1080, 1920, cv::Scalar(100, 100, 100, 255)), result), "");
    EXPECT_EQ(result, std::vector<float>{0});
    EXPECT_FLOAT_EQ(detector.mScaledWidth, 360);
    EXPECT_FLOAT_EQ(detector.mScaledHeight, 640);
    EXPECT_FLOAT_EQ(detector.mPadX, 140);
    EXPECT_EQ(detector.mPadY, 0);
    // The padding reads 0, the photo its grey level, in all three planes.
    const cv::Mat& input = detector.mInputs.begin()->second;
    for (int c = 0; c < 3; ++c) {
        const float* row = input.ptr<float>(0, c) + 320 * 640;
        EXPECT_EQ(row[139], 0) << c;
        EXPECT_FLOAT_EQ(row[141], grey) << c;
        EXPECT_FLOAT_EQ(row[498], grey) << c;
        EXPECT_EQ(row[501], 0) << c;
    }
}

TEST(DetectorBoxTest, BoxesAreClippedToThePhotoAndThoseOutsideItRejected) {
    YoloProbe detector;
    detector.mPadX = 140;
    detector.mScaledWidth = 360;
    detector.mScaledHeight = 640;
    Object inside;
    inside.fromLTRB(150, 10, 330, 20);
    ASSERT_TRUE(detector.convertAndVerifyBox(inside));
    EXPECT_NEAR(inside.l(), 10 / 360.f, 1e-6);
    EXPECT_NEAR(inside.r(), 190 / 360.f, 1e-6);

    Object overhanging;
    overhanging.fromLTRB(100, -20, 600, 700);
    ASSERT_TRUE(detector.convertAndVerifyBox(overhanging));
    EXPECT_FLOAT_EQ(overhanging.l(), 0);
    EXPECT_FLOAT_EQ(overhanging.t(), 0);
    EXPECT_FLOAT_EQ(overhanging.r(), 1);
    EXPECT_FLOAT_EQ(overhanging.b(), 1);

    for (const cv::Vec4f& ltrb : {cv::Vec4f(0, 0, 140, 640), cv::Vec4f(500, 0, 640, 640), cv::Vec4f(200, 640, 300, 700),
                                  cv::Vec4f(200, 300, 200, 310)}) {
        Object outside;
        outside.fromLTRB(ltrb[0], ltrb[1], ltrb[2], ltrb[3]);
        const Object before = outside;
        EXPECT_FALSE(detector.convertAndVerifyBox(outside)) << ltrb;
        EXPECT_EQ(outside.x, before.x);
        EXPECT_EQ(outside.w, before.w);
    }
}

// A cell whose centre comes out NaN gives no box: clipped to the photo, it would cover all of it,
// suppress every real box and make any shot look well covered.
TEST(DetectorDecodeTest, ACellWithANonFiniteBoxGivesNoCandidate) {
    YoloProbe detector;
    ASSERT_EQ(detector.init(modelPath("yolo_nan_when_blue.onnx"), ""), "");
    cv::Mat rgba = photo(64, 64);
    fillCell(rgba, 1, 2, 8, cv::Scalar(230, 0, 0, 255));
    fillCell(rgba, 5, 5, 8, cv::Scalar(255, 0, 255, 255));  // a better score, and blue: a NaN centre
    std::vector<float> result;
    ASSERT_EQ(inferOn(detector, rgba, result), "");
    const std::vector<Detection> found = detectionsOf(result);
    ASSERT_EQ(found.size(), 1u);
    expectBox(found[0], 1 / 8.f, 2 / 8.f, 2 / 8.f, 3 / 8.f);
    EXPECT_NEAR(found[0].score, cellScore(230 / 255.0), 1e-5);

    Object broken;
    broken.fromLTRB(10, 10, 20, 20);
    for (const float bad : {NAN, INFINITY, -INFINITY}) {
        for (float Object::*coordinate : {&Object::x, &Object::y, &Object::w, &Object::h}) {
            Object object = broken;
            object.*coordinate = bad;
            EXPECT_FALSE(detector.convertAndVerifyBox(object));
        }
    }
}

// Suppression compares candidates pairwise, so only the kMaxCandidates best take part: a box ranked
// below them is dropped even where nothing better overlaps it. Hand-made output blobs of a 768 x 768
// input: 31 680 small boxes inside one large box, and the lowest-scoring box beside it.
TEST(DetectorDecodeTest, OnlyTheBestCandidatesGoThroughSuppression) {
    YoloProbe detector;
    ASSERT_EQ(detector.loadConfig(""), "");
    const int side = 768, channels = 7;
    detector.mInputWidth = detector.mInputHeight = side;
    detector.mScaledWidth = detector.mScaledHeight = side;
    std::map<int, cv::Mat> grids;
    for (const int stride : {8, 16, 32}) {
        const int shape[] = {1, 3, side / stride, side / stride, channels};
        grids[stride] = cv::Mat(5, shape, CV_32F, cv::Scalar(-20));  // objectness -20: no candidate
    }
    // The logits of a cell: centre offsets, size, objectness; both class scores high.
    const auto setCell = [&](int stride, int anchor, int y, int x, std::array<float, 5> logits) {
        cv::Mat& grid = grids[stride];
        const int g = grid.size[2];
        float* v = grid.ptr<float>() + size_t(channels) * (x + g * (y + size_t(anchor) * g));
        std::copy(logits.begin(), logits.end(), v);
        v[5] = v[6] = 10;
    };
    const auto logit = [](double p) { return float(std::log(p / (1 - p))); };
    // Boxes under a pixel wide (size logits -3) on their cells' centres, left of x = 704, score 0.95.
    size_t small = 0;
    for (const int stride : {8, 16})
        for (int a = 0; a < 3; ++a)
            for (int y = 0; y < side / stride; ++y)
                for (int x = 0; (x + 1) * stride <= 704; ++x, ++small) setCell(stride, a, y, x, {0, 0, -3, -3, 3});
    ASSERT_GT(small, YOLOv5::kMaxCandidates);
    // Stride 32, anchor (373, 326), cell (11, 12): centre (354, 400), 704 wide, 1012 high; score 0.9999.
    setCell(32, 2, 12, 11, {logit((354 / 32.0 - 11 + 0.5) / 2), 0, logit(std::sqrt(704 / 373.0) / 2), 2, 10});
    // Centre (724, 324): right of the large box; score 0.62.
    setCell(8, 0, 40, 90, {0, 0, -3, -3, 0.5f});
    detector.mOutputs = {{"p3_s8", grids[8]}, {"p4_s16", grids[16]}, {"p5_s32", grids[32]}};

    std::vector<float> result;
    ASSERT_EQ(detector.postprocess(side, side, result), "");
    EXPECT_EQ(detector.mCandidates.size(), YOLOv5::kMaxCandidates);
    const std::vector<Detection> found = detectionsOf(result);
    ASSERT_EQ(found.size(), 1u);
    expectBox(found[0], 2.f / side, 0, 706.f / side, 1);
}

Object box(float l, float t, float r, float b, float score = 0.9f, int label = 0) {
    Object object;
    object.fromLTRB(l, t, r, b);
    object.score = score;
    object.label = label;
    return object;
}

TEST(ObjectTest, OverlapMeasures) {
    EXPECT_FLOAT_EQ(box(0, 0, 3, 1).calcIoU(box(1, 0, 4, 1)), 0.5f);
    EXPECT_FLOAT_EQ(box(0, 0, 3, 1).calcIoF(box(1, 0, 4, 1)), 2 / 3.f);
    EXPECT_FLOAT_EQ(box(0, 0, 4, 4).calcIoF(box(1, 1, 2, 2)), 1);
    EXPECT_FLOAT_EQ(box(0, 0, 4, 4).calcIoU(box(1, 1, 2, 2)), 1 / 16.f);
    EXPECT_EQ(box(0, 0, 1, 1).calcIoU(box(1, 0, 2, 1)), 0);  // touching
    EXPECT_EQ(box(0, 0, 1, 1).calcIoF(box(0, 1, 1, 2)), 0);
    EXPECT_EQ(box(0, 0, 1, 1).calcIoU(box(5, 5, 6, 6)), 0);
    const Object o = box(1, 2, 5, 8);
    EXPECT_EQ(o.x, 3);
    EXPECT_EQ(o.y, 5);
    EXPECT_EQ(o.area(), 24);
    EXPECT_TRUE(Object::compare(box(0, 0, 1, 1, 0.8f), box(0, 0, 1, 1, 0.7f)));
    EXPECT_FALSE(Object::compare(box(0, 0, 1, 1, 0.7f), box(0, 0, 1, 1, 0.7f)));
}

TEST(ObjectTest, SigmoidIsExactAtZeroAndFiniteAtTheExtremes) {
    EXPECT_EQ(YOLOv5::sigmoid(0), 0.5f);
    EXPECT_EQ(YOLOv5::sigmoid(-1000), 0);
    EXPECT_EQ(YOLOv5::sigmoid(1000), 1);
    EXPECT_NEAR(YOLOv5::sigmoid(2), sigmoid(2), 1e-7);
    EXPECT_NEAR(YOLOv5::sigmoid(-2), sigmoid(-2), 1e-7);
}

// Suppression on hand-made, already sorted candidates.
std::vector<Object> suppress(const std::vector<Object>& candidates, float iou = 0.5f, float iof = 0.5f) {
    YoloProbe detector;
    detector.mIouThresh = iou;
    detector.mIofThresh = iof;
    detector.mCandidates = candidates;
    detector.suppressCandidates();
    return detector.mObjects;
}

TEST(SuppressionTest, OverlapExactlyAtAThresholdKeepsBoth) {
    // IoU exactly 0.5 (IoF 2/3, below a raised IoF threshold).
    EXPECT_EQ(suppress({box(0, 0, 3, 1), box(1, 0, 4, 1, 0.8f)}, 0.5f, 0.9f).size(), 2u);
    // IoF exactly 0.5 (IoU 0.2).
    EXPECT_EQ(suppress({box(0, 0, 2, 1), box(1, 0, 5, 1, 0.8f)}).size(), 2u);
    // Just above: the later one goes.
    EXPECT_EQ(suppress({box(0, 0, 3, 1), box(0.99f, 0, 4, 1, 0.8f)}, 0.5f, 0.9f).size(), 1u);
}

TEST(SuppressionTest, ClassesAreNotComparedAndSuppressedCandidatesSuppressNothing) {
    // IoU 0.6 across classes: only the better one stays.
    const std::vector<Object> kept = suppress({box(0, 0, 4, 1, 0.9f, 0), box(1, 0, 5, 1, 0.8f, 1)});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].label, 0);
    // B is suppressed by A; C, which only B overlaps, stays.
    const std::vector<Object> chain = suppress({box(0, 0, 4, 1, 0.9f), box(1, 0, 5, 1, 0.8f), box(4, 0, 8, 1, 0.7f)});
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1].score, 0.7f);
}

const char* const kAnchors = R"("anchors": [[[10, 13], [16, 30], [33, 23]], [[30, 61], [62, 45], [59, 119]],
                                            [[116, 90], [156, 198], [373, 326]]])";

std::string document(const std::string& thresholds, const std::string& anchors = kAnchors) {
    return "{" + thresholds + ", " + anchors + "}";
}

TEST(DetectorConfigTest, TheBuiltInConfigurationIsRead) {
    YoloProbe detector;
    EXPECT_EQ(detector.loadConfig("not read"), "");
    EXPECT_EQ(detector.mIouThresh, 0.5f);
    EXPECT_EQ(detector.mIofThresh, 0.5f);
    EXPECT_EQ(detector.mConfThresh, 0.5f);
    ASSERT_EQ(detector.mAnchors.size(), 3u);
    EXPECT_EQ(detector.mAnchors.at(8)[1], (std::array<float, 2>{16, 30}));
    EXPECT_EQ(detector.mAnchors.at(16)[2], (std::array<float, 2>{59, 119}));
    EXPECT_EQ(detector.mAnchors.at(32)[0], (std::array<float, 2>{116, 90}));
}

TEST(DetectorConfigTest, EachBrokenRuleHasItsMessage) {
    const std::string ok = R"("iou_thresh": 0.5, "iof_thresh": 0.5, "conf_thresh": 0.5)";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {document(R"("iou_thresh": 1.5, "iof_thresh": 0.5, "conf_thresh": 0.5)"),
         "YOLOv5::loadConfig(): invalid IoU thresh 1.500000"},
        {document(R"("iou_thresh": 0.5, "iof_thresh": 0, "conf_thresh": 0.5)"),
         "YOLOv5::loadConfig(): invalid IoF thresh 0.000000"},
        {document(R"("iou_thresh": 0.5, "iof_thresh": 0.5, "conf_thresh": 1)"),
         "YOLOv5::loadConfig(): invalid conf thresh 1.000000"},
        {document(ok, R"("anchors": [[[10, 13], [16, 30], [33, 23]], [[30, 61], [62, 45], [59, 119]]])"),
         "YOLOv5::loadConfig(): invalid stride number 2"},
        {document(ok, R"("anchors": [[[10, 13], [16, 30], [33, 23]], [[30, 61], [62, 45]], [[1, 2], [3, 4], [5, 6]]])"),
         "YOLOv5::loadConfig(): invalid anchor number per stride 2"},
        {document(
             ok,
             R"("anchors": [[[10, 13], [16, 30, 1], [33, 23]], [[1, 2], [3, 4], [5, 6]], [[1, 2], [3, 4], [5, 6]]])"),
         "YOLOv5::loadConfig(): invalid anchor size 3"},
        {document(R"("iou_thresh": "0.5", "iof_thresh": 0.5, "conf_thresh": 0.5)"),
         "YOLOv5::loadConfig(): [json.exception.type_error.302] type must be number, but is string"},
        {document(R"("iof_thresh": 0.5, "conf_thresh": 0.5)"),
         "YOLOv5::loadConfig(): [json.exception.out_of_range.403] key 'iou_thresh' not found"},
        {document(
             ok,
             R"("anchors": [[[10, 13], [16, 30], [33, "wide"]], [[1, 2], [3, 4], [5, 6]], [[1, 2], [3, 4], [5, 6]]])"),
         "YOLOv5::loadConfig(): [json.exception.type_error.302] type must be number, but is string"},
    };
    for (const auto& [text, message] : cases) {
        YoloProbe detector;
        EXPECT_EQ(detector.loadConfigDocument(text), message) << text;
    }
    YoloProbe detector;
    EXPECT_EQ(
        detector.loadConfigDocument("{not json").rfind("YOLOv5::loadConfig(): [json.exception.parse_error.101]", 0),
        0u);
}

}  // namespace
