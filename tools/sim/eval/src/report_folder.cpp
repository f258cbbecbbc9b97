/*
 * Writes an evaluation as a folder: results.json with the sweeps, rows and the figures summed up
 * from them, and index.html, which draws the frame outlines of each run over the scene and over
 * the panorama. recordSweep stores the scene picture and the facts of one sweep, and writeReport
 * turns the collected records and rows into the two files. Sweeps and rows are joined by the
 * sweep's name. Pictures are linked relative to the folder, and outlines are in the pixels of the
 * full-size images, so a picture can be stored smaller without shifting the drawing.
 */
#include "eval/report_folder.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "eval/report_picture.h"
#include "eval/summary.h"
#include "pano_tools/html.h"
#include "sim/sweep_io.h"

namespace sim::eval {
namespace {

namespace fs = std::filesystem;
using pano_tools::escapeHtml;
using Corners = std::array<cv::Point2d, 4>;

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // The flush pushes the buffered text out before the state is tested; left to the destructor, a
    // full disk would go unnoticed. A path that could not be opened ends here too.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// Summary and ratios are worked out from the rows on the spot. The page calls the same functions
// on the same rows, so the two files agree.
nlohmann::json resultsJson(const Report& report) {
    nlohmann::json sweeps = nlohmann::json::array(), rows = nlohmann::json::array(), skipped = nlohmann::json::array(),
                   summary = nlohmann::json::array(), ratios = nlohmann::json::array();
    // Each inner pair starts with a string, which makes the JSON library build an object here and
    // not an array of arrays.
    for (const SweepRecord& s : report.sweeps)
        sweeps.push_back({{"name", s.name},
                          {"description", s.description},
                          {"sceneFile", s.sceneFile},
                          {"frames", s.frames},
                          {"sweep", s.sweep}});
    for (const CaseResult& r : report.rows) rows.push_back(toJson(r));
    for (const Skipped& s : report.skipped) skipped.push_back({{"what", s.what}, {"reason", s.reason}});
    for (const EngineSummary& s : summarize(report.rows)) summary.push_back(toJson(s));
    for (const EngineRatio& r : ratiosTo(kReferenceEngine, report.rows)) ratios.push_back(toJson(r));
    return {{"options", report.options}, {"sweeps", sweeps},   {"rows", rows},
            {"skipped", skipped},        {"summary", summary}, {"reference", kReferenceEngine},
            {"ratios", ratios}};
}

// Both values arrive as double, so a pattern may hold only floating-point conversions, two at
// most; with a single one the second value is ignored. Text beyond 63 characters is cut.
std::string format(const char* pattern, double a, double b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

Corners mapped(const cv::Matx33d& H, const Corners& corners) {
    Corners out;
    for (size_t k = 0; k < 4; ++k) out[k] = mapPoint(H, corners[k]);
    return out;
}

// `kind` may hold several class names: "placed carried" still gets the colour of polygon.placed. A
// corner at (10, 20.5) is written as "10.0,20.5 ".
std::string polygon(const Corners& corners, const char* kind) {
    std::string points;
    for (const cv::Point2d& p : corners) points += format("%.1f,%.1f ", p.x, p.y);
    return "<polygon class=\"" + std::string(kind) + "\" points=\"" + points + "\"/>";
}

// A picture (or an empty box) in the pixels `box`, with outlines drawn over it.
std::string svg(const cv::Rect2d& box, const std::string& picture, const std::string& outlines) {
    std::ostringstream out;
    out << "<svg viewBox=\"" << format("%.1f %.1f", box.x, box.y) << ' ' << format("%.1f %.1f", box.width, box.height)
        << "\">";
    // The image is stretched over the whole box, which is in full-size pixels, so a picture that
    // writeReportPicture made smaller still lies under its outlines. Without
    // preserveAspectRatio="none" a ratio changed slightly by rounding would leave a margin. The
    // image starts at 0, 0, so a box that comes with a picture has to start there too.
    if (!picture.empty())
        out << "<image href=\"" << escapeHtml(picture) << "\" x=\"0\" y=\"0\" width=\"" << box.width << "\" height=\""
            << box.height << "\" preserveAspectRatio=\"none\"/>";
    out << outlines << "</svg>";
    return out.str();
}

// The scene with the true outlines of the frames the engine placed and, carried over by the best
// fit, the outlines it placed them at.
std::string scenePanel(const SweepRecord& sweep, const CaseResult& row) {
    std::string outlines;
    // The true outlines are in scene pixels already and need no fit. The placed ones are in
    // panorama pixels, so without a fit they have no position here and are left out.
    for (const PlacedFrame& p : row.placements) outlines += polygon(p.truth, "truth");
    if (row.fitted)
        for (const PlacedFrame& p : row.placements)
            outlines += polygon(mapped(row.panoramaToScene, p.placed), "placed carried");
    return svg({0, 0, double(sweep.sceneSize.width), double(sweep.sceneSize.height)}, sweep.sceneFile, outlines);
}

// The engine's panorama with the outlines it placed and, carried back by the best fit, the true
// ones. Without a panorama picture the box is that of the placed outlines.
std::string panoramaPanel(const CaseResult& row) {
    std::string outlines;
    // The fit maps panorama to scene, so the true outlines need its inverse. They are added first,
    // which puts the placed outlines on top where both run along the same line.
    if (row.fitted) {
        const cv::Matx33d sceneToPanorama = row.panoramaToScene.inv();
        for (const PlacedFrame& p : row.placements) outlines += polygon(mapped(sceneToPanorama, p.truth), "truth carried");
    }
    for (const PlacedFrame& p : row.placements) outlines += polygon(p.placed, "placed");
    if (!row.panoramaFile.empty())
        return svg({0, 0, double(row.panoramaSize.width), double(row.panoramaSize.height)}, row.panoramaFile, outlines);
    if (row.placements.empty()) return "<p class=\"none\">no panorama</p>";
    // The limits start inside out, so the first corner sets all four. That needs at least one
    // placement, which the return above ensures. Corners spanning -50 to 150 across and 10 to 90
    // down give the box -50, 10 with size 200 x 80.
    double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
    for (const PlacedFrame& p : row.placements)
        for (const cv::Point2d& c : p.placed) {
            x0 = std::min(x0, c.x), y0 = std::min(y0, c.y);
            x1 = std::max(x1, c.x), y1 = std::max(y1, c.y);
        }
    // A viewBox with no width or height turns off drawing, so outlines that fall together on one
    // line still get a box one pixel wide or high.
    return svg({x0, y0, std::max(x1 - x0, 1.0), std::max(y1 - y0, 1.0)}, "", outlines);
}

// Follows the same order of cases as printTableRow: a run that did not complete, or an engine that
// does not support the sweep, shows its note alone and no figures. Names and notes are escaped,
// since an error message can hold characters such as < that would break the page.
std::string rowFacts(const CaseResult& r) {
    std::ostringstream out;
    if (!r.completed) return "<b>" + escapeHtml(r.engine) + "</b><br><i>" + escapeHtml(r.note) + "</i>";
    if (!r.supported) return "<b>" + escapeHtml(r.engine) + "</b><br>not supported: <i>" + escapeHtml(r.note) + "</i>";
    out << "<b>" << escapeHtml(r.engine) << "</b><br>placed " << r.framesPlaced << " of " << r.framesIn << " frames in";
    if (r.fitted)
        out << "<br>corner error " << format("%.1f px (%.1f%%)", r.meanError, 100 * r.meanErrorFraction) << ", max "
            << format("%.1f px (%.1f%%)", r.maxError, 100 * r.maxErrorFraction);
    out << "<br>coverage " << format("%.0f%%", 100 * r.coverage);
    // A negative difference means that no panorama was compared.
    if (r.imageDifference >= 0) out << "<br>panorama MAD " << format("%.1f", r.imageDifference);
    out << "<br>" << format("%.2f s, %.0f MB", r.seconds, r.peakMegabytes);
    if (!r.note.empty()) out << "<br><i>" << escapeHtml(r.note) << "</i>";
    return out.str();
}

// One line per engine from summarize, joined by name with its ratios to kReferenceEngine.
void summaryTable(std::ostringstream& out, const std::vector<CaseResult>& rows) {
    const std::vector<EngineRatio> ratios = ratiosTo(kReferenceEngine, rows);
    out << "<table class=\"summary\"><tr><th>engine</th><th>completed</th><th>error median</th><th>error p90</th>"
           "<th>placed</th><th>coverage</th><th>seconds</th><th>peak MB</th><th>time ratio</th>"
           "<th>error ratio</th><th>sweeps compared</th></tr>\n";
    for (const EngineSummary& s : summarize(rows)) {
        out << "<tr><td>" << escapeHtml(s.engine) << "</td><td>" << s.sweepsCompleted << "/" << s.sweepsRun;
        if (s.sweepsUnsupported > 0) out << " (" << s.sweepsUnsupported << " n/a)";
        out << "</td>";
        // With no scored sweep there is no median to show, and a 0 would read as a perfect result.
        if (s.sweepsScored > 0)
            out << "<td>" << format("%.1f px (%.1f%%)", s.errorMedian, 100 * s.errorFractionMedian) << "</td><td>"
                << format("%.1f px (%.1f%%)", s.errorP90, 100 * s.errorFractionP90) << "</td>";
        else
            out << "<td>-</td><td>-</td>";
        out << "<td>" << format("%.0f", s.framesPlacedMedian) << "</td><td>" << format("%.0f%%", 100 * s.coverageMedian)
            << "</td><td>" << format("%.2f", s.secondsMedian) << "</td><td>" << format("%.0f", s.peakMegabytes)
            << "</td>";
        // The search can end without a match, so the branches below test for the end before they
        // read the ratio. An engine that shares no sweep with the reference gets dashes, as there
        // is nothing to divide.
        const auto ratio =
            std::find_if(ratios.begin(), ratios.end(), [&](const EngineRatio& r) { return r.engine == s.engine; });
        if (s.engine == kReferenceEngine)
            out << "<td colspan=\"3\">the reference</td>";
        else if (ratio == ratios.end() || ratio->sharedSweeps == 0)
            out << "<td>-</td><td>-</td><td>0</td>";
        else
            out << "<td>" << format("%.2f", ratio->timeRatio) << "</td><td>" << format("%.2f", ratio->errorRatio)
                << "</td><td>" << ratio->sharedSweeps << "</td>";
        out << "</tr>\n";
    }
    // The limits in the legend are printed from the constants, so the text follows when they
    // change; 0.95 would read as 95%.
    out << "</table>\n<p class=\"legend\">Completed: runs whose placed frames cover at least "
        << format("%.0f%%", 100 * kCompleteCoverage) << " of the swept area with a mean corner error of at most "
        << format("%.0f%%", 100 * kCompleteError)
        << " of a frame's width, of the sweeps the engine supports (n/a: sweeps it cannot run). Corner error: the "
           "mean over the corners of the placed frames after the best panorama-to-scene homography, per sweep; error "
           "median and p90 over the sweeps an engine placed frames in, in scene pixels and % of a frame's width. "
           "Ratios: median of engine / "
        << kReferenceEngine << " over the sweeps whose placed frames both cover at least "
        << format("%.0f%%", 100 * kCompleteCoverage) << " of the swept area (below 1: faster, more accurate).</p>\n";
}

// The class names here have to match those written by polygon, the panels and the tables, and the
// two key colours have to match the outline colours they explain. With non-scaling-stroke an
// outline stays two screen pixels wide however far a large scene is shrunk to fit its cell.
const char* const kStyle = R"(<style>
body { font-family: sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; }
td, th { border: 1px solid #ccc; padding: 4px 8px; vertical-align: top; }
table.summary td { text-align: right; } table.summary td:first-child { text-align: left; }
table.sweep { width: 100%; table-layout: fixed; }
table.sweep td.facts { width: 16em; font-size: 90%; }
svg { width: 100%; height: auto; max-height: 60vh; background: #f4f4f4; display: block; }
polygon { fill: none; stroke-width: 2; vector-effect: non-scaling-stroke; }
polygon.truth { stroke: #00b050; } polygon.placed { stroke: #ff6000; }
.truthkey { color: #00b050; font-weight: bold; } .placedkey { color: #ff6000; font-weight: bold; }
.legend, .none { color: #555; font-size: 90%; }
</style>
)";

// The link to results.json has no folder in it, so it works only while writeReport puts both files
// side by side.
std::string htmlPage(const Report& report) {
    std::ostringstream out;
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Panorama evaluation</title>\n"
        << kStyle << "</head><body>\n<h1>Panorama evaluation</h1>\n";
    // The options are dumped as JSON text and then escaped as a whole, because a string in them
    // can hold markup characters. Bytes that are not UTF-8 are replaced, as in results.json.
    out << "<p>" << report.sweeps.size() << " sweeps, " << report.rows.size() << " runs. Options: <code>"
        << escapeHtml(report.options.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        << "</code>. Every row in <a href=\"results.json\">results.json</a>.</p>\n";
    summaryTable(out, report.rows);
    if (!report.skipped.empty()) {
        out << "<h2>Skipped</h2><ul>\n";
        for (const Skipped& s : report.skipped)
            out << "<li>" << escapeHtml(s.what) << ": " << escapeHtml(s.reason) << "</li>\n";
        out << "</ul>\n";
    }
    out << "<p class=\"legend\"><span class=\"truthkey\">green</span>: true frame outlines; <span "
           "class=\"placedkey\">orange</span>: outlines as the engine placed them. On the scene the placed outlines "
           "are carried over by the best fit, on the panorama the true ones are carried back.</p>\n";
    for (const SweepRecord& sweep : report.sweeps) {
        out << "<h2 id=\"" << escapeHtml(sweep.name) << "\">" << escapeHtml(sweep.name) << "</h2>\n<p>"
            << escapeHtml(sweep.description) << "</p>\n<table class=\"sweep\"><tr><th class=\"facts\">engine</th>"
            << "<th>ground truth (scene)</th><th>panorama</th></tr>\n";
        // Goes through all rows for each sweep and keeps those with its name, in the order they
        // were added. A row whose sweep has no record still counts in the summary and in
        // results.json, but gets no pictures.
        for (const CaseResult& row : report.rows) {
            if (row.sweep != sweep.name) continue;
            out << "<tr><td class=\"facts\">" << rowFacts(row) << "</td><td>" << scenePanel(sweep, row) << "</td><td>"
                << panoramaPanel(row) << "</td></tr>\n";
        }
        out << "</table>\n";
    }
    out << "</body></html>\n";
    return out.str();
}

}  // namespace

// Makes the sweep from the case's settings in the same way as runCase. The frame count is
// therefore that of the plan; a run led by an operator can make another number, which its own row
// describes.
SweepRecord recordSweep(const SweepCase& sweepCase, const std::string& dir) {
    const Sweep sweep = makeSweep(sweepCase.settings, loadCaseScene(sweepCase));
    SweepRecord record;
    record.name = sweepCase.name;
    record.description = describeSweep(sweep, int(sweep.truth.frames.size()), sweepCase.guidance);
    // Serves both as the link in the page and, joined to the folder, as the place to write, so it
    // stays relative. The case name becomes a file name and must be usable as one.
    record.sceneFile = "scenes/" + sweepCase.name + ".jpg";
    // Taken from the full-size image, since the outlines are in its pixels while the stored
    // picture may be smaller.
    record.sceneSize = sweep.scene->image.size();
    WriteOptions described;
    described.writeScene = false;
    record.sweep = sweepToJson(sweep, described);
    // Only the number of frames is kept for the sweep. The path that a run really followed is in
    // its row.
    record.sweep.erase("frames");
    record.sweep["variant"] = sweepCase.variant;
    record.sweep["guidance"] = sweepCase.guidance;
    record.frames = int(sweep.truth.frames.size());
    writeReportPicture((fs::path(dir) / record.sceneFile).string(), sweep.scene->image);
    return record;
}

// The results are written before the page is built, so they are on disk even if the page then
// fails. Files of an earlier report in the same folder are overwritten.
void writeReport(const Report& report, const std::string& dir) {
    fs::create_directories(dir);
    // A note can carry bytes from an error message that are not valid UTF-8. By default dump would
    // throw on them and the whole report would be lost; replace puts a substitute character there.
    writeFile(fs::path(dir) / "results.json",
              resultsJson(report).dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    writeFile(fs::path(dir) / "index.html", htmlPage(report));
}

}  // namespace sim::eval
