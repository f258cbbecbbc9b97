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
    if (render.noise < 0 || render.blur < 0 || render.exposureDrift < 0 || render.exposureDrift >= 1)
        throw std::invalid_argument("noise and blur must be >= 0, the exposure drift in [0, 1)");

    Sweep sweep;
    sweep.settings = settings;
    sweep.scene = std::move(scene);
    SweepTruth& truth = sweep.truth;
    truth.sceneSize = sweep.scene->image.size();
    const cv::Size upright = uprightSize(settings.bufferSize, settings.orientation);
    truth.camera = Camera::forImage(upright.width, upright.height);

    const SweepLayout layout = layoutSweep(truth.sceneSize, truth.camera, settings.path);
    truth.planeToScene = layout.planeToScene(truth.camera);
    truth.frameWidthOnScene = layout.frameWidthOnScene;

    const double frameWidth = truth.camera.width / truth.camera.focal;
    cv::RNG rng(settings.seed * 40503u + 3);
    const double phase = rng.uniform(0.0, 2 * CV_PI);
    const std::vector<PathSample> samples = samplePath(settings.path, layout.legs, frameWidth, settings.seed);
    truth.frames.reserve(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        FrameTruth f;
        f.index = int(i);
        f.timestampMs = std::llround(samples[i].time * 1000);
        f.pose = samples[i].pose;
        f.row = samples[i].row;
        f.hold = samples[i].hold;
        f.homography = truth.planeToScene * poseHomography(f.pose, truth.camera);
        f.sensor = sensorReadingFor(f.pose);
        f.gain = 1 + render.exposureDrift * std::sin(2 * CV_PI * samples[i].time / 4.0 + phase);
        truth.frames.push_back(f);
    }
    return sweep;
}

}  // namespace sim
