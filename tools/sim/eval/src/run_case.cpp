#include "eval/run_case.h"

#include <cstdio>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include "eval/process_memory.h"

namespace sim::eval {
namespace {

std::string describeSweep(const Sweep& sweep) {
    const SweepSettings& s = sweep.settings;
    const Scene& scene = *sweep.scene;
    char text[256];
    std::snprintf(text, sizeof text, "%s %dx%d, %s%s, %zu frames of %dx%d %s (orientation %d) at %.0f fps",
                  scene.kind == "shelf" ? "built-in shelf" : scene.path.c_str(), scene.image.cols, scene.image.rows,
                  s.path.kind == PathKind::Snake ? "snake over " : "straight",
                  s.path.kind == PathKind::Snake ? (std::to_string(s.path.rows) + " rows").c_str() : "",
                  sweep.truth.frames.size(), s.bufferSize.width, s.bufferSize.height, formatName(s.format),
                  s.orientation, s.path.fps);
    return text;
}

}  // namespace

nlohmann::json toJson(const CaseResult& r) {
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
            {"peakMegabytes", r.peakMegabytes},
            {"note", r.note}};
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
    r.peakMegabytes = j.at("peakMegabytes").get<double>();
    r.note = j.at("note").get<std::string>();
    return r;
}

CaseResult runCase(const SweepCase& sweepCase, Engine& engine, const std::string& panoramaFile) {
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

    CaseResult result;
    result.sweep = sweepCase.name;
    result.engine = engine.name();
    result.completed = true;
    result.sweepDescription = describeSweep(renderer.sweep());
    result.seconds = wall - feed.renderSeconds();
    result.peakMegabytes = peakReset ? peak - before : peak;
    result.note = output.note;
    if (!peakReset) result.note += " (peak memory of the whole process)";
    const SweepTruth& truth = renderer.sweep().truth;
    const PlacementScore score = scorePlacements(output.placements, truth, feed.framesHandedOut());
    result.framesIn = score.framesIn;
    result.framesPlaced = score.framesPlaced;
    result.fitted = score.fitted;
    result.meanError = score.meanError;
    result.maxError = score.maxError;
    result.meanErrorFraction = score.meanErrorFraction;
    result.maxErrorFraction = score.maxErrorFraction;
    result.coverage = score.coverage;
    if (!output.panorama.empty() && score.fitted)
        result.imageDifference =
            scorePanorama(output.panorama, output.panoramaMask, score.panoramaToScene, renderer.sweep().scene->image)
                .meanAbsDiff;
    if (!panoramaFile.empty() && !output.panorama.empty()) cv::imwrite(panoramaFile, output.panorama);
    return result;
}

}  // namespace sim::eval
