// What the three models (XFeature, Lightglue, UnitDetector) share: loading with its messages and
// warm-up, the process-wide published instance, and the timed forward pass.
//
// Each model class publishes the instance it constructs (atomic store, after a successful load), finds
// it again through getInstance (atomic load) and withdraws it on destruction under its mutex, with a
// compare-and-swap so that destroying an older instance leaves a newer one published, before its network
// is destroyed.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "models/model_module.h"
#include "stream_log.h"

namespace cvml {

// What tells one model class apart: its name in the messages, its tensors and its warm-up input.
struct ModelContract {
    std::string name;              // "XFeature": "XFeature loaded", "XFeature failed to load model", ...
    std::string timing_label;      // "<label> time: %f"
    std::string load_failure_log;  // logged at ERROR when a load fails
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::vector<std::vector<int>> warm_up_shapes;  // one zero-filled float tensor per input
};

// The module of the model file at `path` or of `length` bytes at `buffer`, or, when it cannot be
// loaded, logs the contract's failure line and throws std::runtime_error("<name> failed to load model").
// A module loaded from a buffer is warmed up by one forward pass on the warm-up inputs; a model that
// cannot run them fails to load the same way.
std::unique_ptr<ModelModule> loadModelFile(const ModelContract& contract, const char* path);
std::unique_ptr<ModelModule> loadModelBuffer(const ModelContract& contract, const void* buffer, size_t length);

// module.forward(inputs), logging "<label> time: %f" (seconds) at DEBUG.
std::vector<cv::Mat> timedForward(const ModelContract& contract, ModelModule& module,
                                  const std::vector<cv::Mat>& inputs);

// The published instance of one model class, with the contract that describes the class. Each model
// creates its own on first use and never destroys it, so that an instance may still be released while
// the process exits, after static objects are gone.
template <typename Model>
class PublishedModel {
public:
    explicit PublishedModel(ModelContract contract) : contract_(std::move(contract)) {}

    const ModelContract& contract() const { return contract_; }

    // Makes `model` the instance getInstance returns; logs "<name> loaded".
    void publish(Model* model) {
        instance_.store(model);
        LOGI("%s loaded", contract_.name.c_str());
    }

    // The published instance; logs and throws "<name> instance is not initialized" when there is none.
    Model* get() const {
        Model* model = instance_.load();
        if (model == nullptr) {
            const std::string message = contract_.name + " instance is not initialized";
            LOGE("%s", message.c_str());
            throw std::runtime_error(message);
        }
        return model;
    }

    // The published instance, or null when there is none; logs nothing.
    Model* find() const { return instance_.load(); }

    // Withdraws `model` if it is the published instance (else warns of a mismatch and leaves the published
    // one), then destroys its module: from the moment the network starts going, no lookup finds the model.
    void withdraw(Model* model, std::unique_ptr<ModelModule>& module) {
        std::lock_guard<std::mutex> lock(mutex_);
        Model* expected = model;
        if (instance_.compare_exchange_strong(expected, nullptr)) {
            LOGI("%s instance released", contract_.name.c_str());
        } else {
            LOGW("%s instance mismatch, possible double deletion", contract_.name.c_str());
        }
        module.reset();
    }

private:
    const ModelContract contract_;
    std::atomic<Model*> instance_{nullptr};
    std::mutex mutex_;
};

// Runs the body of an inference: 0 when it completes, 1 with "Error: %s" logged when it throws.
template <typename Body>
int runInference(Body&& body) noexcept {
    try {
        body();
        return 0;
    } catch (const std::exception& e) {
        LOGE("Error: %s", e.what());
    } catch (...) {
        LOGE("Error: %s", "unknown exception");
    }
    return 1;
}

}  // namespace cvml
