/*
 * Loads an ONNX file into an OpenCV network and runs it by tensor name. The calls go in order:
 * createFromFile checks and imports the bytes, createSession does a dry run on zeros and records
 * the real output shapes, and runSession then serves the actual inputs. mReady links the last two,
 * as runSession refuses to work until it is set. OpenCV exceptions from import and runs are caught
 * here and become a null pointer or an error code.
 */
#include "runtime/onnx_model.h"

#include <fstream>
#include <iterator>
#include <mutex>

#include "pano/onnx/graph_check.h"

namespace shotgrade {
namespace {

// The engine's default schedule runs a session on four CPU threads. OpenCV's thread count is
// process-wide, so it is set once, when the first model loads.
void useFourThreads() {
    static std::once_flag once;
    std::call_once(once, [] { cv::setNumThreads(4); });
}

// The dimensions of a static float tensor within kMaxInputSide and kMaxInputElements; empty otherwise.
std::vector<int> runnableShape(const TensorInfo& input) {
    if (input.elementType != kOnnxFloat || input.dims.empty()) return {};
    std::vector<int> shape;
    int64_t elements = 1;
    for (const int64_t dim : input.dims) {
        if (dim <= 0 || dim > OnnxModel::kMaxInputSide) return {};
        // Checking after each factor keeps the product from overflowing: it is at most 2^26 before
        // the multiplication and a dimension at most 2^12, so it never passes 2^38. A 1 x 3 x 4096
        // x 4096 input has 50331648 elements and passes, while a batch of 2 is refused.
        elements *= dim;
        if (elements > OnnxModel::kMaxInputElements) return {};
        shape.push_back(static_cast<int>(dim));
    }
    return shape;
}

}  // namespace

std::unique_ptr<OnnxModel> OnnxModel::createFromFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return nullptr;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return nullptr;

    std::unique_ptr<OnnxModel> model(new OnnxModel());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (!readGraphSignature(data, bytes.size(), model->mSignature)) return nullptr;
    // OpenCV's importer trusts the file's tensors and node inputs (graph_check.h).
    std::string fault;
    if (!pano::onnx::checkGraph(data, bytes.size(), fault)) return nullptr;
    try {
        model->mNet = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
    } catch (const cv::Exception&) {
        return nullptr;
    }
    if (model->mNet.empty()) return nullptr;
    // OpenCV's fusion drops some constant scales of ONNX graphs; the models run unfused.
    model->mNet.enableFusion(false);
    model->mNet.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    model->mNet.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    // The order matters: runSession requests the blobs with this list and pairs them with the
    // names by index.
    for (const TensorInfo& output : model->mSignature.outputs) model->mOutputNames.push_back(output.name);
    useFourThreads();
    return model;
}

bool OnnxModel::createSession() {
    if (mSignature.inputs.empty()) return true;
    std::map<std::string, cv::Mat> zeros;
    for (const TensorInfo& input : mSignature.inputs) {
        const std::vector<int> shape = runnableShape(input);
        if (shape.empty()) return true;
        zeros[input.name] = cv::Mat(static_cast<int>(shape.size()), shape.data(), CV_32F, cv::Scalar(0));
    }
    // Set before the dry run because runSession rejects calls while it is false, and taken back if
    // the pass fails.
    mReady = true;
    std::map<std::string, cv::Mat> outputs;
    if (runSession(zeros, outputs) != 0) {
        mReady = false;
        return false;
    }
    for (TensorInfo& output : mSignature.outputs) {
        const cv::Mat& blob = outputs[output.name];
        // Replaces the declared dimensions, which may contain -1, with those the network really
        // produced.
        output.dims.assign(blob.size.p, blob.size.p + blob.dims);
    }
    return true;
}

int OnnxModel::runSession(const std::map<std::string, cv::Mat>& inputs, std::map<std::string, cv::Mat>& outputs) {
    if (!mReady) return cv::Error::StsNullPtr;
    try {
        for (const auto& [name, blob] : inputs) mNet.setInput(blob, name);
        std::vector<cv::Mat> blobs;
        mNet.forward(blobs, mOutputNames);
        // Checked before the pairing below, which would otherwise leave outputs without a blob or
        // index past the names.
        if (blobs.size() != mOutputNames.size()) return cv::Error::StsUnmatchedSizes;
        for (size_t i = 0; i < blobs.size(); ++i) outputs[mOutputNames[i]] = blobs[i];
        return 0;
    } catch (const cv::Exception& e) {
        // A code of 0 would look like success to the caller, so it is replaced by a generic error.
        return e.code != 0 ? e.code : cv::Error::StsError;
    }
}

}  // namespace shotgrade
