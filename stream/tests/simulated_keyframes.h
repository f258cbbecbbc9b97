// Keyframes cut from a simulated sweep, with the ground truth of every one: the JPEG files the stitch
// thread would have written, the pairwise matrices pair processing would ideally have found, and the
// scene they show. Shared by the assembly tests and the assembly benchmark.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "sim/renderer.h"
#include "sim/scene.h"
#include "sim/sweep.h"

namespace streamtest {

struct SimulatedKeyframes {
    cv::Size buffer;  // camera buffer size; the keyframes are these buffers turned upright
    int orientation = 90;
    cv::Mat scene;
    std::vector<std::string> paths;  // upright keyframe JPEGs
    std::vector<cv::Matx33d> truth;  // upright keyframe pixels -> scene pixels
    std::vector<cv::Mat> pairwise;   // identity, then keyframe i -> keyframe i - 1 (float)
};

struct KeyframeSweepSettings {
    int count = 8;               // keyframes
    int step = 20;               // frames between keyframes
    cv::Size scene{3000, 1400};  // a frame's upright height covers the shelf's (about 1 scene pixel each)
    cv::Size buffer{1280, 720};  // landscape buffers of a phone held upright: 720 x 1280 keyframes
    double shake = 1;            // a typical hand's tremor
};

// Renders the keyframes of a straight sweep at half a frame width per second, 30 frames a second, into
// `dir` as keyframe_<i>.jpg (the image writer's default quality, as the stitch thread writes them).
inline SimulatedKeyframes simulateKeyframes(const std::string& dir, const KeyframeSweepSettings& settings) {
    sim::SweepSettings sweep_settings;
    sweep_settings.bufferSize = settings.buffer;
    sweep_settings.orientation = 90;
    sweep_settings.path.shake = settings.shake;
    sweep_settings.path.maxFrames = settings.count * settings.step;
    const auto scene =
        std::make_shared<const sim::Scene>(sim::renderShelfScene({3, settings.scene.width, settings.scene.height, 2}));
    const sim::FrameRenderer renderer(sim::makeSweep(sweep_settings, scene));
    if (renderer.frameCount() < (settings.count - 1) * settings.step + 1) {
        throw std::invalid_argument("the sweep is too short for the keyframes asked for");
    }

    SimulatedKeyframes keyframes;
    keyframes.buffer = settings.buffer;
    keyframes.scene = scene->image;
    for (int k = 0; k < settings.count; ++k) {
        const int index = k * settings.step;
        keyframes.paths.push_back(dir + "/keyframe_" + std::to_string(k) + ".jpg");
        cv::imwrite(keyframes.paths.back(), renderer.renderUpright(index));
        keyframes.truth.push_back(renderer.sweep().truth.frames[static_cast<size_t>(index)].homography);
        cv::Mat pairwise = cv::Mat::eye(3, 3, CV_32F);
        if (k > 0) cv::Mat(keyframes.truth[k - 1].inv() * keyframes.truth[k]).convertTo(pairwise, CV_32F);
        keyframes.pairwise.push_back(pairwise);
    }
    return keyframes;
}

}  // namespace streamtest
