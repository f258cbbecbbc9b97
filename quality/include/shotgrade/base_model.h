// The common base of the evaluator's two networks (the YOLOv5 detector and the U-Net segmenter).
//
// A model owns its runtime session, its image preprocessor and host blobs for every input and
// output, and fixes the order in which it is initialised and run; subclasses supply configuration,
// contract checks, preprocessing geometry, postprocessing and a simulated result. Every operation
// returns an error message, empty on success, and none throws.
//
// Model contract shared by both networks: exactly one input, a float32 NCHW tensor of static shape
// 1 x 3 x H x W with 0 < H, W <= 4096, taking RGB values in [0, 1].
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace shotgrade {
class ImagePreprocessor;
class OnnxModel;
}  // namespace shotgrade

class BaseModel {
public:
    BaseModel();
    BaseModel(const BaseModel&) = delete;
    BaseModel& operator=(const BaseModel&) = delete;

    // The virtual operations, in this order.
    virtual void initPreprocessor();
    virtual std::string loadModel(const std::string& path);
    virtual std::string loadConfig(const std::string& config);
    // `rgba` holds `height` rows of `stride` bytes, the first 4 * `width` of each being pixels.
    virtual std::string preprocess(const uint8_t* rgba, int width, int height, size_t stride);
    virtual std::string postprocess(int width, int height, std::vector<float>& result);
    virtual std::string simulate(std::vector<float>& result);
    // An empty model path disables the model: `infer` then appends the simulated result. Once
    // initialised, a model ignores later `init` calls with a path.
    virtual std::string init(const std::string& modelPath, const std::string& config);
    // Appends the model's findings for the photo to `result` (never clears it).
    virtual std::string infer(const uint8_t* rgba, int width, int height, size_t stride, std::vector<float>& result);
    virtual ~BaseModel();

protected:
    // The part of `loadModel` both networks share: loads the file, creates the session and checks
    // the input clause of the contract. Messages start with `prefix`; on success `height` and
    // `width` are the input's H and W.
    std::string openSession(const std::string& path, const std::string& prefix, int& height, int& width);

    bool mEnabled = true;
    bool mInitialized = false;
    std::unique_ptr<shotgrade::OnnxModel> mInterpreter;  // the network and its session
    std::unique_ptr<shotgrade::ImagePreprocessor> mPreprocessor;
    std::map<std::string, cv::Mat> mInputs;   // host blob per input, by name
    std::map<std::string, cv::Mat> mOutputs;  // host blob per output, by name (so in name order)
    int mInputWidth = 0;
    int mInputHeight = 0;
};
