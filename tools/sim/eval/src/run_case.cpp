/*
 * Runs one engine over one simulated sweep, scores what it returns, and carries such results to
 * JSON and back. runCase hands the frames out through a FrameFeed, takes time and memory around
 * the engine's run, checks the output and compares it with the truth held by the feed. An
 * exception from the engine becomes a note on a result without placements, while one from making
 * the sweep or from scoring goes on to the caller. The path kept in a result can be passed in
 * again, so that another engine can be run over the same path.
 */
#include "eval/run_case.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <opencv2/core/utility.hpp>

#include "eval/process_memory.h"
#include "eval/report_picture.h"

namespace sim::eval {

std::string describeSweep(const Sweep& sweep, int frames, const std::string& guidance) {
    const SweepSettings& s = sweep.settings;
    const Scene& scene = *sweep.scene;
    std::string what = scene.kind == "image" ? scene.path : "built-in shelf";
    if (scene.kind == "shelf" && scene.shelf.facingPeriod > 0)
        what = "built-in shelf of one facing every " + std::to_string(scene.shelf.facingPeriod) + " px";
    std::string path = s.path.kind == PathKind::Snake ? "snake over " + std::to_string(s.path.rows) + " rows"
                                                      : std::string("straight");
    // Used again for each optional part, so its text has to be appended before the next one is
    // formatted.
    char detail[256];
    std::snprintf(detail, sizeof detail, " at %.2f frame widths per second", s.path.speed);
    path += detail;
    if (s.path.stopsPerFrameWidth > 0) {
        std::snprintf(detail, sizeof detail, ", held %.1f s every 1/%d frame width", s.path.stopSeconds,
                      s.path.stopsPerFrameWidth);
        path += detail;
    }
    if (!guidance.empty()) path = "operator following " + guidance + "'s guidance with the plan: " + path;
    std::string render;
    if (s.render.motionBlur > 0) {
        std::snprintf(detail, sizeof detail, ", motion blur %.2f", s.render.motionBlur);
        render += detail;
    }
    if (s.render.exposureEv > 0) {
        std::snprintf(detail, sizeof detail, ", exposure +-%.1f EV", s.render.exposureEv);
        render += detail;
    }
    // A very long scene path costs the end of the description, which is cut at 1023 characters.
    char text[1024];
    std::snprintf(text, sizeof text, "%s %dx%d, %s, %d frames of %dx%d %s (orientation %d) at %.0f fps%s", what.c_str(),
                  scene.image.cols, scene.image.rows, path.c_str(), frames, s.bufferSize.width, s.bufferSize.height,
                  formatName(s.format), s.orientation, s.path.fps, render.c_str());
    return text;
}

namespace {

// Eight plain numbers, x before y, in the order of the corners; cornersFromJson relies on that
// order.
nlohmann::json cornersToJson(const std::array<cv::Point2d, 4>& corners) {
    nlohmann::json flat = nlohmann::json::array();
    for (const cv::Point2d& p : corners) flat.insert(flat.end(), {p.x, p.y});
    return flat;
}

std::array<cv::Point2d, 4> cornersFromJson(const nlohmann::json& j) {
    // Checked before the loop, since indexing a constant JSON array past its end is undefined.
    // Corner 3 takes items 6 and 7.
    if (!j.is_array() || j.size() != 8) throw std::runtime_error("a frame outline needs 8 numbers");
    std::array<cv::Point2d, 4> corners;
    for (size_t k = 0; k < 4; ++k) corners[k] = {j[2 * k].get<double>(), j[2 * k + 1].get<double>()};
    return corners;
}

// The sweep of `sweepCase` with the frames of `path` instead of its own.
Sweep replayedSweep(const SweepCase& sweepCase, const std::vector<PathSample>& path) {
    Sweep sweep = makeSweep(sweepCase.settings, loadCaseScene(sweepCase));
    std::vector<FrameTruth> frames;
    frames.reserve(path.size());
    // Each frame is made with the one before it at hand, so they have to be built in order, and
    // the first one gets null. The index i is also the frame number that placements refer to.
    for (size_t i = 0; i < path.size(); ++i)
        frames.push_back(makeFrameTruth(sweep, int(i), path[i], i > 0 ? &frames.back() : nullptr));
    sweep.truth.frames = std::move(frames);
    return sweep;
}

// JSON has no NaN or infinity: the library would write null, and cornersFromJson would then throw
// when it reads the outline back.
bool isFinite(const std::array<cv::Point2d, 4>& corners) {
    for (const cv::Point2d& p : corners)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

}  // namespace

// Keys have to match those in caseResultFromJson; a field added on one side only is lost or
// refused on the way back.
nlohmann::json toJson(const CaseResult& r) {
    nlohmann::json placements = nlohmann::json::array();
    for (const PlacedFrame& p : r.placements)
        placements.push_back(
            {{"frame", p.frame}, {"placed", cornersToJson(p.placed)}, {"truth", cornersToJson(p.truth)}});
    // The nine numbers are the matrix row by row, as cv::Matx stores it. Without a fit the key
    // holds null, which the reader skips because it looks at `fitted` first.
    nlohmann::json fit = nullptr;
    if (r.fitted) fit = std::vector<double>(r.panoramaToScene.val, r.panoramaToScene.val + 9);
    return {{"sweep", r.sweep},
            {"engine", r.engine},
            {"completed", r.completed},
            {"supported", r.supported},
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
            {"panoramaFile", r.panoramaFile},
            {"path", pathToJson(r.path)}};
}

// One bare list per sample: time, yaw, pitch, roll, x, y, z, row, hold. The position is the only
// label a value has, so a change of order or number has to be made in pathFromJson as well.
nlohmann::json pathToJson(const std::vector<PathSample>& path) {
    nlohmann::json j = nlohmann::json::array();
    for (const PathSample& p : path)
        j.push_back({p.time, p.pose.yaw, p.pose.pitch, p.pose.roll, p.pose.x, p.pose.y, p.pose.z, p.row, p.hold});
    return j;
}

std::vector<PathSample> pathFromJson(const nlohmann::json& j) {
    std::vector<PathSample> path;
    for (const nlohmann::json& frame : j) {
        if (!frame.is_array() || frame.size() != 9) throw std::runtime_error("a path sample needs 9 numbers");
        PathSample p;
        p.time = frame[0].get<double>();
        // The braces fill the pose in the order of its members, which has to be the order
        // pathToJson writes.
        p.pose = {frame[1].get<double>(), frame[2].get<double>(), frame[3].get<double>(),
                  frame[4].get<double>(), frame[5].get<double>(), frame[6].get<double>()};
        p.row = frame[7].get<int>();
        p.hold = frame[8].get<int>();
        path.push_back(p);
    }
    return path;
}

// A missing key throws through `at`, so a damaged result is refused and not half filled. Three
// keys may be absent: without "supported" the engine counts as supported, without "finishSeconds"
// the time is -1, which the table prints as a dash, and without "path" the path stays as it was
// made.
CaseResult caseResultFromJson(const nlohmann::json& j) {
    CaseResult r;
    r.sweep = j.at("sweep").get<std::string>();
    r.engine = j.at("engine").get<std::string>();
    r.completed = j.at("completed").get<bool>();
    r.supported = j.value("supported", true);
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
        // The matrix is read from a bare pointer to nine values, so a shorter list would be read
        // past its end.
        if (fit.size() != 9) throw std::runtime_error("panoramaToScene needs 9 numbers");
        r.panoramaToScene = cv::Matx33d(fit.data());
    }
    const std::vector<int> size = j.at("panoramaSize").get<std::vector<int>>();
    if (size.size() != 2) throw std::runtime_error("panoramaSize needs 2 numbers");
    r.panoramaSize = {size[0], size[1]};
    r.panoramaFile = j.at("panoramaFile").get<std::string>();
    if (j.contains("path")) r.path = pathFromJson(j.at("path"));
    return r;
}

// A `replay` path takes the place of the sweep's own frames, and no operator is made for it,
// because the path already holds what the operator did. An empty `reportDir` means that no
// panorama picture is written.
CaseResult runCase(const SweepCase& sweepCase, Engine& engine, const std::string& reportDir,
                   const std::vector<PathSample>* replay) {
    const FrameRenderer renderer(replay ? replayedSweep(sweepCase, *replay)
                                        : makeSweep(sweepCase.settings, loadCaseScene(sweepCase)));
    // Declared ahead of the feed, which is built on a reference to it, so that the operator is
    // destroyed after the feed.
    std::unique_ptr<Operator> guide;
    if (!sweepCase.guidance.empty() && !replay) guide = makeOperator(sweepCase.guidance, renderer.sweep());
    FrameFeed feed = guide ? FrameFeed(renderer, *guide) : FrameFeed(renderer);

    // The scene is loaded by now, so its memory is part of `before` and is not charged to the
    // engine.
    const bool peakReset = resetPeakMemory();
    const double before = residentMegabytes();
    const int64 start = cv::getTickCount();
    EngineOutput output;
    // The OpenCV handler has to stand first: cv::Exception derives from std::exception, and the
    // general handler would catch it before its function name could be noted.
    try {
        output = engine.run(feed);
    } catch (const cv::Exception& e) {
        output = EngineOutput();
        output.note = "OpenCV error: " + e.err + " in " + e.func;
    } catch (const std::exception& e) {
        output = EngineOutput();
        const std::string what = e.what();
        // Keeps the first line, so the note fits in one table row. Without a line break find gives
        // npos and substr keeps the whole text.
        output.note = "error: " + what.substr(0, what.find('\n'));
    }
    // Time and peak are read before the scoring, whose own work would otherwise count as the
    // engine's.
    const double wall = double(cv::getTickCount() - start) / cv::getTickFrequency();
    const double peak = peakResidentMegabytes();
    // Asked of the feed after the run, because the frames of a guided sweep depend on what
    // happened during it.
    const SweepTruth& truth = feed.truth();
    // The frame number is used as an index further down, so one outside the sweep throws away the
    // whole output. The break is needed as well: the assignment has just replaced the list this
    // loop walks over.
    for (const FramePlacement& p : output.placements)
        if (p.frame < 0 || p.frame >= int(truth.frames.size())) {
            output = EngineOutput();
            output.note = "placed frame " + std::to_string(p.frame) + ", which is not in the sweep";
            break;
        }
    // A panorama of another type is dropped before the comparison and the picture; the placements
    // stay and are still scored.
    if (!output.panorama.empty() && output.panorama.type() != CV_8UC3) {
        output.panorama.release();
        output.note += " (its panorama is not 8-bit BGR: left out)";
    }

    CaseResult result;
    result.sweep = sweepCase.name;
    result.engine = engine.name();
    // Also true when the engine threw: the run came to its end, and the note tells how.
    result.completed = true;
    result.supported = !output.unsupported;
    result.sweepDescription = describeSweep(renderer.sweep(), feed.size(), sweepCase.guidance);
    // Rendering is the simulator's work, so 12 s on the clock with 5 s of rendering count as 7 s.
    result.seconds = wall - feed.renderSeconds();
    result.finishSeconds = output.finishSeconds;
    // After a reset, a peak of 900 MB over 300 MB before the run gives 600 MB. Without one the
    // peak may date from an earlier run, so it is given whole and the note says so.
    result.peakMegabytes = peakReset ? peak - before : peak;
    result.note = output.note;
    if (replay)
        result.note =
            "the frames " + sweepCase.guidance + "'s operator made" + (result.note.empty() ? "" : "; ") + result.note;
    result.path = feed.madePath();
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
    // The check above keeps the index within the truth. The placed corners are in panorama pixels
    // and the true ones in scene pixels, and panoramaToScene connects the two.
    for (const FramePlacement& p : output.placements)
        if (isFinite(p.corners))
            result.placements.push_back(
                {p.frame, p.corners, mapCorners(truth.frames[size_t(p.frame)].homography, truth.camera.size())});
    if (!output.panorama.empty()) {
        result.panoramaSize = output.panorama.size();
        // Without a fit there is no way to lay the panorama over the scene, so nothing is
        // compared.
        if (score.fitted)
            result.imageDifference = scorePanorama(output.panorama, output.panoramaMask, score.panoramaToScene,
                                                   renderer.sweep().scene->image)
                                         .meanAbsDiff;
        if (!reportDir.empty()) {
            // Named after case and engine, so that another engine's run of the same sweep does not
            // overwrite it. The path is relative to the report folder because the page uses it as
            // a link.
            const std::string file = "panoramas/" + sweepCase.name + "--" + result.engine + ".jpg";
            // A picture that cannot be written costs only the picture, not the scores. The file
            // name is set after the write, so the page does not link to a file that failed.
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
