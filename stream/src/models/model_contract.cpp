/*
 * Turns model bytes from a file or a memory buffer into a ready ModelModule, and times forward
 * passes. Both loaders go through loadOrFail, and each failure they detect ends in failLoad, so
 * callers get a usable module or one uniform exception.
 */
#include "models/model_contract.h"

namespace cvml {
namespace {

[[noreturn]] void failLoad(const ModelContract& contract) {
    LOGE("%s", contract.load_failure_log.c_str());
    throw std::runtime_error(contract.name + " failed to load model");
}

std::unique_ptr<ModelModule> loadOrFail(const ModelContract& contract, std::shared_ptr<const std::vector<char>> bytes) {
    std::unique_ptr<ModelModule> module = ModelModule::load(std::move(bytes), contract.inputs, contract.outputs);
    if (!module) failLoad(contract);
    return module;
}

}  // namespace

std::unique_ptr<ModelModule> loadModelFile(const ModelContract& contract, const char* path) {
    // A null path becomes null bytes, which ModelModule::load answers with null, so it fails like
    // an unreadable file.
    return loadOrFail(contract, path != nullptr ? readModelFile(path) : nullptr);
}

std::unique_ptr<ModelModule> loadModelBuffer(const ModelContract& contract, const void* buffer, size_t length) {
    // Tested before the pointer arithmetic below; the bytes are then copied, so the module does
    // not depend on the caller's buffer.
    if (buffer == nullptr) failLoad(contract);
    const char* bytes = static_cast<const char*>(buffer);
    std::unique_ptr<ModelModule> module =
        loadOrFail(contract, std::make_shared<std::vector<char>>(bytes, bytes + length));
    std::vector<cv::Mat> zeros;
    for (const std::vector<int>& shape : contract.warm_up_shapes) {
        zeros.emplace_back(static_cast<int>(shape.size()), shape.data(), CV_32F, cv::Scalar(0));
    }
    try {
        module->forward(zeros);
    } catch (const std::exception&) {
        // The module is a local unique_ptr, so this throw also destroys the network that could not
        // run.
        failLoad(contract);
    }
    return module;
}

std::vector<cv::Mat> timedForward(const ModelContract& contract, ModelModule& module,
                                  const std::vector<cv::Mat>& inputs) {
    // The inputs arrive already built, so the time covers the forward pass alone.
    const int64_t start = cv::getTickCount();
    std::vector<cv::Mat> outputs = module.forward(inputs);
    LOGD("%s time: %f", contract.timing_label.c_str(),
         static_cast<double>(cv::getTickCount() - start) / cv::getTickFrequency());
    return outputs;
}

}  // namespace cvml
