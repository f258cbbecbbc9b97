// The runtime seam: declared signatures read from the model bytes, the OpenCV network run on the
// generated models, and the image preprocessor's sampling.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include <opencv2/imgproc.hpp>

#include "runtime/image_preprocessor.h"
#include "runtime/onnx_model.h"
#include "runtime/onnx_signature.h"
#include "test_support.h"

namespace {

using namespace shotgrade;
using shotgrade::testing::modelPath;

// Uses EXPECT because ASSERT needs a function that returns void. A file that cannot be opened is
// reported with its path and gives an empty vector.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Goes through the bytes alone, without creating an OnnxModel, so a failure here points at the
// signature reader.
GraphSignature signatureOf(const std::string& model) {
    const std::vector<uint8_t> bytes = fileBytes(modelPath(model));
    GraphSignature signature;
    EXPECT_TRUE(readGraphSignature(bytes.data(), bytes.size(), signature)) << model;
    return signature;
}

// The three grids belong to strides 8, 16 and 32, so the middle one has 64 / 16 = 4 cells a side;
// its 7 channels are the five box values and two classes.
TEST(SignatureTest, ReadsDeclaredInputsAndOutputsWithoutTheWeights) {
    const GraphSignature yolo = signatureOf("yolo_test_64.onnx");
    ASSERT_EQ(yolo.inputs.size(), 1u);
    EXPECT_EQ(yolo.inputs[0].name, "images");
    EXPECT_EQ(yolo.inputs[0].elementType, kOnnxFloat);
    EXPECT_EQ(yolo.inputs[0].dims, (std::vector<int64_t>{1, 3, 64, 64}));
    ASSERT_EQ(yolo.outputs.size(), 3u);
    EXPECT_EQ(yolo.outputs[0].name, "p3_s8");
    EXPECT_EQ(yolo.outputs[2].name, "p5_s32");
    EXPECT_EQ(yolo.outputs[1].dims, (std::vector<int64_t>{1, 3, 4, 4, 7}));

    // A dimension without a fixed size reads as -1. That lets the load checks tell it from a real
    // size and refuse it.
    EXPECT_EQ(signatureOf("input_dynamic.onnx").inputs[0].dims, (std::vector<int64_t>{-1, 3, 64, 64}));
    EXPECT_EQ(signatureOf("input_uint8.onnx").inputs[0].elementType, 2);  // UINT8
    EXPECT_EQ(signatureOf("input_two.onnx").inputs.size(), 2u);
}

TEST(SignatureTest, MalformedBytesAreRefused) {
    const std::vector<std::vector<uint8_t>> malformed = {
        {},                                                                  // no graph
        {0x3a, 0x05, 0x01},                                                  // graph longer than the bytes
        {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01},  // endless varint
        {0x0b},                                                              // a group
        {0x00, 0x01},                                                        // field number 0
        {0x3a, 0x02, 0x5a, 0x05},                                            // an input longer than its graph
    };
    // A failure prints the length of the byte sequence, which is enough to find most entries in
    // the list.
    for (const std::vector<uint8_t>& bytes : malformed) {
        GraphSignature signature;
        EXPECT_FALSE(readGraphSignature(bytes.data(), bytes.size(), signature)) << bytes.size();
    }
    GraphSignature signature;
    // data() of an empty vector may or may not be null, so the null pointer gets a call of its
    // own.
    EXPECT_FALSE(readGraphSignature(nullptr, 0, signature));
}

// The result is ignored on purpose: a cut between two fields can leave bytes that still read as a
// valid graph. What counts is that no prefix makes the reader leave its buffer.
TEST(SignatureTest, EveryTruncationOfAModelIsReadWithinItsBytes) {
    const std::vector<uint8_t> bytes = fileBytes(modelPath("unet_test_64.onnx"));
    for (size_t size = 0; size < bytes.size(); ++size) {
        // An exact-size copy, so that a read past the end is caught by the sanitizer build.
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + size);
        GraphSignature signature;
        readGraphSignature(prefix.data(), prefix.size(), signature);
    }
}

// After createSession the outputs must have all five dimensions that YOLOv5::loadModel checks,
// with grids of 64 / 8 = 8 and 64 / 32 = 2 cells a side. The return value 0 means success, so a
// run before the session exists must give another.
TEST(OnnxModelTest, TheSessionFixesTheFiveDimensionalOutputs) {
    const auto model = OnnxModel::createFromFile(modelPath("yolo_test_64.onnx"));
    ASSERT_TRUE(model);
    std::map<std::string, cv::Mat> outputs;
    EXPECT_NE(model->runSession({}, outputs), 0);  // not ready before its session exists
    ASSERT_TRUE(model->createSession());
    EXPECT_EQ(model->outputs()[0].dims, (std::vector<int64_t>{1, 3, 8, 8, 7}));
    EXPECT_EQ(model->outputs()[2].dims, (std::vector<int64_t>{1, 3, 2, 2, 7}));
}

TEST(OnnxModelTest, TheDetectorStandInAnswersFromEachCellsColour) {
    const auto model = OnnxModel::createFromFile(modelPath("yolo_test_64.onnx"));
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->createSession());
    // Red everywhere, plus green in input cell (x 3, y 5) of stride 8.
    const int shape[] = {1, 3, 64, 64};
    cv::Mat input(4, shape, CV_32F, cv::Scalar(0));
    // The Mat is only a header over the red plane inside the tensor, so setTo writes into the
    // input itself. The next line does the same for green, where the rectangle starts at 3 * 8 =
    // 24 and 5 * 8 = 40.
    cv::Mat(64, 64, CV_32F, input.ptr<float>(0, 0)).setTo(1);
    cv::Mat(64, 64, CV_32F, input.ptr<float>(0, 1))(cv::Rect(24, 40, 8, 8)).setTo(1);
    std::map<std::string, cv::Mat> outputs;
    ASSERT_EQ(model->runSession({{"images", input}}, outputs), 0);

    const cv::Mat& s8 = outputs.at("p3_s8");
    const int C = 7;
    // The same order as in the decoder: anchor, row, column, channel. cell(1, 5, 3) starts at 7 *
    // (3 + 8 * (5 + 8)) = 749.
    const auto cell = [&](int a, int y, int x) { return s8.ptr<float>() + C * (x + 8 * (y + a * 8)); };
    EXPECT_NEAR(cell(0, 0, 0)[0], 0, 1e-5);                     // tx
    // sigmoid(5) is about 0.99, well above the detector's threshold of 0.5, while the -20 of the
    // other anchors is practically 0. So a red cell gives one box per grid and not three.
    EXPECT_NEAR(cell(0, 0, 0)[4], 5, 1e-4);                     // obj from red
    EXPECT_NEAR(cell(0, 5, 3)[2] - cell(0, 0, 0)[2], 3, 1e-4);  // green widens
    EXPECT_NEAR(cell(1, 5, 3)[4], -20, 1e-4);                   // other anchors
    // Both classes score the same, a tie that the decoder settles for label 0.
    EXPECT_NEAR(cell(0, 0, 0)[5], 6, 1e-5);
    EXPECT_NEAR(cell(0, 0, 0)[6], 6, 1e-5);
}

// Without a call of setMatrix the preprocessor maps each input pixel to the same photo pixel. A
// row holds 12 bytes of pixels in 20, so code that ignored the stride would read 0xEE in the
// second row.
TEST(PreprocessorTest, TheIdentityCopiesRgbPlanesScaledAndHonoursTheStride) {
    // 3 x 2 pixels in rows of 20 bytes; the 8 padding bytes of each row are 0xEE.
    std::vector<uint8_t> rows(2 * 20, 0xEE);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = &rows[y * 20 + 4 * x];
            // The channels get separate ranges, 0 to 21, 100 to 102 and 200 to 201, and alpha a 7
            // found in none of them, so swapped planes cannot go unnoticed.
            p[0] = static_cast<uint8_t>(10 * x + y);
            p[1] = static_cast<uint8_t>(100 + x);
            p[2] = static_cast<uint8_t>(200 + y);
            p[3] = 7;
        }
    }
    // The tensor is batch, channel, height, width, so each plane is 2 rows of 3 values.
    const int shape[] = {1, 3, 2, 3};
    cv::Mat tensor(4, shape, CV_32F);
    ImagePreprocessor preprocessor;
    preprocessor.convert(rows.data(), 3, 2, 20, tensor);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_FLOAT_EQ(tensor.ptr<float>(0, 0)[3 * y + x], (10 * x + y) / 255.f);
            EXPECT_FLOAT_EQ(tensor.ptr<float>(0, 1)[3 * y + x], (100 + x) / 255.f);
            EXPECT_FLOAT_EQ(tensor.ptr<float>(0, 2)[3 * y + x], (200 + y) / 255.f);
        }
    }
}

TEST(PreprocessorTest, TheMatrixMapsInputToPhotoPointsBilinearlyWithZerosOutside) {
    // A horizontal ramp: pixel x has red 8 x. Input x samples photo x / 2 - 1.
    cv::Mat photo(1, 16, CV_8UC4);
    for (int x = 0; x < 16; ++x) photo.at<cv::Vec4b>(0, x) = cv::Vec4b(static_cast<uint8_t>(8 * x), 0, 0, 255);
    const int shape[] = {1, 3, 1, 40};
    cv::Mat tensor(4, shape, CV_32F);
    ImagePreprocessor preprocessor;
    // The matrix leads from input to photo: photo x = 0.5 * x - 1, and y is unchanged. Input 31
    // falls on 14.5, halfway between the reds 112 and 120, hence 116. Input 39 falls on 18.5, past
    // the last pixel at 15, and must be 0.
    preprocessor.setMatrix({0.5, 0, -1, 0, 1, 0});
    preprocessor.convert(photo.data, 16, 1, photo.step, tensor);
    const float* red = tensor.ptr<float>(0, 0);
    EXPECT_EQ(red[0], 0);                   // photo x -1: outside
    EXPECT_EQ(red[2], 0);                   // photo x 0
    EXPECT_FLOAT_EQ(red[3], 4 / 255.f);     // photo x 0.5: halfway between 0 and 8
    EXPECT_FLOAT_EQ(red[10], 32 / 255.f);   // photo x 4
    EXPECT_FLOAT_EQ(red[31], 116 / 255.f);  // photo x 14.5
    EXPECT_EQ(red[39], 0);                  // photo x 18.5: outside
}

TEST(PreprocessorTest, SamplesAsOpenCVsWarpOfTheWholeInput) {
    cv::Mat photo(131, 97, CV_8UC4);
    cv::randu(photo, 0, 256);
    const int shape[] = {1, 3, 80, 90};
    const double angle = 0.3;
    // The last matrix moves every sample 500 pixels to the right, past the photo's 97 columns, so
    // the whole tensor has to become 0.
    const cv::Matx23d matrices[] = {
        {1.4, 0, -20, 0, 1.4, 0},                                                        // letterbox
        {97 / 90.0, 0, 0, 0, 131 / 80.0, 0},                                             // stretch
        {std::cos(angle), -std::sin(angle), 30, std::sin(angle), std::cos(angle), -10},  // turn
        {1, 0, 500, 0, 1, 0},                                                            // nothing of the photo
    };
    for (const cv::Matx23d& matrix : matrices) {
        cv::Mat reference;
        // WARP_INVERSE_MAP makes OpenCV read the matrix as leading from output to photo, the
        // direction setMatrix uses; without it the matrix would be inverted first.
        cv::warpAffine(photo, reference, matrix, cv::Size(90, 80), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_CONSTANT, cv::Scalar::all(0));
        // The reference lies in [0, 1], so a value left at -1 would differ by at least 1 and fail
        // the comparison.
        cv::Mat tensor(4, shape, CV_32F, cv::Scalar(-1));
        ImagePreprocessor preprocessor;
        preprocessor.setMatrix(matrix);
        preprocessor.convert(photo.data, photo.cols, photo.rows, photo.step, tensor);
        for (int c = 0; c < 3; ++c) {
            // A header over one plane of the tensor, compared with the same channel of the
            // reference after that is scaled to [0, 1].
            const cv::Mat plane(80, 90, CV_32F, tensor.ptr<float>(0, c));
            cv::Mat expected;
            cv::extractChannel(reference, expected, c);
            expected.convertTo(expected, CV_32F, 1 / 255.0);
            // OpenCV rounds its fixed-point sampling positions from each row's start: one level apart at most.
            EXPECT_LE(cv::norm(plane, expected, cv::NORM_INF), 1.01 / 255) << matrix << c;
        }
    }
}

TEST(PreprocessorTest, AcceptsOnlyReadablePhotos) {
    const uint8_t pixel[4] = {};
    EXPECT_TRUE(ImagePreprocessor::accepts(pixel, 1, 1, 4));
    EXPECT_FALSE(ImagePreprocessor::accepts(nullptr, 1, 1, 4));
    EXPECT_FALSE(ImagePreprocessor::accepts(pixel, 0, 1, 4));
    EXPECT_FALSE(ImagePreprocessor::accepts(pixel, 1, 0, 4));
    // Two pixels need 8 bytes, so a stride of 7 is refused.
    EXPECT_FALSE(ImagePreprocessor::accepts(pixel, 2, 1, 7));
    // The stride is long enough here, so the refusal is due to the side alone: 32767 is the
    // longest taken. The array holds a single pixel, so accepts has to decide from the numbers
    // without reading the photo.
    EXPECT_FALSE(ImagePreprocessor::accepts(pixel, 32768, 1, 4 * 32768));
    EXPECT_TRUE(ImagePreprocessor::accepts(pixel, 32767, 1, 4 * 32767));
}

}  // namespace
