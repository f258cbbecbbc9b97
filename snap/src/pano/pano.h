// The panorama of the snapped pictures: each kept at full size with a homography into the first
// picture's pixels, rendered from the best point of view whenever a picture is added or removed.
//
// The frame list only changes through add (which undoes itself when its render fails), backOne and
// clear, so it always holds the pictures whose snaps succeeded, oldest first. m_panorama always
// reflects the last render, successful or not.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "pano/pano_frame.h"

namespace SNP {

class Pano {
public:
    // A panorama of one picture: adds it with the identity as both homographies and renders.
    // getFirstAddResult() tells whether that render succeeded.
    Pano(const cv::Mat& image, int frameIndex, const std::string& frameUUID);

    // Adds a picture whose homography `largeHomo` maps it into the newest picture's pixels; on
    // return `largeHomo` maps it into the first picture's pixels. Renders; when the render fails
    // the picture is removed again, the best view chosen again among the remaining pictures, and the
    // render's code returned. When the render throws, the picture is removed and the exception passes on.
    int add(const cv::Mat& image, cv::Mat& largeHomo, const cv::Mat& relativeHomo, const cv::Mat& mask, int frameIndex,
            std::vector<int> points, const std::string& frameUUID);

    // Draws every picture into m_panorama from the best point of view, each outlined (the newest in
    // green), then shrinks it to at most 2000 pixels a side. 0, or RESULT_STRANGE_POLYGON (a
    // picture other than the best has an implausible outline; the panorama is then empty),
    // RESULT_PANORAMA_TOO_LARGE, RESULT_EMPTY_FRAMES, RESULT_PANORAMA_OVERSIZE (the unshrunk canvas
    // stays in m_panorama). Every render that gets as far as drawing replaces the stored homographies
    // with the rectified ones it drew with. With no pictures the panorama is empty and the result 0.
    int render();

    // Deletes the newest picture; false when there is none. Does not render.
    bool backOne();
    // Deletes every picture. Does not render.
    void clear() { m_frames.clear(); }

    // Chooses the picture in whose plane the whole panorama's bounding box is smallest. A candidate
    // whose homography cannot be inverted, or whose view sends a corner to a non-finite place or
    // beyond 1e7, is skipped. Without any candidate, the best is picture 0 and the box is empty.
    void bestPOV();

    // Is the outline of `image` mapped by `m` (3 x 3) implausible beside the best picture? True when
    // a matrix is empty, a corner falls behind the camera, is not finite or lies beyond 1e7, two
    // corner angles are 30 degrees or less, the angles spread over 110 degrees or more, the right side
    // crosses the left one, the outline is not convex, or its area is not within (0, 10 x the best
    // picture's area).
    static bool isStrangPolygon(const cv::Mat& m, const cv::Mat& image, const cv::Mat& bestImage);

    const cv::Mat& getPanorama() const { return m_panorama; }
    int getBestIndex() const { return m_best_index; }
    int getBestFrameIndex() const { return m_best_frame_index; }
    PanoFrame* getLatestFrame() const { return m_frames.empty() ? nullptr : m_frames.back().get(); }
    std::vector<PanoFrame*> getFrames() const;
    int getFramesSize() const { return static_cast<int>(m_frames.size()); }
    int getFirstAddResult() const { return m_first_add_result; }
    // After a successful render, one homography per picture (3 x 3 double) from its full-size pixels
    // to the returned panorama's pixels; empty after a failed render.
    const std::vector<cv::Matx33d>& getPanoramaHomographies() const { return m_panorama_homographies; }

private:
    std::vector<std::unique_ptr<PanoFrame>> m_frames;
    cv::Mat m_pov_homo;
    cv::Mat m_panorama;
    int m_best_frame_index = 0;
    int m_best_index = 0;
    std::vector<cv::Point2f> m_frame_corners;
    std::vector<cv::Point> m_box_i;
    std::vector<cv::Point2f> m_all_corners;
    cv::Rect m_pano_rect;
    int m_first_add_result = 0;
    std::vector<cv::Matx33d> m_panorama_homographies;
};

}  // namespace SNP
