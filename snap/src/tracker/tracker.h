// The snap tracker: follows the live preview relative to the last snapped picture, tells where
// that picture lies in the current view (the hint box, its overlap with the view and whether a snap
// would be acceptable), snaps pictures into the panorama and deletes the last one.
//
// The tracking chain holds the reference frame (the last snap) first and the newest kept preview
// frame last; every frame's homography maps the reference's working pixels into its own. A
// preview is kept in the chain only when its homography's determinant differs from the newest
// kept frame's, so a chain grows only when the view's scale changes.
//
// Every successful snap adds one snapped frame and one panorama picture, every successful delete
// removes one of each, so both lists are always equally long.
//
// Tracking failures are counted process-wide (s_last_track_ok, s_fail_count in tracker.cpp), shared
// by every tracker and never reset by making a new one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "pano/pano.h"
#include "polyInterUtils/polygon.h"
#include "tracker/snp_frame.h"

namespace SNP {

class Tracker {
public:
    // Seeds the stitcher's random generator from the clock.
    Tracker();

    // The first snap: the view size, a chain of one reference frame, one snapped frame and a
    // panorama of the picture. Returns the panorama's first render result; when that fails the
    // tracker is left empty.
    int start(const cv::Mat& image, int frameIndex, const std::string& frameUUID);

    // Tracks a preview frame (8-bit BGR) against the newest chain frame and updates the hint.
    // Returns `image` on success or when there is nothing to track yet, an empty matrix on failure.
    const cv::Mat& track(const cv::Mat& image, int frameIndex, const std::string& frameUUID);

    // The hint from the newest chain frame; returns its working image (empty when there is no chain).
    const cv::Mat& render();

    // Snaps the picture: the first one starts the panorama (0). With `trackFirst`, the picture is
    // tracked first; a snap while tracking fails returns RESULT_TRACK_FAILED, and the picture's own
    // tracking frame is what gets registered, whether or not the chain kept it. Without it, the
    // newest chain frame is registered. With fewer than two chain frames, RESULT_TOO_FEW_FRAMES.
    // The picture is matched against the reference by SIFT and refined by ECC. That registration
    // is checked against what the tracking predicts (the registered frame's homography from the
    // optical-flow chain since the last snap): when a corner lies more than 5 % of the working
    // width from its predicted place, ECC refined from the prediction decides. Arriving at the
    // registration, it confirms it (the prediction was rough); staying at the prediction, as when
    // SIFT latched onto a neighbouring facing of a repeated product, it replaces it, and the
    // correspondences become the matches that agree with that. When ECC does not converge, or ends
    // far from both, the snap is refused with RESULT_SNAP_OFF_TRACK and the chain is kept: the
    // application tries again. ECC then refines the registration once more on the full-size pictures,
    // without smoothing (kept as it was when that does not converge or moves a corner more than 5 %
    // of the working width). The picture is then added to the panorama; on success it becomes the
    // new reference, otherwise the chain falls back to the reference and the panorama's code is
    // returned.
    int snap(const cv::Mat& image, int frameIndex, const std::string& frameUUID, bool trackFirst);

    // Deletes the newest snapped picture and renders the panorama again; the snapped picture before
    // it becomes the reference. RESULT_NOTHING_TO_DELETE when there is no panorama or nothing to
    // remove. When the render fails its code is returned, and the picture is gone all the same; so
    // it is when the render throws, and the exception passes on.
    int delLast();

    // Empties the panorama, the chain and the snapped pictures; 0.
    int reset();

    // `h` (between working images of width x height) as the same mapping between the images scaled by
    // sx in x and sy in y: S h S^-1 with S = diag(sx, sy, 1), from the four mapped corners. 32-bit float.
    cv::Mat recalcHomography(const cv::Mat& h, int width, int height, float sx, float sy);

    void clearCurrentFrames() { m_current_frames.clear(); }
    void clearSnapFrames() { m_snap_frames.clear(); }
    // Resets the failure count and shortens the chain to its reference frame.
    void clearAllFrames();

    // The hint box: the reference frame's corners (top-left, top-right, bottom-right, bottom-left)
    // in the live view's working pixels; empty when there is no valid hint.
    std::vector<cv::Point>& getHintBoxI() { return m_hint_box_i; }
    int getHintOverlap() const { return m_hint_overlap; }
    int getHintStatus() const { return m_hint_status; }
    const cv::Scalar& getHintColor() const { return m_hint_color; }
    Pano* getPano() const { return m_pano.get(); }
    // The panorama's frames; empty without a panorama.
    std::vector<PanoFrame*> getPanoFrames() const;
    PanoFrame* getPanoLatestFrame() const;

    const std::vector<std::unique_ptr<SnpFrame>>& getCurrentFrames() const { return m_current_frames; }
    const std::vector<std::unique_ptr<SnpFrame>>& getSnapFrames() const { return m_snap_frames; }
    static int getFailCount();
    static bool getLastTrackOk();

private:
    // Tracks a preview against the newest chain frame; the chain keeps it when its scale differs
    // from that frame's, otherwise `unkept` receives it. Returns the tracked frame, or null when
    // tracking failed. The chain must not be empty.
    const SnpFrame* trackFrame(const cv::Mat& image, int frameIndex, const std::string& frameUUID,
                               std::unique_ptr<SnpFrame>& unkept);
    // The hint box, overlap and status from `frame`'s homography.
    void renderHint(const SnpFrame& frame);
    void countFailure();

    std::vector<cv::Point2f> m_view_corners;
    Polygon m_view_polygon;
    float m_view_area = 0;
    std::vector<std::unique_ptr<SnpFrame>> m_current_frames;
    std::vector<std::unique_ptr<SnpFrame>> m_snap_frames;
    std::unique_ptr<Pano> m_pano;
    cv::Mat m_empty_image;
    std::vector<int> m_remove_indices;
    std::vector<cv::Point2f> m_box_f;
    std::vector<cv::Point2f> m_box_dst_f;
    std::vector<cv::Point> m_hint_box_i;
    cv::Scalar m_hint_color;
    int m_hint_overlap = 0;
    int m_hint_status = 0;
};

}  // namespace SNP
