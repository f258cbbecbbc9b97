// Views of a rendered shelf for the snap tests: pictures whose geometry against each other is known.
#pragma once

#include <algorithm>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "sim/scene.h"

namespace SNP::testing {

// A four-row shelf, 2400 x 1200 pixels.
inline const cv::Mat& shelf() {
    static const cv::Mat scene = sim::renderShelfScene({7, 2400, 1200, 4}).image;
    return scene;
}

// The picture of `size` whose pixel p shows the shelf (or `scene`) at viewToShelf * p.
inline cv::Mat view(cv::Size size, const cv::Matx33d& viewToShelf, const cv::Mat& scene = shelf()) {
    cv::Mat out;
    cv::warpPerspective(scene, out, cv::Mat(viewToShelf), size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_REFLECT);
    return out;
}

// The picture of `size` whose top-left pixel shows the shelf at `origin`.
inline cv::Mat view(cv::Size size, cv::Point2d origin) {
    return view(size, cv::Matx33d(1, 0, origin.x, 0, 1, origin.y, 0, 0, 1));
}

// The shelf with its facings repeated every 150 pixels (75 working pixels of a 360-column picture):
// its columns 600 to 749, side by side.
inline const cv::Mat& repeatedShelf() {
    static const cv::Mat scene = [] {
        cv::Mat tiled(shelf().size(), shelf().type());
        for (int x = 0; x < tiled.cols; x += 150) {
            const int w = std::min(150, tiled.cols - x);
            shelf()(cv::Rect(600, 0, w, tiled.rows)).copyTo(tiled(cv::Rect(x, 0, w, tiled.rows)));
        }
        return tiled;
    }();
    return scene;
}

// A 360 x 640 picture as the facade hands it to the tracker, whose working image (half its size)
// shows the reference view's (the picture at `origin`) moved by (dx, dy) working pixels and zoomed by
// `scale` about its centre: the reference's working pixel q shows at c + scale (q - (dx, dy) - c),
// c = (89.5, 159.5) the working image's centre.
inline cv::Mat liveView(double dx, double dy, double scale = 1, cv::Point2d origin = {560, 300},
                        const cv::Mat& scene = shelf()) {
    const cv::Point2d c(179.5, 319.5);
    const cv::Matx33d toShelf = cv::Matx33d(1, 0, origin.x + 2 * dx + c.x, 0, 1, origin.y + 2 * dy + c.y, 0, 0, 1) *
                                cv::Matx33d(1 / scale, 0, 0, 0, 1 / scale, 0, 0, 0, 1) *
                                cv::Matx33d(1, 0, -c.x, 0, 1, -c.y, 0, 0, 1);
    return view({360, 640}, toShelf, scene);
}

// The centre of a 360 x 640 picture's working image.
const cv::Point2d kWorkingCentre(89.5, 159.5);

// `p` mapped by the 3 x 3 homography `h`.
// A homography that moves by (dx, dy).
inline cv::Mat translation(float dx, float dy) {
    return (cv::Mat_<float>(3, 3) << 1, 0, dx, 0, 1, dy, 0, 0, 1);
}

inline cv::Point2d mapPoint(const cv::Mat& h, cv::Point2d p) {
    const cv::Vec3d m = cv::Matx33d(h) * cv::Vec3d(p.x, p.y, 1);
    return {m[0] / m[2], m[1] / m[2]};
}

inline cv::Mat grey(const cv::Mat& bgr) {
    cv::Mat g;
    cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
    return g;
}

}  // namespace SNP::testing
