/*
 * Finds units in a frame by letterboxing it, running the network on the resulting tensor and
 * mapping the surviving rows back to frame pixels. Construction loads and then publishes the
 * object, and destruction withdraws it. The ratio and pad values filled while letterboxing must
 * reach mapToImage unchanged, since they tie network coordinates to the frame.
 */
#include "models/unit_detector.h"

#include <opencv2/imgproc.hpp>

#include "models/image_tensor.h"
#include "models/model_contract.h"

namespace cvml {
namespace {

// Created on first use and never destroyed (see PublishedModel).
PublishedModel<UnitDetector>& unit_instance() {
    static auto* const published = new PublishedModel<UnitDetector>(ModelContract{
        "UnitDetector", "Unit", "UnitDetector failed to load model", {"images"}, {"output0"}, {{1, 3, 320, 320}}});
    return *published;
}

constexpr int kBorderColour = 117;

}  // namespace

UnitDetector::UnitDetector(const char* path) : module(loadModelFile(unit_instance().contract(), path)) {
    unit_instance().publish(this);
}

UnitDetector::UnitDetector(const void* buffer, size_t length)
    : module(loadModelBuffer(unit_instance().contract(), buffer, length)) {
    unit_instance().publish(this);
}

UnitDetector::~UnitDetector() {
    unit_instance().withdraw(this, module);
}

UnitDetector* UnitDetector::getInstance() {
    return unit_instance().get();
}

UnitDetector* UnitDetector::findInstance() noexcept {
    return unit_instance().find();
}

int UnitDetector::infer(const cv::Mat& image, std::vector<Object>& objects, bool rotate, ModelModule* module) {
    return runInference([&] {
        ModelModule& network = module != nullptr ? *module : *this->module;
        cv::Mat turned;  // a fresh buffer when turned: the caller's pixels stay as they are
        if (rotate) {
            // Example: a frame 640 wide and 480 high becomes 480 wide and 640 high, and the boxes
            // refer to that turned size.
            cv::rotate(image, turned, cv::ROTATE_90_CLOCKWISE);
        } else {
            turned = image;
        }
        // Shares pixels with turned, which stays a separate header because its size is needed
        // again after letterboxing.
        cv::Mat boxed = turned;
        std::vector<float> ratio;
        std::vector<float> pad;
        letter_box(ratio, pad, boxed, input_size, kBorderColour, false, true);
        std::vector<std::vector<float>> rows =
            detectionRows(timedForward(unit_instance().contract(), network, {imageToTensor(boxed)}).at(0));
        postprocess(rows, iou_threshold, conf_threshold);
        mapToImage(rows, ratio, pad, turned.size(), objects);
    });
}

void UnitDetector::draw_boxes(cv::Mat& image, const std::vector<cv::Rect2f>& boxes) {
    // The conversion to cv::Rect rounds each value, so 10.6 becomes 11.
    for (const cv::Rect2f& box : boxes) cv::rectangle(image, cv::Rect(box), cv::Scalar(0, 255, 0), 2, cv::LINE_8);
}

// Changes the box in place; both sizes must be nonzero. Example: x = 160 with width 640 becomes
// 0.25.
void UnitDetector::norm_bbox(std::array<float, 4>& box, int width, int height) {
    box[0] /= static_cast<float>(width);
    box[1] /= static_cast<float>(height);
    box[2] /= static_cast<float>(width);
    box[3] /= static_cast<float>(height);
}

}  // namespace cvml
