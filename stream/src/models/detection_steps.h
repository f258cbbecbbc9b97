// The pre- and post-processing steps of the unit detector, free of the network.
//
// A prediction row is one candidate's A values (centre x, centre y, width, height in input pixels,
// then one score per class) before postprocess, and [left, top, right, bottom, score, class] after it.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "models/object.h"

namespace cvml {

// Resizes `image` (bilinear, keeping its aspect ratio; not enlarged unless `scale_up`) and pads it with
// (color, color, color, 0) to `new_shape`, or stretches it to `new_shape` when `scale_fill`. `ratio`
// receives the scale twice, `pad` the total padding (width, height), split between the two sides with
// the extra pixel, if any, after the image. The caller's pixels are never written: `image` ends as a new
// buffer. Throws std::invalid_argument for an empty image.
void letter_box(std::vector<float>& ratio, std::vector<float>& pad, cv::Mat& image, const cv::Size& new_shape,
                int color, bool scale_fill, bool scale_up);

// Keeps the candidates whose best class score is above `conf_threshold` (the first class of equal scores
// wins), suppresses overlaps above `iou_threshold`, and replaces the rows by the kept detections, best
// first. A candidate with a non-finite value or a box value beyond +-1e6 is skipped.
void postprocess(std::vector<std::vector<float>>& predictions, float iou_threshold, float conf_threshold);

// Greedy non-maximum suppression: appends to `indices` the kept boxes, best score first, dropping every
// box whose intersection over union with a kept one exceeds `nms_threshold` (a box pair whose union is
// empty overlaps by 0). Only the best `top_k` boxes take part when 0 < top_k < boxes. `score_threshold`
// is not applied here: candidates are filtered before.
void fastNMS(const std::vector<cv::Rect>& boxes, const std::vector<float>& scores, float score_threshold,
             float nms_threshold, std::vector<int>& indices, int top_k);

// Appends the detection rows (letterboxed input pixels) as objects in pixels of the image that
// letter_box was given (`imageSize`), undoing its scale and half its padding: boxes start at 0 at the
// latest and are clipped at the right and bottom edges; a box left with no width or height (it lay
// wholly outside the image) is dropped. Label 0, score from the row.
void mapToImage(const std::vector<std::vector<float>>& detections, const std::vector<float>& ratio,
                const std::vector<float>& pad, const cv::Size& imageSize, std::vector<Object>& objects);

// The candidate rows of the detector output "output0", 1 x A x N attribute-major (value a of candidate
// n at a * N + n). Throws std::runtime_error unless the output is a float tensor of that rank with
// A >= 5.
std::vector<std::vector<float>> detectionRows(const cv::Mat& output0);

}  // namespace cvml
