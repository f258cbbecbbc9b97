/*
 * Turns settings and a scene into the truth of a sweep: camera, layout and one FrameTruth per path
 * sample. makeSweep checks the input, fills in the camera and the plane-to-scene mapping, and only
 * then calls makeFrameTruth, which reads both from the sweep. Frames are built in time order
 * because the motion streak of one depends on the homography of the one before.
 */
#include "sim/sweep.h"

#include <cmath>
#include <stdexcept>

namespace sim {

Sweep makeSweep(const SweepSettings& settings, std::shared_ptr<const Scene> scene) {
    if (!scene || scene->image.empty()) throw std::invalid_argument("a sweep needs a scene");
    if (!isValidOrientation(settings.orientation)) throw std::invalid_argument("orientation must be 0 or 90");
    if (settings.bufferSize.width < 2 || settings.bufferSize.height < 2 ||
        (isYuv(settings.format) && (settings.bufferSize.width % 2 || settings.bufferSize.height % 2)))
        throw std::invalid_argument("frames need at least 2 x 2 pixels, YUV frames an even width and height");
    const RenderSettings& render = settings.render;
    if (render.noise < 0 || render.blur < 0 || render.exposureDrift < 0 || render.exposureDrift >= 1 ||
        render.motionBlur < 0 || render.motionBlur > 1 || render.exposureEv < 0 || render.exposureEv > 4)
        throw std::invalid_argument(
            "noise and blur must be >= 0, the exposure drift in [0, 1), the motion blur in [0, 1], the EV swing in "
            "[0, 4]");

    Sweep sweep;
    sweep.settings = settings;
    sweep.scene = std::move(scene);
    SweepTruth& truth = sweep.truth;
    truth.sceneSize = sweep.scene->image.size();
    // The camera describes the upright frame, so it is built from the size after orientation is
    // applied, not from the buffer size.
    const cv::Size upright = uprightSize(settings.bufferSize, settings.orientation);
    truth.camera = Camera::forImage(upright.width, upright.height);

    const SweepLayout layout = layoutSweep(truth.sceneSize, truth.camera, settings.path);
    truth.planeToScene = layout.planeToScene(truth.camera);
    truth.frameWidthOnScene = layout.frameWidthOnScene;

    // Width of the view at unit distance: 1200 pixels with a focal length of 1000 give 1.2.
    const double frameWidth = truth.camera.width / truth.camera.focal;
    const std::vector<PathSample> samples = samplePath(settings.path, layout.legs, frameWidth, settings.seed);
    truth.frames.reserve(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        truth.frames.push_back(makeFrameTruth(sweep, int(i), samples[i], i > 0 ? &truth.frames[i - 1] : nullptr));
    return sweep;
}

FrameTruth makeFrameTruth(const Sweep& sweep, int index, const PathSample& sample, const FrameTruth* previous) {
    const SweepTruth& truth = sweep.truth;
    const RenderSettings& render = sweep.settings.render;
    FrameTruth f;
    f.index = index;
    f.timestampMs = std::llround(sample.time * 1000);
    f.pose = sample.pose;
    f.row = sample.row;
    f.hold = sample.hold;
    // Applied right to left: frame pixel to shelf plane, then plane to scene pixel.
    f.homography = truth.planeToScene * poseHomography(f.pose, truth.camera);
    f.sensor = sensorReadingFor(f.pose);
    // Seeded from the sweep alone, not the index, so all frames share one phase and the gain
    // varies smoothly over time instead of flickering.
    cv::RNG rng(sweep.settings.seed * 40503u + 3);
    const double phase = rng.uniform(0.0, 2 * CV_PI);
    // A drift below 1 keeps the first factor positive. The second works in stops: an exposureEv of
    // 1 swings it between 0.5 and 2 every 8 seconds.
    f.gain = (1 + render.exposureDrift * std::sin(2 * CV_PI * sample.time / 4.0 + phase)) *
             std::pow(2.0, render.exposureEv * std::sin(2 * CV_PI * sample.time / 8.0 + phase));
    if (previous && render.motionBlur > 0) {
        // Where the scene point at the previous frame's centre lies in this frame: the image motion over one
        // frame interval, of which the exposure sees its share.
        const cv::Point2d centre(truth.camera.cx, truth.camera.cy);
        const cv::Point2d moved = mapPoint(f.homography.inv() * previous->homography, centre);
        // A centre that moved 12 pixels with motionBlur 0.5 gives a streak of 6. The first frame
        // has no predecessor and skips this.
        f.streak = render.motionBlur * (moved - centre);
    }
    return f;
}

}  // namespace sim
