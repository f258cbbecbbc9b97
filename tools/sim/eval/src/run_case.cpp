#include "eval/run_case.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <opencv2/core/utility.hpp>

#include "eval/process_memory.h"
#include "eval/report_picture.h"

namespace sim::eval {

std::string describeSweep(const Sweep& sweep) {
    const SweepSettings& s = sweep.settings;
    const Scene& scene = *sweep.scene;
    char text[1024];
    std::snprintf(text, sizeof text, "%s %dx%d, %s%s, %zu frames of %dx%d %s (orientation %d) at %.0f fps",
                  scene.kind == "shelf" ? "built-in shelf" : scene.path.c_str(), scene.image.cols, scene.image.rows,
                  s.path.kind == PathKind::Snake ? "snake over " : "straight",
                  s.path.kind == PathKind::Snake ? (std::to_string(s.path.rows) + " rows").c_str() : "",
                  sweep.truth.frames.size(), s.bufferSize.width, s.bufferSize.height, formatName(s.format),
                  s.orientation, s.path.fps);
    return text;
}

namespace {

nlohmann::json cornersToJson(const std::array<cv::Point2d, 4>& corners) {
    nlohmann::json flat = nlohmann::json::array();
    for (const cv::Point2d& p : corners) flat.insert(flat.end(), {p.x, p.y});
    return flat;
}

std::array<cv::Point2d, 4> cornersFromJson(const nlohmann::json& j) {
    if (!j.is_array() || j.size() != 8) throw std::runtime_error("a frame outline needs 8 numbers");
    std::array<cv::Point2d, 4> corners;
    for (size_t k = 0; k < 4; ++k) corners[k] = {j[2 * k].get<double>(), j[2 * k + 1].get<double>()};
    return corners;
}

bool isFinite(const std::array<cv::Point2d, 4>& corners) {
    for (const cv::Point2d& p : corners)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

}  // namespace

nlohmann::json toJson(const CaseResult& r) {
    nlohmann::json placements = nlohmann::json::array();
    for (const PlacedFrame& p : r.placements)
        placements.push_back(
            {{"frame", p.frame}, {"placed", cornersToJson(p.placed)}, {"truth", cornersToJson(p.truth)}});
    nlohmann::json fit = nullptr;
    if (r.fitted) fit = std::vector<double>(r.panoramaToScene.val, r.panoramaToScene.val + 9);
    return {{"sweep", r.sweep},
            {"engine", r.engine},
            {"completed", r.completed},
            {"sweepDescription", r.sweepDescription},
            {"framesIn", r.framesIn},
            {"framesPlaced", r.framesPlaced},
            {"fitted", r.fitted},
            {"meanError", r.meanError},
            {"maxError", r.maxError},
            {"meanErrorFraction", r.meanErrorFraction},
            {"maxErrorFraction", r.maxErrorFraction},
            {"coverage", r.coverage},
            {"imageDifference", r.imageDifference},
            {"seconds", r.seconds},
            {"finishSeconds", r.finishSeconds},
            {"peakMegabytes", r.peakMegabytes},
            {"note", r.note},
            {"placements", placements},
            {"panoramaToScene", fit},
            {"panoramaSize", {r.panoramaSize.width, r.panoramaSize.height}},
            {"panoramaFile", r.panoramaFile}};
}

CaseResult caseResultFromJson(const nlohmann::json& j) {
    CaseResult r;
    r.sweep = j.at("sweep").get<std::string>();
    r.engine = j.at("engine").get<std::string>();
    r.completed = j.at("completed").get<bool>();
    r.sweepDescription = j.at("sweepDescription").get<std::string>();
    r.framesIn = j.at("framesIn").get<int>();
    r.framesPlaced = j.at("framesPlaced").get<int>();
    r.fitted = j.at("fitted").get<bool>();
    r.meanError = j.at("meanError").get<double>();
    r.maxError = j.at("maxError").get<double>();
    r.meanErrorFraction = j.at("meanErrorFraction").get<double>();
    r.maxErrorFraction = j.at("maxErrorFraction").get<double>();
    r.coverage = j.at("coverage").get<double>();
    r.imageDifference = j.at("imageDifference").get<double>();
    r.seconds = j.at("seconds").get<double>();
    r.finishSeconds = j.value("finishSeconds", -1.0);
    r.peakMegabytes = j.at("peakMegabytes").get<double>();
    r.note = j.at("note").get<std::string>();
    for (const nlohmann::json& p : j.at("placements"))
        r.placements.push_back(
            {p.at("frame").get<int>(), cornersFromJson(p.at("placed")), cornersFromJson(p.at("truth"))});
    if (r.fitted) {
        const std::vector<double> fit = j.at("panoramaToScene").get<std::vector<double>>();
        if (fit.size() != 9) throw std::runtime_error("panoramaToScene needs 9 numbers");
        r.panoramaToScene = cv::Matx33d(fit.data());
    }
    const std::vector<int> size = j.at("panoramaSize").get<std::vector<int>>();
    if (size.size() != 2) throw std::runtime_error("panoramaSize needs 2 numbers");
    r.panoramaSize = {size[0], size[1]};
    r.panoramaFile = j.at("panoramaFile").get<std::string>();
    return r;
}

CaseResult runCase(const SweepCase& sweepCase, Engine& engine, const std::string& reportDir) {
    const FrameRenderer renderer(makeSweep(sweepCase.settings, loadCaseScene(sweepCase)));
    FrameFeed feed(renderer);

    const bool peakReset = resetPeakMemory();
    const double before = residentMegabytes();
    const int64 start = cv::getTickCount();
    EngineOutput output;
    try {
        output = engine.run(feed);
    } catch (const cv::Exception& e) {
        output = EngineOutput();
        output.note = "OpenCV error: " + e.err + " in " + e.func;
    } catch (const std::exception& e) {
        output = EngineOutput();
        const std::string what = e.what();
        output.note = "error: " + what.substr(0, what.find('\n'));
    }
    const double wall = double(cv::getTickCount() - start) / cv::getTickFrequency();
    const double peak = peakResidentMegabytes();
    const SweepTruth& truth = renderer.sweep().truth;
    for (const FramePlacement& p : output.placements)
        if (p.frame < 0 || p.frame >= int(truth.frames.size())) {
            output = EngineOutput();
            output.note = "placed frame " + std::to_string(p.frame) + ", which is not in the sweep";
            break;
        }
    if (!output.panorama.empty() && output.panorama.type() != CV_8UC3) {
        output.panorama.release();
        output.note += " (its panorama is not 8-bit BGR: left out)";
    }

    CaseResult result;
    result.sweep = sweepCase.name;
    result.engine = engine.name();
    result.completed = true;
    result.sweepDescription = describeSweep(renderer.sweep());
    result.seconds = wall - feed.renderSeconds();
    result.finishSeconds = output.finishSeconds;
    result.peakMegabytes = peakReset ? peak - before : peak;
    result.note = output.note;
    if (!peakReset) result.note += " (peak memory of the whole process)";
    const PlacementScore score = scorePlacements(output.placements, truth, feed.framesHandedOut());
    result.framesIn = score.framesIn;
    result.framesPlaced = score.framesPlaced;
    result.fitted = score.fitted;
    result.meanError = score.meanError;
    result.maxError = score.maxError;
    result.meanErrorFraction = score.meanErrorFraction;
    result.maxErrorFraction = score.maxErrorFraction;
    result.coverage = score.coverage;
    result.panoramaToScene = score.panoramaToScene;
    for (const FramePlacement& p : output.placements)
        if (isFinite(p.corners))
            result.placements.push_back(
                {p.frame, p.corners, mapCorners(truth.frames[size_t(p.frame)].homography, truth.camera.size())});
    if (!output.panorama.empty()) {
        result.panoramaSize = output.panorama.size();
        if (score.fitted)
            result.imageDifference = scorePanorama(output.panorama, output.panoramaMask, score.panoramaToScene,
                                                   renderer.sweep().scene->image)
                                         .meanAbsDiff;
        if (!reportDir.empty()) {
            const std::string file = "panoramas/" + sweepCase.name + "--" + result.engine + ".jpg";
            try {
                writeReportPicture(reportDir + "/" + file, output.panorama);
                result.panoramaFile = file;
            } catch (const std::exception& e) {
                result.note += std::string(" (panorama not written: ") + e.what() + ")";
            }
        }
    }
    return result;
}

}  // namespace sim::eval
