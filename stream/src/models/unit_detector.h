// The shelf-unit detector: boxes of units in a camera frame, in the frame's pixels.
//
// Model contract: input "images" 1 x 3 x 320 x 320 (the letterboxed frame, RGB in [0, 1]); output
// "output0" 1 x A x N, N candidates of A values stored attribute-major: centre x, centre y, width,
// height in input pixels, then one score per class.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "models/detection_steps.h"
#include "models/model_module.h"
#include "models/object.h"

namespace cvml {

class UnitDetector {
public:
    // Load the model from a file, or from `length` bytes (then warmed up at 320 x 320), and publish it as
    // the process-wide instance. Throws "UnitDetector failed to load model" on failure.
    explicit UnitDetector(const char* path);
    UnitDetector(const void* buffer, size_t length);
    // Withdraws the instance if it is still the published one. Release engines that use it first.
    ~UnitDetector();
    UnitDetector(const UnitDetector&) = delete;
    UnitDetector& operator=(const UnitDetector&) = delete;

    // The published instance; throws "UnitDetector instance is not initialized" when there is none.
    static UnitDetector* getInstance();
    // The published instance, or null when none is loaded; never throws nor logs.
    static UnitDetector* findInstance() noexcept;
    ModelModule* getModule() const { return module.get(); }

    // Detects units in an 8-bit BGR or BGRA image (turned 90 degrees clockwise first when `rotate`) and
    // appends them to `objects` with boxes in pixels of the turned image, clipped at its right and bottom
    // edges and starting at 0 at the latest; a box wholly outside the image is dropped. 0 on success
    // (also with nothing found), 1 when the model fails or answers another shape.
    int infer(const cv::Mat& image, std::vector<Object>& objects, bool rotate, ModelModule* module = nullptr);

    // Draws each box (integer coordinates) as a green rectangle of thickness 2.
    static void draw_boxes(cv::Mat& image, const std::vector<cv::Rect2f>& boxes);
    // Divides x and width by `width`, y and height by `height`.
    static void norm_bbox(std::array<float, 4>& box, int width, int height);

private:
    std::unique_ptr<ModelModule> module;
    cv::Size input_size{320, 320};  // letterbox width and height
    float conf_threshold = 0.1f;
    float iou_threshold = 0.45f;
};

}  // namespace cvml
