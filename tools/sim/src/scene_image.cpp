/*
 * Reads a picture file as a three-channel 8-bit BGR scene, throwing std::runtime_error when OpenCV
 * returns no image.
 */
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>

#include "sim/scene.h"

namespace sim {

Scene loadSceneImage(const std::string& path) {
    cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
    if (image.empty()) throw std::runtime_error("cannot read the scene image " + path);
    Scene scene;
    scene.kind = "image";
    scene.path = path;
    scene.image = image;
    return scene;
}

}  // namespace sim
