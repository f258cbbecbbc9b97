#include "stitcher/preview_reduction.h"

#include <opencv2/imgproc.hpp>

#include "pano/invariant.h"

namespace Retail {

void reducePreview(const cv::Mat& luma, std::array<cv::Mat, 2>& work, cv::Mat& gray, cv::Size size) {
    PANO_ASSERT(luma.type() == CV_8UC1 && !luma.empty());
    const cv::Size landscape(size.height, size.width);
    // Halvings first, each pixel the mean of 2 x 2: OpenCV's area reduction is vectorised for that
    // factor only (a 1280 x 960 plane takes 48 us in two halvings, 356 us in one step of 4), and the
    // mean of the means of equal blocks is the mean of the whole block. A plane an odd whole
    // multiple of the tracking size is not halved, so that the last step still takes whole blocks.
    const auto oddMultiple = [&](const cv::Mat& m) {
        return m.cols % landscape.width == 0 && (m.cols / landscape.width) % 2 == 1;
    };
    const cv::Mat* plane = &luma;
    int next = 0;
    while (plane->cols >= 2 * landscape.width && plane->rows >= 2 * landscape.height && !oddMultiple(*plane)) {
        cv::resize(*plane, work[next], cv::Size(plane->cols / 2, plane->rows / 2), 0, 0, cv::INTER_AREA);
        plane = &work[next];
        next ^= 1;
    }
    if (plane->size() != landscape) {
        cv::resize(*plane, work[next], landscape, 0, 0, cv::INTER_AREA);
        plane = &work[next];
    }
    cv::rotate(*plane, gray, cv::ROTATE_90_CLOCKWISE);
}

}  // namespace Retail
