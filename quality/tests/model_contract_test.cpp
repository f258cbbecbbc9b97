// The model contract as both networks check it at load, and the initialisation rules of BaseModel.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "shotgrade/unet.h"
#include "shotgrade/yolov5.h"
#include "test_support.h"

namespace {

using shotgrade::testing::inferOn;
using shotgrade::testing::kWhite;
using shotgrade::testing::modelPath;
using shotgrade::testing::photo;

// One model file, the network that must refuse it and the exact text init has to return.
struct ContractCase {
    bool detector;  // YOLOv5, else Unet
    const char* model;
    const char* message;
};

// Returns the base type, so one test body serves both networks through the virtual calls.
std::unique_ptr<BaseModel> makeModel(bool detector) {
    if (detector) return std::make_unique<YOLOv5>();
    return std::make_unique<Unet>();
}

class ContractTest : public ::testing::TestWithParam<ContractCase> {};

// Beyond the message, a refused model must leave the object uninitialised: infer then fails before
// it adds anything, which the lone 7 in the result shows.
TEST_P(ContractTest, InitRefusesTheModelWithItsMessage) {
    const ContractCase& c = GetParam();
    auto model = makeModel(c.detector);
    EXPECT_EQ(model->init(modelPath(c.model), ""), c.message);
    std::vector<float> result{7};
    EXPECT_EQ(inferOn(*model, photo(64, 64), result), "BaseModel::infer(): model not initialized");
    EXPECT_EQ(result, std::vector<float>{7});
}

// The checks on the input are shared and differ only in the prefix of the message, so both
// networks get nearly the same list. They run before the checks on the outputs, which is why a
// wrong input size is reported first, even for a model made for the other network. Each network
// also gets the other's working model and refuses it by the number of outputs. A side of 3 pixels
// is refused by Unet's own minimum of 4, since 3 / 4 would give the line search parameters of 0.
INSTANTIATE_TEST_SUITE_P(
    BrokenModels, ContractTest,
    ::testing::Values(
        ContractCase{true, "missing.onnx", "YOLOv5::loadModel(): createFromFile() failed"},
        ContractCase{true, "not_onnx.onnx", "YOLOv5::loadModel(): createFromFile() failed"},
        ContractCase{true, "cannot_run.onnx", "YOLOv5::loadModel(): createSession() failed"},
        ContractCase{true, "input_two.onnx", "YOLOv5::loadModel(): invalid input number"},
        ContractCase{true, "input_uint8.onnx", "YOLOv5::loadModel(): invalid input dimension type"},
        ContractCase{true, "input_rank3.onnx", "YOLOv5::loadModel(): invalid input dimension"},
        ContractCase{true, "input_one_channel.onnx", "YOLOv5::loadModel(): invalid input dimension"},
        ContractCase{true, "input_dynamic.onnx", "YOLOv5::loadModel(): invalid input dimension"},
        ContractCase{true, "yolo_two_outputs.onnx", "YOLOv5::loadModel(): invalid output number"},
        ContractCase{true, "unet_test_64.onnx", "YOLOv5::loadModel(): invalid output number"},
        ContractCase{true, "yolo_output_int64.onnx", "YOLOv5::loadModel(): invalid output dimension type"},
        ContractCase{true, "yolo_output_rank4.onnx", "YOLOv5::loadModel(): invalid output dimension"},
        ContractCase{true, "yolo_output_c5.onnx", "YOLOv5::loadModel(): invalid output dimension"},
        ContractCase{true, "yolo_output_unequal_strides.onnx", "YOLOv5::loadModel(): invalid output dimension"},
        ContractCase{true, "yolo_output_stride64.onnx", "YOLOv5::loadModel(): invalid output dimension"},
        ContractCase{true, "yolo_8192x64.onnx", "YOLOv5::loadModel(): invalid input dimension"},
        ContractCase{true, "unet_65536x64.onnx", "YOLOv5::loadModel(): invalid input dimension"},
        ContractCase{false, "missing.onnx", "Unet::loadModel(): createFromFile() failed"},
        ContractCase{false, "not_onnx.onnx", "Unet::loadModel(): createFromFile() failed"},
        ContractCase{false, "cannot_run.onnx", "Unet::loadModel(): createSession() failed"},
        ContractCase{false, "input_two.onnx", "Unet::loadModel(): invalid input number"},
        ContractCase{false, "input_uint8.onnx", "Unet::loadModel(): invalid input dimension type"},
        ContractCase{false, "input_rank3.onnx", "Unet::loadModel(): invalid input dimension"},
        ContractCase{false, "input_one_channel.onnx", "Unet::loadModel(): invalid input dimension"},
        ContractCase{false, "input_dynamic.onnx", "Unet::loadModel(): invalid input dimension"},
        ContractCase{false, "unet_input_3px.onnx", "Unet::loadModel(): invalid input dimension"},
        ContractCase{false, "unet_two_outputs.onnx", "Unet::loadModel(): invalid output number"},
        ContractCase{false, "yolo_test_64.onnx", "Unet::loadModel(): invalid output number"},
        ContractCase{false, "unet_output_int64.onnx", "Unet::loadModel(): invalid output dimension type"},
        ContractCase{false, "unet_mask_half.onnx", "Unet::loadModel(): invalid output dimension"},
        ContractCase{false, "unet_mask_two_channels.onnx", "Unet::loadModel(): invalid output dimension"},
        // A 65 536-pixel mask overflows the line finder's fixed point: the first photo corrupted the heap.
        ContractCase{false, "unet_65536x64.onnx", "Unet::loadModel(): invalid input dimension"},
        ContractCase{false, "yolo_8192x64.onnx", "Unet::loadModel(): invalid input dimension"}));

// The counterpart of the refused 8192 and 65536 pixel sides: 4096 still loads and gives a usable
// answer.
TEST(ModelInitTest, SidesUpTo4096AreTaken) {
    Unet segmenter;
    ASSERT_EQ(segmenter.init(modelPath("unet_4096x16.onnx"), ""), "");
    cv::Mat rgba = photo(16, 64);
    rgba.col(8).setTo(kWhite);  // a vertical line
    std::vector<float> result;
    ASSERT_EQ(inferOn(segmenter, rgba, result), "");
    // A count and the five floats of one segment are the least that a found line produces.
    ASSERT_GE(result.size(), 6u);
    // Folding stops at both 90 and -90, so a vertical line may come out with either sign,
    // depending on the order of its end points.
    EXPECT_EQ(std::abs(result[1]), 90);
}

// The first model passes the input checks and fails at its outputs, after the session was opened.
// The second init must replace what that attempt left behind. The plain photo then gives a count
// of 0, the real network's answer; a simulated result would have six values.
TEST(ModelInitTest, AFailedInitThenAGoodOneGivesAWorkingModel) {
    YOLOv5 detector;
    EXPECT_EQ(detector.init(modelPath("yolo_output_c5.onnx"), ""), "YOLOv5::loadModel(): invalid output dimension");
    EXPECT_EQ(detector.init(modelPath("yolo_test_64.onnx"), ""), "");
    std::vector<float> result;
    EXPECT_EQ(inferOn(detector, photo(64, 64), result), "");
    EXPECT_EQ(result, std::vector<float>{0});
}

// The second path names a file that cannot be loaded, so the empty message shows that it was not
// opened. The model from the first init goes on answering.
TEST(ModelInitTest, ASecondInitAfterASuccessfulOneChangesNothing) {
    Unet segmenter;
    ASSERT_EQ(segmenter.init(modelPath("unet_test_64.onnx"), ""), "");
    EXPECT_EQ(segmenter.init(modelPath("missing.onnx"), ""), "");
    std::vector<float> result;
    EXPECT_EQ(inferOn(segmenter, photo(64, 64), result), "");
    EXPECT_EQ(result, std::vector<float>{0});
}

// A null photo of size 0 would be refused by preprocess, so success shows that simulation skips
// it. Both networks append to the same vector, behind the 0 that is already there, which gives the
// layout the evaluator reads.
TEST(ModelInitTest, AnEmptyPathSimulatesWithoutLookingAtTheImage) {
    YOLOv5 detector;
    Unet segmenter;
    EXPECT_EQ(detector.init("", "ignored"), "");
    EXPECT_EQ(segmenter.init("", ""), "");
    std::vector<float> result{0};
    EXPECT_EQ(detector.infer(nullptr, 0, 0, 0, result), "");
    EXPECT_EQ(segmenter.infer(nullptr, 0, 0, 0, result), "");
    EXPECT_EQ(result, (std::vector<float>{0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0.5f, 1, 0.5f}));
}

// An empty path only switches to simulation and keeps the loaded model. A later path switches back
// to that model without being opened: missing.onnx succeeds here, and the count of 0 comes from
// the network loaded first.
TEST(ModelInitTest, AnEmptyPathAfterAModelSimulatesAndAPathBringsTheModelBack) {
    YOLOv5 detector;
    ASSERT_EQ(detector.init(modelPath("yolo_test_64.onnx"), ""), "");
    ASSERT_EQ(detector.init("", ""), "");
    std::vector<float> result;
    EXPECT_EQ(inferOn(detector, photo(64, 64), result), "");
    EXPECT_EQ(result, (std::vector<float>{1, 1, 0, 0, 1, 1}));
    ASSERT_EQ(detector.init(modelPath("missing.onnx"), ""), "");
    result.clear();
    EXPECT_EQ(inferOn(detector, photo(64, 64), result), "");
    EXPECT_EQ(result, std::vector<float>{0});
}

// init("x", "") fails with the message of loadConfig, not of loadModel, which shows the order:
// configuration first. YOLOv5 depends on it, as its loadModel looks up the anchors that the
// configuration supplies.
TEST(ModelInitTest, TheBaseModelImplementsNothing) {
    BaseModel model;
    std::vector<float> result;
    EXPECT_EQ(model.loadModel("x"), "BaseModel::loadModel() Not Implemented!!!");
    EXPECT_EQ(model.loadConfig("x"), "BaseModel::loadConfig() Not Implemented!!!");
    EXPECT_EQ(model.preprocess(nullptr, 1, 1, 4), "BaseModel::preprocess() Not Implemented!!!");
    EXPECT_EQ(model.postprocess(1, 1, result), "BaseModel::postprocess() Not Implemented!!!");
    EXPECT_EQ(model.simulate(result), "BaseModel::simulate() Not Implemented!!!");
    EXPECT_EQ(model.init("x", ""), "BaseModel::loadConfig() Not Implemented!!!");
    EXPECT_TRUE(result.empty());
}

// Both models are really loaded, as a simulating one would accept any photo. The refusal comes
// from each network's own preprocess, before inference, and leaves the result empty.
TEST(ModelInitTest, APhotoThatCannotBeReadIsRefused) {
    YOLOv5 detector;
    Unet segmenter;
    ASSERT_EQ(detector.init(modelPath("yolo_test_64.onnx"), ""), "");
    ASSERT_EQ(segmenter.init(modelPath("unet_test_64.onnx"), ""), "");
    const cv::Mat pixels = photo(40, 40);
    struct Bad {
        const uint8_t* rgba;
        int width;
        int height;
        size_t stride;
    };
    // The cases are a null pointer, a zero width, a negative height, a stride one byte short of 40
    // * 4 = 160, and a side that is too long although its stride fits. In the last one the buffer
    // holds only 6400 bytes, so the photo has to be refused from its numbers, before a pixel is
    // read.
    for (const Bad& bad : {Bad{nullptr, 40, 40, 160}, Bad{pixels.data, 0, 40, 160}, Bad{pixels.data, 40, -1, 160},
                           Bad{pixels.data, 40, 40, 159}, Bad{pixels.data, 40000, 1, 160000}}) {
        std::vector<float> result;
        EXPECT_EQ(detector.infer(bad.rgba, bad.width, bad.height, bad.stride, result),
                  "YOLOv5::preprocess(): invalid input");
        EXPECT_EQ(segmenter.infer(bad.rgba, bad.width, bad.height, bad.stride, result),
                  "Unet::preprocess(): invalid input");
        EXPECT_TRUE(result.empty());
    }
}

}  // namespace
