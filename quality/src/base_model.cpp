/*
 * Drives a network through a fixed sequence and turns failures into returned messages. init builds
 * the preprocessor, loads configuration and model through the subclass, then allocates the blobs;
 * infer fills the inputs, runs the session and lets the subclass read the outputs. Both phases
 * share the session and the blob maps, so init must succeed before infer can run an enabled model.
 */
#include "shotgrade/base_model.h"

#include <exception>

#include "runtime/image_preprocessor.h"
#include "runtime/onnx_model.h"

using shotgrade::ImagePreprocessor;
using shotgrade::kOnnxFloat;
using shotgrade::OnnxModel;
using shotgrade::TensorInfo;

namespace {

// Builds a zero-filled float array with as many dimensions as the tensor: 1 x 3 x 640 x 640 gives
// 1 228 800 values.
cv::Mat blobOfShape(const std::vector<int64_t>& dims) {
    const std::vector<int> shape(dims.begin(), dims.end());
    return cv::Mat(static_cast<int>(shape.size()), shape.data(), CV_32F, cv::Scalar(0));
}

}  // namespace

BaseModel::BaseModel() = default;

// Defined here, where ImagePreprocessor and OnnxModel are complete types; the header only declares
// them, and unique_ptr cannot delete an incomplete type.
BaseModel::~BaseModel() = default;

void BaseModel::initPreprocessor() {
    mPreprocessor = std::make_unique<ImagePreprocessor>();
}

// The defaults return an error rather than being pure virtual, so a subclass lacking an override
// still compiles and fails when the step is reached.
std::string BaseModel::loadModel(const std::string&) {
    return "BaseModel::loadModel() Not Implemented!!!";
}

std::string BaseModel::loadConfig(const std::string&) {
    return "BaseModel::loadConfig() Not Implemented!!!";
}

std::string BaseModel::preprocess(const uint8_t*, int, int, size_t) {
    return "BaseModel::preprocess() Not Implemented!!!";
}

std::string BaseModel::postprocess(int, int, std::vector<float>&) {
    return "BaseModel::postprocess() Not Implemented!!!";
}

std::string BaseModel::simulate(std::vector<float>&) {
    return "BaseModel::simulate() Not Implemented!!!";
}

std::string BaseModel::init(const std::string& modelPath, const std::string& config) {
    if (modelPath.empty()) {
        // A session loaded earlier is kept, so a later init with a path enables the model again
        // without reloading it.
        mEnabled = false;
        return {};
    }
    mEnabled = true;
    if (mInitialized) return {};
    try {
        initPreprocessor();
        std::string error = loadConfig(config);
        if (error.empty()) error = loadModel(modelPath);
        // mInitialized is still false here, so a later init repeats all the steps.
        if (!error.empty()) return error;
        mInputs.clear();
        mOutputs.clear();
        // loadModel must have set mInterpreter by now, normally through openSession. The blobs are
        // sized once and reused by later runs.
        for (const TensorInfo& input : mInterpreter->inputs()) mInputs[input.name] = blobOfShape(input.dims);
        for (const TensorInfo& output : mInterpreter->outputs()) mOutputs[output.name] = blobOfShape(output.dims);
        mInitialized = true;
        return {};
    } catch (const std::exception& e) {
        return std::string("BaseModel::init(): ") + e.what();
    }
}

std::string BaseModel::infer(const uint8_t* rgba, int width, int height, size_t stride, std::vector<float>& result) {
    try {
        // Tested before mInitialized because a disabled model may never have been initialised.
        if (!mEnabled) return simulate(result);
        if (!mInitialized) return "BaseModel::infer(): model not initialized";
        const std::string error = preprocess(rgba, width, height, stride);
        if (!error.empty()) return error;
        const int status = mInterpreter->runSession(mInputs, mOutputs);
        // Returning here keeps postprocess from reading outputs that the failed run did not
        // produce.
        if (status != 0) return "BaseModel::runSession() returned " + std::to_string(status);
        return postprocess(width, height, result);
    } catch (const std::exception& e) {
        return std::string("BaseModel::infer(): ") + e.what();
    }
}

std::string BaseModel::openSession(const std::string& path, const std::string& prefix, int& height, int& width) {
    mInterpreter = OnnxModel::createFromFile(path);
    if (!mInterpreter) return prefix + "createFromFile() failed";
    if (!mInterpreter->createSession()) return prefix + "createSession() failed";
    const std::vector<TensorInfo>& inputs = mInterpreter->inputs();
    if (inputs.size() != 1) return prefix + "invalid input number";
    // ONNX has no layout tag: an NCHW tensor of this contract is one of 32-bit floats.
    if (inputs[0].elementType != kOnnxFloat) return prefix + "invalid input dimension type";
    // Sides are bounded by what the steps after the networks handle: the segmenter's line finder
    // walks its mask in 16.16 fixed point, which overflows from 32 768 px, and every run allocates
    // the input and output blobs. The outputs' sides follow the input's (the mask's are equal, the
    // detector's grids are H and W over their strides).
    const std::vector<int64_t>& dims = inputs[0].dims;
    // The range is checked on the 64-bit value, so the casts to int below cannot truncate. Zero
    // and negative sides are refused too.
    const auto side = [](int64_t dim) { return dim > 0 && dim <= OnnxModel::kMaxInputSide; };
    if (dims.size() != 4 || dims[0] != 1 || dims[1] != 3 || !side(dims[2]) || !side(dims[3]))
        return prefix + "invalid input dimension";
    // The caller's variables are written only after every check has passed.
    height = static_cast<int>(dims[2]);
    width = static_cast<int>(dims[3]);
    return {};
}
