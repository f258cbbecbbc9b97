#include "models/model_module.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include <opencv2/dnn.hpp>

#include "pano/onnx/graph_check.h"
#include "stream_log.h"

namespace cvml {

struct ModelModule::Network {
    std::shared_ptr<const std::vector<char>> bytes;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    cv::dnn::Net net;
};

namespace {

// Every model runs in full precision on the CPU with four threads. The thread count is OpenCV's
// process-wide setting, so it is set once, when the first network is built. The same once also creates
// OpenCV's layer registry, which OpenCV creates lazily without synchronisation: two threads loading their
// first networks together would race on it.
void configureRuntimeOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        cv::setNumThreads(4);
        cv::dnn::LayerParams identity;
        cv::dnn::LayerFactory::createLayerInstance("Identity", identity);
    });
}

}  // namespace

std::unique_ptr<ModelModule> ModelModule::load(std::shared_ptr<const std::vector<char>> bytes,
                                               std::vector<std::string> inputs, std::vector<std::string> outputs) {
    if (!bytes || bytes->empty()) return nullptr;
    // OpenCV's importer trusts the file's tensors and node inputs (graph_check.h).
    std::string fault;
    if (!pano::onnx::checkGraph(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), fault)) {
        LOGE("Error: the model file is unsound: %s", fault.c_str());
        return nullptr;
    }
    configureRuntimeOnce();
    auto network = std::make_unique<Network>();
    try {
        network->net = cv::dnn::readNetFromONNX(bytes->data(), bytes->size());
    } catch (const std::exception&) {
        return nullptr;
    }
    if (network->net.empty()) return nullptr;
    for (const std::string& output : outputs) {
        if (network->net.getLayerId(output) < 0) return nullptr;
    }
    // Fusion stays off: OpenCV's fusion drops a constant scale that follows the product of two inputs.
    network->net.enableFusion(false);
    network->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    network->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    network->bytes = std::move(bytes);
    network->inputs = std::move(inputs);
    network->outputs = std::move(outputs);
    return std::unique_ptr<ModelModule>(new ModelModule(std::move(network)));
}

ModelModule::ModelModule(std::unique_ptr<Network> network) : network_(std::move(network)) {}

ModelModule::~ModelModule() = default;

std::unique_ptr<ModelModule> ModelModule::clone() const {
    return load(network_->bytes, network_->inputs, network_->outputs);
}

bool ModelModule::sharesBytesWith(const ModelModule& other) const {
    return network_->bytes == other.network_->bytes;
}

std::vector<cv::Mat> ModelModule::forward(const std::vector<cv::Mat>& inputs) {
    if (inputs.size() != network_->inputs.size()) {
        throw std::invalid_argument("the model takes " + std::to_string(network_->inputs.size()) + " inputs, given " +
                                    std::to_string(inputs.size()));
    }
    for (size_t i = 0; i < inputs.size(); ++i) network_->net.setInput(inputs[i], network_->inputs[i]);
    std::vector<cv::Mat> outputs;
    network_->net.forward(outputs, std::vector<cv::String>(network_->outputs.begin(), network_->outputs.end()));
    return outputs;
}

std::shared_ptr<const std::vector<char>> readModelFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return nullptr;
    auto bytes =
        std::make_shared<std::vector<char>>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) return nullptr;
    return bytes;
}

}  // namespace cvml
