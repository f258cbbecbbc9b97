/*
 * Loads a ModelModule as a ModelSpec describes it and runs it with a timing log. The spec supplies
 * the tensor names, the messages and the warm-up shapes, while loadOrFail turns a null module into
 * the exception callers see.
 */
#include "models/model_spec.h"

namespace cvml {
namespace {

[[noreturn]] void failLoad(const ModelSpec& spec) {
    LOGE("%s", spec.load_failure_log.c_str());
    throw std::runtime_error(spec.name + " failed to load model");
}

std::unique_ptr<ModelModule> loadOrFail(const ModelSpec& spec, std::shared_ptr<const std::vector<char>> bytes) {
    std::unique_ptr<ModelModule> module = ModelModule::load(std::move(bytes), spec.inputs, spec.outputs);
    if (!module) failLoad(spec);
    return module;
}

}  // namespace

std::unique_ptr<ModelModule> loadModelFile(const ModelSpec& spec, const char* path) {
    return loadOrFail(spec, path != nullptr ? readModelFile(path) : nullptr);
}

// Copies the bytes into a shared vector that the module can keep, then proves the network runs
// before returning it.
std::unique_ptr<ModelModule> loadModelBuffer(const ModelSpec& spec, const void* buffer, size_t length) {
    if (buffer == nullptr) failLoad(spec);
    const char* bytes = static_cast<const char*>(buffer);
    std::unique_ptr<ModelModule> module = loadOrFail(spec, std::make_shared<std::vector<char>>(bytes, bytes + length));
    std::vector<cv::Mat> zeros;
    // One tensor per shape, in the order of spec.inputs, because forward pairs blobs with names by
    // position and throws when the counts differ.
    for (const std::vector<int>& shape : spec.warm_up_shapes) {
        zeros.emplace_back(static_cast<int>(shape.size()), shape.data(), CV_32F, cv::Scalar(0));
    }
    try {
        module->forward(zeros);
    } catch (const std::exception&) {
        failLoad(spec);
    }
    return module;
}

std::vector<cv::Mat> timedForward(const ModelSpec& spec, ModelModule& module, const std::vector<cv::Mat>& inputs) {
    const int64_t start = cv::getTickCount();
    std::vector<cv::Mat> outputs = module.forward(inputs);
    // Ticks divided by ticks per second: 50,000,000 ticks at 1,000,000,000 per second log 0.05.
    LOGD("%s time: %f", spec.timing_label.c_str(),
         static_cast<double>(cv::getTickCount() - start) / cv::getTickFrequency());
    return outputs;
}

}  // namespace cvml
