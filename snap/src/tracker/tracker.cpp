#include "tracker/tracker.h"

#include <cmath>
#include <limits>
#include <utility>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "core/cvUtil/cv_sift.h"
#include "core/cvUtil/cv_util.h"
#include "core/cvUtil/lerp.h"
#include "core/log_info.h"
#include "core/random.h"
#include "core/truncate.h"
#include "pano/invariant.h"
#include "pano/scope_exit.h"
#include "snap/result_sign.h"

namespace SNP {
namespace {

// Process-wide tracking state, shared by every tracker for the life of the process.
bool s_last_track_ok = false;
int s_fail_count = 0;

constexpr int kFailuresToLoseTrack = 8;
constexpr size_t kMaxChainLength = 60;
// A hint corner beyond this (working pixels) is no hint.
constexpr double kMaxHintCoordinate = 1e5;
constexpr double kMinHintRatio = 0.15;
// ECC refines a snap's homography only when it correlates this well.
constexpr double kMinEccScore = 0.88;

// A snap's registration may place a corner of the picture this share of the working width away from
// where the tracking predicts it. Registrations that agree with the tracking differ from it by at
// most 1 % of the width on the evaluation's sweeps; one that latched onto a neighbouring facing of a
// repeated product differs by 40 % and more.
constexpr double kMaxOffTrack = 0.05;
// A match within this distance (working pixels) of where the registration maps it is an inlier, as
// in the feature projection's RANSAC.
constexpr double kInlierDistance = 4.0;
// The Gaussian kernel ECC smooths both pictures with before refining a feature registration
// (OpenCV's default), and none when it refines the tracking's prediction: that starts within two
// pixels of the truth, and smoothing pulls the alignment of a fine repeated texture off it by up to
// 1 % of the width.
constexpr int kEccSmoothing = 5;
constexpr int kEccNoSmoothing = 1;
// ECC's last refinement of a snap's registration, on the full-size pictures: it starts within a
// fraction of a pixel and converges in a few iterations.
const cv::TermCriteria kFullSizeEccCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 1e-5);

// `seed` (cur's working pixels -> ref's) refined by ECC; `score` is 0 when ECC does not converge.
cv::Mat eccRefined(const SnpFrame& cur, const SnpFrame& ref, const cv::Mat& seed, int smoothing, double& score) {
    cv::Mat refined;
    seed.convertTo(refined, CV_32F);
    try {
        score = cv::findTransformECC(cur.getGrayImage(), ref.getGrayImage(), refined, cv::MOTION_HOMOGRAPHY,
                                     cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 0.001),
                                     cv::noArray(), smoothing);
    } catch (const cv::Exception&) {
        score = 0;
    }
    return refined;
}

// The largest distance between where `a` and `b` map a corner of a picture of `size`. Infinite when
// either sends a corner through or behind the camera.
double cornerDistance(const cv::Mat& a, const cv::Mat& b, cv::Size size) {
    const cv::Matx33d ma = a, mb = b;
    const double w = size.width - 1, h = size.height - 1;
    double largest = 0;
    for (const cv::Vec3d& c : {cv::Vec3d(0, 0, 1), cv::Vec3d(w, 0, 1), cv::Vec3d(w, h, 1), cv::Vec3d(0, h, 1)}) {
        const cv::Vec3d pa = ma * c, pb = mb * c;
        if (!(pa[2] > 0) || !(pb[2] > 0)) return std::numeric_limits<double>::infinity();
        const double d = std::hypot(pa[0] / pa[2] - pb[0] / pb[2], pa[1] / pa[2] - pb[1] / pb[2]);
        if (!(d <= largest)) largest = d;
    }
    return largest;
}

// Checks the registration `h` of cur onto ref against the tracking's prediction (cur's homography
// maps the reference into cur). When they disagree, ECC refined from the prediction decides: when it
// arrives at the registration, the prediction was the rough one (the tracker's feature fallback after
// a jump), and the registration holds; when it stays near the prediction, the registration latched
// onto something else, as feature matching can on repeated products, and is replaced by the refined
// prediction, the correspondences by the matches that agree with it. False when ECC does not
// converge, or ends far from both.
bool agreesWithTracking(const SnpFrame& cur, const SnpFrame& ref, cv::Mat& h, vis::Projection& projection) {
    const cv::Mat predicted = cur.getHomo().inv(cv::DECOMP_LU);
    const cv::Size size = cur.getGrayImage().size();
    const double limit = kMaxOffTrack * size.width;
    const double off = cornerDistance(h, predicted, size);
    if (off <= limit) return true;
    double score = 0;
    cv::Mat refined = eccRefined(cur, ref, predicted, kEccNoSmoothing, score);
    const bool converged = score >= kMinEccScore;
    const bool confirmed = converged && cornerDistance(refined, h, size) <= limit;
    const bool agrees = converged && !confirmed && cornerDistance(refined, predicted, size) <= limit;
    logLine(" SNAP offTrack:", off, " ecc:", score, " confirmed:", confirmed, " refined:", agrees);
    if (confirmed) return true;
    if (!agrees) return false;
    h = refined;
    vis::selectInliers(projection, h, kInlierDistance);
    return true;
}

// The registration `h` (cur's working pixels -> ref's) refined by ECC on the full-size grey pictures,
// without smoothing. Every snap's error is composed into the later ones' places: a perspective error
// that moves a corner by a few hundredths of a working pixel, the same way at every snap, bends a
// sweep of sixty snaps by a tenth of a picture width. ECC on smoothed pictures leaves such an error
// (the pictures overlap on one side, the same side all along a sweep), and the working resolution
// leaves twice the noise. `h` is kept when ECC does not converge or ends further than `limit` working
// pixels from it.
void refineAtFullSize(const SnpFrame& cur, const SnpFrame& ref, double limit, cv::Mat& h) {
    const cv::Mat& curLarge = cur.getLargeImage();
    const cv::Mat& refLarge = ref.getLargeImage();
    const cv::Size working = cur.getGrayImage().size();
    if (curLarge.size() != refLarge.size() || curLarge.cols <= working.width) return;
    // Working pixel centres to full-size ones.
    const double sx = double(curLarge.cols) / working.width, sy = double(curLarge.rows) / working.height;
    const cv::Matx33d toLarge(sx, 0, 0.5 * sx - 0.5, 0, sy, 0.5 * sy - 0.5, 0, 0, 1);
    cv::Mat curGray, refGray;
    cv::cvtColor(curLarge, curGray, cv::COLOR_BGR2GRAY);
    cv::cvtColor(refLarge, refGray, cv::COLOR_BGR2GRAY);
    cv::Mat large = cv::Mat(toLarge * cv::Matx33d(h) * toLarge.inv());
    large.convertTo(large, CV_32F);
    double score = 0;
    try {
        score = cv::findTransformECC(curGray, refGray, large, cv::MOTION_HOMOGRAPHY, kFullSizeEccCriteria,
                                     cv::noArray(), kEccNoSmoothing);
    } catch (const cv::Exception&) {
        return;
    }
    if (score < kMinEccScore) return;
    const cv::Mat refined = cv::Mat(toLarge.inv() * cv::Matx33d(large) * toLarge);
    if (cornerDistance(refined, h, working) > limit) return;
    cv::Mat result;
    refined.convertTo(result, CV_32F);
    h = result;
}

bool sideRatioOutside(int a, int b) {
    const float ratio = static_cast<float>(a) / static_cast<float>(b);
    return ratio < 0.2f || ratio > 5.0f;
}

int sideLength(const CvPoint& a, const CvPoint& b) {
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    return truncToInt(std::sqrt(dx * dx + dy * dy));
}

}  // namespace

Tracker::Tracker() {
    random::seedFromTime();
}

int Tracker::getFailCount() {
    return s_fail_count;
}

bool Tracker::getLastTrackOk() {
    return s_last_track_ok;
}

int Tracker::start(const cv::Mat& image, int frameIndex, const std::string& frameUUID) {
    float w = static_cast<float>(image.cols), h = static_cast<float>(image.rows);
    if (image.cols > kWorkingColumns) {
        const float factor = static_cast<float>(kWorkingColumns / image.cols);
        w = static_cast<float>(kWorkingColumns);
        h = h * factor;
    }
    m_view_corners = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
    const int wi = truncToInt(w), hi = truncToInt(h);
    m_view_polygon.clear();
    m_view_polygon.add(cvPoint(0, 0));
    m_view_polygon.add(cvPoint(wi, 0));
    m_view_polygon.add(cvPoint(wi, hi));
    m_view_polygon.add(cvPoint(0, hi));
    m_view_area = w * h;

    clearCurrentFrames();
    m_current_frames.push_back(std::make_unique<SnpFrame>(image, frameIndex, frameUUID));
    // A frame made from the same picture: the reference's copy.
    m_snap_frames.push_back(std::make_unique<SnpFrame>(*m_current_frames.back()));
    m_pano = std::make_unique<Pano>(image, frameIndex, frameUUID);
    const int result = m_pano->getFirstAddResult();
    if (result != RESULT_OK) {
        clearCurrentFrames();
        clearSnapFrames();
        m_pano.reset();
    }
    return result;
}

const cv::Mat& Tracker::track(const cv::Mat& image, int frameIndex, const std::string& frameUUID) {
    if (m_current_frames.empty()) return image;
    std::unique_ptr<SnpFrame> unkept;
    return trackFrame(image, frameIndex, frameUUID, unkept) != nullptr ? image : m_empty_image;
}

const SnpFrame* Tracker::trackFrame(const cv::Mat& image, int frameIndex, const std::string& frameUUID,
                                    std::unique_ptr<SnpFrame>& unkept) {
    auto f = std::make_unique<SnpFrame>(image, frameIndex, frameUUID);
    m_hint_box_i.clear();

    const int r = random::uniform(100);
    const SnpFrame& last = *m_current_frames.back();
    const size_t n = m_current_frames.size();
    // Right after a snap, about one call in five may fall back to SIFT matching.
    const bool strictOnly = n > 1 || r >= 20;
    if (!f->map(last, strictOnly)) {
        countFailure();
        return nullptr;
    }
    s_last_track_ok = true;
    s_fail_count = 0;

    // The hint follows the frame just tracked, kept in the chain or not.
    const SnpFrame* tracked = f.get();
    const float d1 = static_cast<float>(cv::determinant(f->getHomo()));
    const float d2 = static_cast<float>(cv::determinant(last.getHomo()));
    if (std::abs(d1 - d2) > 0.001f) {
        // Frames beyond the first two that lie further from the reference than the new one go.
        const float o = f->offset();
        m_remove_indices.clear();
        for (size_t i = 2; i < n; ++i) {
            if (m_current_frames[i]->offset() > o + 1.0) m_remove_indices.push_back(static_cast<int>(i));
        }
        if (!m_remove_indices.empty()) {
            for (auto i = m_remove_indices.rbegin(); i != m_remove_indices.rend(); ++i)
                m_current_frames.erase(m_current_frames.begin() + *i);
            if (m_current_frames.size() == 2) m_current_frames.pop_back();
            if (!f->map(*m_current_frames.back(), m_current_frames.size() > 1)) return nullptr;
        }
        m_current_frames.push_back(std::move(f));
        if (m_current_frames.size() > kMaxChainLength) {
            // Thin out about every third frame, never the reference and never the newest.
            for (int i = static_cast<int>(m_current_frames.size()) - 2; i > 0; i -= 3)
                m_current_frames.erase(m_current_frames.begin() + i);
        }
    } else {
        unkept = std::move(f);
    }
    renderHint(*tracked);
    return tracked;
}

void Tracker::countFailure() {
    if (s_last_track_ok) {
        if (m_current_frames.size() > 2) {
            s_fail_count = 1;
        } else {
            clearAllFrames();
        }
        s_last_track_ok = false;
    } else if (++s_fail_count >= kFailuresToLoseTrack) {
        clearAllFrames();
    }
}

const cv::Mat& Tracker::render() {
    if (m_current_frames.empty()) return m_empty_image;
    const SnpFrame& last = *m_current_frames.back();
    renderHint(last);
    return last.getImage();
}

void Tracker::renderHint(const SnpFrame& frame) {
    // The reference's view corners in the frame's view. A corner sent through or behind the camera
    // plane, or far outside the view, gives no hint.
    const cv::Matx33d h = frame.getHomo();
    m_box_f.clear();
    m_hint_box_i.clear();
    for (const cv::Point2f& c : m_view_corners) {
        const cv::Vec3d p = h * cv::Vec3d(c.x, c.y, 1.0);
        const double x = p[0] / p[2], y = p[1] / p[2];
        if (!(p[2] > 0) || !(std::abs(x) <= kMaxHintCoordinate && std::abs(y) <= kMaxHintCoordinate)) return;
        m_box_f.emplace_back(static_cast<float>(x), static_cast<float>(y));
    }
    vis::CvUtil::convertPoint2fToPoint2i(m_box_f, m_hint_box_i);
    PANO_ASSERT(m_box_f.size() == 4);
    PANO_ASSERT(m_hint_box_i.size() == 4);

    Polygon hint, intersection;
    for (const cv::Point& p : m_hint_box_i) hint.add(cvPoint(p.x, p.y));
    intersectPolygonSHPC(hint, m_view_polygon, intersection);
    if (intersection.size() >= 1) {
        const float ratio = intersection.area() / m_view_area;
        if (ratio >= kMinHintRatio) {
            bool valid = intersection.size() >= 4;
            if (intersection.size() == 4) {
                const int l0 = sideLength(intersection[0], intersection[1]);
                const int l1 = sideLength(intersection[1], intersection[2]);
                const int l2 = sideLength(intersection[2], intersection[3]);
                const int l3 = sideLength(intersection[3], intersection[0]);
                if (sideRatioOutside(l0, l2) || sideRatioOutside(l1, l3)) valid = false;
            }
            m_hint_color = Lerp::getInstance().getScalarValue(ratio, valid);
            m_hint_overlap = truncToInt(ratio * 100.f);
            m_hint_status = valid ? 0 : 1;
            return;
        }
    }
    m_hint_box_i.clear();
}

int Tracker::snap(const cv::Mat& image, int frameIndex, const std::string& frameUUID, bool trackFirst) {
    if (m_current_frames.empty()) return start(image, frameIndex, frameUUID);
    std::unique_ptr<SnpFrame> unkept;
    const SnpFrame* tracked = trackFirst ? trackFrame(image, frameIndex, frameUUID, unkept) : nullptr;
    if (trackFirst && s_fail_count > 0) return RESULT_TRACK_FAILED;
    if (m_current_frames.size() < 2) return RESULT_TOO_FEW_FRAMES;
    // The snapped picture itself is registered: a snap whose own tracking failed has nothing to add.
    if (trackFirst && tracked == nullptr) return RESULT_TRACK_FAILED;
    const SnpFrame& ref = *m_current_frames.front();
    const SnpFrame& cur = trackFirst ? *tracked : *m_current_frames.back();

    vis::Projection projection = vis::CvSift::getInstance().project(cur.getSiftFeatures(), ref.getSiftFeatures());
    if (projection.homography.empty()) return RESULT_TRACK_FAILED;
    double score = 0;
    cv::Mat h = eccRefined(cur, ref, projection.homography, kEccSmoothing, score);
    if (score < kMinEccScore) h = projection.homography;
    if (!agreesWithTracking(cur, ref, h, projection)) return RESULT_SNAP_OFF_TRACK;
    refineAtFullSize(cur, ref, kMaxOffTrack * cur.getGrayImage().cols, h);

    const cv::Mat& gray = cur.getGrayImage();
    const cv::Mat& large = cur.getLargeImage();
    cv::Mat hl = recalcHomography(h, gray.cols, gray.rows, float(large.cols) / float(gray.cols),
                                  float(large.rows) / float(gray.rows));
    const int result = m_pano->add(large, hl, h, projection.mask, frameIndex, std::move(projection.points), frameUUID);
    if (result != RESULT_OK) {
        m_current_frames.erase(m_current_frames.begin() + 1, m_current_frames.end());
        return result;
    }
    // The snapped picture is the new reference.
    std::unique_ptr<SnpFrame> reference = unkept ? std::move(unkept) : std::move(m_current_frames.back());
    reference->setHomo(cv::Mat::eye(3, 3, CV_32F));
    // With tracking, the reference was made from this very picture: its copy serves.
    m_snap_frames.push_back(trackFirst ? std::make_unique<SnpFrame>(*reference)
                                       : std::make_unique<SnpFrame>(image, frameIndex, frameUUID));
    m_current_frames.clear();
    m_current_frames.push_back(std::move(reference));
    return RESULT_OK;
}

cv::Mat Tracker::recalcHomography(const cv::Mat& h, int width, int height, float sx, float sy) {
    const float w = static_cast<float>(width), hh = static_cast<float>(height);
    m_box_f = {{0, 0}, {w - 1, 0}, {w - 1, hh - 1}, {0, hh - 1}};
    cv::perspectiveTransform(m_box_f, m_box_dst_f, h);
    for (std::vector<cv::Point2f>* points : {&m_box_f, &m_box_dst_f}) {
        for (cv::Point2f& p : *points) p = cv::Point2f(p.x * sx, p.y * sy);
    }
    cv::Mat large;
    const cv::Mat found = cv::findHomography(m_box_f, m_box_dst_f, cv::RANSAC, 3.0, cv::noArray(), 500, 0.999);
    if (!found.empty()) found.convertTo(large, CV_32F);
    return large;
}

int Tracker::delLast() {
    if (!m_pano) return RESULT_NOTHING_TO_DELETE;
    logLine(" DELLAST num_snap:", m_snap_frames.size(), " num_pano_f:", m_pano->getFramesSize());
    if (m_snap_frames.empty() || m_pano->getFramesSize() == 0) return RESULT_NOTHING_TO_DELETE;
    PANO_ASSERT(m_snap_frames.size() == static_cast<size_t>(m_pano->getFramesSize()));
    // The snapped picture before the newest becomes the reference again: made before anything
    // changes, since making it can fail.
    std::unique_ptr<SnpFrame> reference;
    if (m_snap_frames.size() > 1) {
        const SnpFrame& previous = *m_snap_frames[m_snap_frames.size() - 2];
        reference = std::make_unique<SnpFrame>(previous.getLargeImage(), previous.getFrameIndex(),
                                               previous.getFrameUUID());
    }
    m_current_frames.reserve(1);
    m_pano->backOne();
    // Whether the render succeeds, fails or throws, the panorama has lost its newest picture: so do
    // the snapped pictures, and the chain restarts from the reference.
    const pano::ScopeExit dropSnap([&]() noexcept {
        m_snap_frames.pop_back();
        m_current_frames.clear();
        if (reference) m_current_frames.push_back(std::move(reference));
    });
    return m_pano->render();
}

int Tracker::reset() {
    if (!m_pano) return RESULT_OK;
    m_pano->clear();
    m_pano->render();
    clearCurrentFrames();
    clearSnapFrames();
    m_pano->render();
    return RESULT_OK;
}

void Tracker::clearAllFrames() {
    s_fail_count = 0;
    if (m_current_frames.size() < 2) return;
    m_current_frames.erase(m_current_frames.begin() + 1, m_current_frames.end());
}

std::vector<PanoFrame*> Tracker::getPanoFrames() const {
    return m_pano ? m_pano->getFrames() : std::vector<PanoFrame*>();
}

PanoFrame* Tracker::getPanoLatestFrame() const {
    return m_pano ? m_pano->getLatestFrame() : nullptr;
}

}  // namespace SNP
