// The build generates ONNX test models with the system's Python and onnx; OpenCV's dnn loads them
// from a file and from a buffer and runs them to a known answer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include <opencv2/dnn.hpp>

namespace {

const std::string kModel = std::string(PANO_TEST_MODELS) + "/grey.onnx";

void expectGrey(cv::dnn::Net net) {
    ASSERT_FALSE(net.empty());
    const int shape[] = {1, 3, 4, 4};
    cv::Mat rgb(4, shape, CV_32F);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i) rgb.ptr<float>(0, c)[i] = static_cast<float>((c + 1) * i) / 100.f;
    net.setInput(rgb, "rgb");
    const cv::Mat grey = net.forward("grey");
    ASSERT_EQ(grey.total(), 16u);
    for (int i = 0; i < 16; ++i) {
        const float expected = (0.299f * i + 0.587f * 2 * i + 0.114f * 3 * i) / 100.f + 0.5f;
        EXPECT_NEAR(grey.ptr<float>(0, 0)[i], expected, 1e-5) << i;
    }
}

TEST(GeneratedModelTest, LoadsFromFileAndRunsToItsKnownAnswer) {
    expectGrey(cv::dnn::readNetFromONNX(kModel));
}

TEST(GeneratedModelTest, LoadsFromBufferAndRunsToItsKnownAnswer) {
    std::ifstream file(kModel, std::ios::binary);
    ASSERT_TRUE(file) << kModel;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    expectGrey(cv::dnn::readNetFromONNX(bytes.data(), bytes.size()));
}

}  // namespace
