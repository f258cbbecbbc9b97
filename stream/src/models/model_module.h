// The inference runtime behind the three models: one loaded network, run by tensor names.
//
// This is the only place that knows the runtime (OpenCV's dnn module); the models speak in named
// float tensors (cv::Mat blobs) and would run unchanged on another runtime behind this class. A module
// keeps the bytes it was read from, so that clone() can build an independent second network: one
// network must never run two forward passes at once, so every thread that runs a model runs its own
// clone.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace cvml {

class ModelModule {
public:
    // The network of a model file's bytes with the given input and output tensor names; null when the
    // bytes are no network this runtime loads, or it lacks one of the outputs.
    static std::unique_ptr<ModelModule> load(std::shared_ptr<const std::vector<char>> bytes,
                                             std::vector<std::string> inputs, std::vector<std::string> outputs);
    ~ModelModule();
    ModelModule(const ModelModule&) = delete;
    ModelModule& operator=(const ModelModule&) = delete;

    // A second, independent network from the same bytes and names (null if it cannot be built).
    std::unique_ptr<ModelModule> clone() const;
    // True when both were built from the same bytes: one is the other's clone, or both are clones of one
    // module. Modules loaded separately, even from the same file, hold bytes of their own.
    bool sharesBytesWith(const ModelModule& other) const;

    // Runs the network: inputs[i] (an NCHW float blob) feeds the i-th input name; the result holds one
    // blob per output name, in their order. The blobs may share memory with the network: read them
    // before the next forward pass of this module. Throws when the network cannot run the inputs.
    std::vector<cv::Mat> forward(const std::vector<cv::Mat>& inputs);

private:
    struct Network;
    explicit ModelModule(std::unique_ptr<Network> network);

    std::unique_ptr<Network> network_;
};

// The bytes of the file at `path`; null when it cannot be read.
std::shared_ptr<const std::vector<char>> readModelFile(const std::string& path);

}  // namespace cvml
