/*
 * Holds the state of one preview frame or shot in buffers allocated up front and reused.
 * Construction allocates through reserve, which ends in reset, so a new frame and a recycled one
 * start from the same blank state. From there update derives the homography and outlines from a
 * pose, copyTo hands the tracking state to another frame, and toJson writes out the pose, grid
 * position and matches.
 */
#include "frame/frame.h"

#include "pano/invariant.h"
#include "utils/utils.h"

namespace Retail {

namespace {

// Casting drops the fraction toward zero, so (-0.7, 12.9) becomes (0, 12).
cv::Point truncated(const cv::Point2d& p) {
    return cv::Point(static_cast<int>(p.x), static_cast<int>(p.y));
}

}  // namespace

Frame::Frame(const StitchConfig* config, bool withImages) : mConfig(config) {
    reserve(config, withImages);
}

void Frame::reserve(const StitchConfig* config, bool withImages) {
    if (withImages) {
        // cv::Mat::create keeps the existing buffer when size and type already match, so reserving
        // again with the same configuration allocates nothing here.
        image.create(config->height, config->width, CV_8UC3);
        halfGray.create(config->halfHeight, config->halfWidth, CV_8UC1);
    }
    descriptors.create(config->orbFeatureNum, 32, CV_8UC1);
    keypoints.reserve(static_cast<size_t>(config->orbFeatureNum));
    gray.create(config->height, config->width, CV_8UC1);
    reset();
}

void Frame::reset() {
    frameId = -1;
    index = -1;
    keypoints.clear();
    grid.clear();
    references.clear();
    corners.clear();
    guideCorners.clear();
    direction = 0;
    progress = -1.0;
    status = StitchError::Ok;
    isKeyFrame = false;
    tracked = false;
    row = -1;
    col = -1;
    homography.release();
    homographyToLastImage.release();
    homographyToLastRow.release();
    homographyOfPano.release();
    eccLastImage = -1.0;
    eccLastRow = -1.0;
    pose.reset();
    sensorPose.reset();
    center = cv::Point(-1, -1);
    md5.clear();
    lastImage = nullptr;
    lastRow = nullptr;
}

void Frame::copyTo(Frame& dst, bool withFeatures) const {
    // Matches are keyed by frame pointer and are not carried over, so the source must hold none;
    // dst's own are dropped at the end.
    PANO_ASSERT(references.empty());
    dst.frameId = frameId;
    dst.status = status;
    // Without features, dst keeps its previous keypoints, descriptors and grid, which then don't
    // belong to the grey image copied below.
    if (withFeatures) {
        dst.keypoints.assign(keypoints.begin(), keypoints.end());
        descriptors.copyTo(dst.descriptors);
        dst.grid = grid;
    }
    gray.copyTo(dst.gray);
    dst.direction = direction;
    dst.row = row;
    dst.col = col;
    dst.progress = progress;
    dst.isKeyFrame = isKeyFrame;
    dst.tracked = tracked;
    dst.corners = corners;
    dst.guideCorners = guideCorners;
    dst.center = center;
    pose.copyTo(dst.pose);
    sensorPose.copyTo(dst.sensorPose);
    dst.lastImage = lastImage;
    dst.lastRow = lastRow;
    // Assigning a cv::Mat would share its pixels with dst; copyTo duplicates them, and an empty
    // source leaves dst empty.
    homography.copyTo(dst.homography);
    homographyToLastImage.copyTo(dst.homographyToLastImage);
    homographyToLastRow.copyTo(dst.homographyToLastRow);
    homographyOfPano.copyTo(dst.homographyOfPano);
    dst.references.clear();
}

void Frame::update(const Pose& newPose, const Camera& camera, const Pose& planePose, const double* rowPitch) {
    newPose.copyTo(pose);

    // The ideal shot at the same place: square to the plane, level, at the right distance, and at
    // the row's pitch when one is given.
    Pose ideal;
    // The offsets t[0] and t[1] survive from the real pose, as does the pitch when rowPitch is
    // null.
    pose.copyTo(ideal);
    ideal.r[0] = planePose.r[0];
    if (rowPitch) ideal.r[1] = *rowPitch;
    ideal.r[2] = 0;
    ideal.t[2] = 0;

    homography = Utils::findAbsoluteHomography(pose, camera, planePose);
    center = truncated(camera.getCenter(homography.ptr<double>()));
    corners = camera.getCorners(homography.ptr<double>());

    const cv::Mat idealHomography = Utils::findAbsoluteHomography(ideal, camera, planePose);
    const cv::Point idealCenter = truncated(camera.getCenter(idealHomography.ptr<double>()));
    guideCorners = camera.getCorners(idealHomography.ptr<double>());
    // Shifts the ideal outline onto the real centre: with center (500, 300) and idealCenter (480,
    // 310), each corner moves by (+20, -10).
    for (auto& p : guideCorners) p += center - idealCenter;
}

Json Frame::toJson() const {
    Json::object refs;
    for (const auto& [reference, pairs] : references) {
        Json::array values;
        values.reserve(pairs.size() * 4);
        for (const auto& [p, q] : pairs) {
            values.emplace_back(p.x);
            values.emplace_back(p.y);
            values.emplace_back(q.x);
            values.emplace_back(q.y);
        }
        // Keys are the references' indices as text, so two references sharing an index would leave
        // just one entry.
        refs[std::to_string(reference->index)] = std::move(values);
    }
    Json::object json{
        {"pose", pose.toJson()},         {"index", index}, {"md5", md5}, {"row", row}, {"col", col},
        {"references", std::move(refs)},
    };
    if (mConfig->useFreeMode) {
        // A shot always has its placement; a frame that never became one serialises an empty list.
        PANO_ASSERT(homographyOfPano.empty() || (homographyOfPano.total() == 9 && homographyOfPano.type() == CV_64F));
        Json::array h;
        for (auto it = homographyOfPano.begin<double>(); it != homographyOfPano.end<double>(); ++it)
            h.emplace_back(*it);
        json["homographyOfPano"] = std::move(h);
    }
    return json;
}

}  // namespace Retail
