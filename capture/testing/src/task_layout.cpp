/*
 * Turns a task's JSON text into its shots and, with the engine's own Camera, Pose and Utils code,
 * into one matrix per shot from tracking pixels to panorama pixels. All shots are read first,
 * because the canvas fit needs every outline: each shot gets a placement, the corners go into one
 * shared bounding box, and the matrix that fits this box is then multiplied onto every placement.
 */
#include "shelfsweep/task_layout.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "pose/camera.h"
#include "pose/pose.h"
#include "utils/utils.h"

namespace shelfsweep {

namespace {

// The result refers into the document, which therefore has to outlive it.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) throw std::runtime_error(std::string("info.json: no \"") + key + "\"");
    return object.at(key);
}

cv::Mat matrix(const std::vector<double>& values) {
    if (values.size() != 9) throw std::runtime_error("info.json: homographyOfPano needs 9 numbers");
    // The Mat header borrows the vector's memory; clone() gives the result storage of its own, so
    // it may outlive the values.
    return cv::Mat(3, 3, CV_64F, const_cast<double*>(values.data())).clone();
}

}  // namespace

TaskLayout readTaskLayout(const std::string& infoJson, cv::Size panorama) {
    const nlohmann::json doc = nlohmann::json::parse(infoJson);
    TaskLayout layout;
    const nlohmann::json& camera = member(doc, "camera");
    layout.cx = member(camera, "cx").get<double>();
    layout.cy = member(camera, "cy").get<double>();
    layout.focal = member(camera, "focal").get<double>();
    const std::vector<double> plane = member(doc, "plane").get<std::vector<double>>();
    if (plane.size() != 6) throw std::runtime_error("info.json: the plane needs 6 numbers");

    const nlohmann::json& images = member(doc, "images");
    if (!images.is_array()) throw std::runtime_error("info.json: images is not a list");
    for (const nlohmann::json& image : images) {
        TaskShot shot;
        shot.index = member(image, "index").get<int>();
        shot.md5 = member(image, "md5").get<std::string>();
        shot.row = member(image, "row").get<int>();
        shot.col = member(image, "col").get<int>();
        const std::vector<double> pose = member(image, "pose").get<std::vector<double>>();
        if (pose.size() != 6) throw std::runtime_error("info.json: a pose needs 6 numbers");
        std::copy(pose.begin(), pose.end(), shot.pose);
        if (image.contains("homographyOfPano"))
            shot.homographyOfPano = image.at("homographyOfPano").get<std::vector<double>>();
        // Each reference holds a flat list with four numbers per pair: 12 numbers count as 3
        // pairs.
        for (const auto& [key, values] : member(image, "references").items()) {
            ++shot.references;
            shot.pairs += static_cast<int>(values.size() / 4);
        }
        layout.freeMode = !shot.homographyOfPano.empty();
        layout.shots.push_back(std::move(shot));
    }

    // The placements and their layout, computed as the renderer does.
    Retail::Camera tracking(1, 1);
    tracking.init(layout.cx, layout.cy, layout.focal);
    Retail::Pose planePose;
    std::copy(plane.begin(), plane.end(), planePose.mData.begin());
    std::vector<cv::Mat> placements;
    std::vector<cv::Point> corners;
    bool valid = true;
    for (const TaskShot& shot : layout.shots) {
        cv::Mat placement;
        if (layout.freeMode) {
            placement = matrix(shot.homographyOfPano);
            // One implausible placement empties the whole layout, not just its own shot.
            valid = valid && Retail::Utils::isValidHomography(placement, tracking);
        } else {
            Retail::Pose pose;
            std::copy(shot.pose, shot.pose + 6, pose.mData.begin());
            placement = Retail::Utils::findAbsoluteHomography(pose, tracking, planePose);
        }
        for (const cv::Point& p : tracking.getCorners(placement.ptr<double>())) corners.push_back(p);
        placements.push_back(placement);
    }
    const cv::Rect roi = valid && !corners.empty() ? cv::boundingRect(corners) : cv::Rect();
    // boundingRect counts both end pixels, so with corners the box is at least 1 x 1; this exit
    // takes the empty box of an invalid or shotless task.
    if (roi.width < 1 || roi.height < 1) return layout;
    // The tighter axis sets the scale and the other is centred: a 400 x 200 box at (-50, 10) in an
    // 800 x 600 canvas gets s = 2, and its corner lands at (0, 100).
    const double s = std::min(double(panorama.width) / roi.width, double(panorama.height) / roi.height);
    const cv::Matx33d A(s, 0, (panorama.width - roi.width * s) / 2 - roi.x * s, 0, s,
                        (panorama.height - roi.height * s) / 2 - roi.y * s, 0, 0, 1);
    for (const cv::Mat& placement : placements) layout.trackingToPanorama.push_back(A * cv::Matx33d(placement));
    layout.fitted = true;
    return layout;
}

cv::Matx33d uprightToTracking(int uprightWidth, int trackingWidth) {
    const double s = double(trackingWidth) / uprightWidth;
    // For 960 to 240 pixels s is 0.25 and the shift -0.375, so upright 1.5, the middle of the
    // first four pixels, lands on 0.
    return cv::Matx33d(s, 0, (s - 1) / 2, 0, s, (s - 1) / 2, 0, 0, 1);
}

}  // namespace shelfsweep
