// The evaluator's neural-network runtime: an ONNX model run by OpenCV's dnn module on the CPU.
//
// This is the one seam between the models (BaseModel and its subclasses) and the inference engine:
// the models see declared tensors, a session that is either ready or not, and runs that return a
// status. Another engine can take its place without touching the models.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "runtime/onnx_signature.h"

namespace shotgrade {

class OnnxModel {
public:
    // Declared inputs with a dimension above kMaxInputSide, or above kMaxInputElements elements, are
    // not run: the dry run would allocate them. The evaluator's models refuse such inputs anyway
    // (BaseModel), as no step after the networks handles sides that long.
    static constexpr int64_t kMaxInputSide = 4096;
    static constexpr int64_t kMaxInputElements = int64_t{1} << 26;

    // Reads and imports the model file; null when it cannot be read, is not an ONNX model or
    // cannot be imported.
    static std::unique_ptr<OnnxModel> createFromFile(const std::string& path);

    const std::vector<TensorInfo>& inputs() const { return mSignature.inputs; }
    // Declared names and element types; once the session is created, the shapes it computed.
    const std::vector<TensorInfo>& outputs() const { return mSignature.outputs; }

    // Makes the network ready to run at its declared input shapes: one forward pass on zeros,
    // which also fixes every output's shape. False when that pass fails. A network without inputs,
    // or with an input that has no static float shape within kMaxInputSide and kMaxInputElements, cannot be made
    // ready; that is left to the caller's input checks, so this returns true and the network stays
    // not ready.
    bool createSession();

    // Feeds `inputs` (name -> blob), runs the network and sets `outputs` (name -> blob; the blobs
    // share the network's memory until the next run). 0 on success, else OpenCV's error code.
    int runSession(const std::map<std::string, cv::Mat>& inputs, std::map<std::string, cv::Mat>& outputs);

private:
    OnnxModel() = default;

    cv::dnn::Net mNet;
    GraphSignature mSignature;
    std::vector<std::string> mOutputNames;
    bool mReady = false;
};

}  // namespace shotgrade
