// stream-stitch: feeds the frames of a video, or the images of a folder in name order, through the streaming
// stitcher's function interface (libstreampano.so) as a camera would, stops it and writes the panorama, the
// keyframes, result.json and an index.html with the keyframes' outlines and the timings. The console shows a
// progress line and a short summary that warns when the panorama holds only a small part of what the video
// showed; the stitcher's log lines (and what the runtimes beneath it print) go to engine.log beside the results.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "pano_tools/engine_log.h"
#include "pano_tools/html.h"
#include "pano_tools/progress.h"
#include "streamdrive/stream_driver.h"
#include "streamdrive/sweep_coverage.h"

namespace {

namespace fs = std::filesystem;

// Goes to stdout for --help, and to stderr below the message of a usage error.
const char* const kUsage = R"(usage: stream-stitch <video file | folder of images> [--out DIR] [--config FILE]
                     [--fps N] [--orientation 0|90] [--verbose]

Feeds every frame of the video (decoded by OpenCV's video reader), or every image of the folder (jpg, jpeg, png,
bmp, tif, tiff, webp, in name order), to the streaming stitcher (libstreampano) as packed BGR camera frames,
then stops it: the stitcher keeps keyframes chosen by their motion, matches each with the one before it while
the frames arrive, and assembles the panorama on stop. Writes into DIR (default out/stitch): panorama.jpg, the
keyframes (keyframe_<ms>.jpg and a reduced copy of each), result.json, index.html and engine.log (the
stitcher's log lines).

The summary gives the frames used out of the frames read, the panorama's size and how much of the sweep it
covers: an estimate, as a video has no ground truth, of the area the keyframes' outlines span in the panorama
against the area the view swept (each frame's shift from the one before it, by phase correlation).
Exit status: 0 a panorama of the sweep; 3 a panorama that holds only a small part of it (under two thirds, or
a single frame of a longer video), with the reason; 1 no panorama; 2 a usage error.

  --config FILE      the stitcher's JSON configuration (default: SIFT at 640 x 480, brute-force matching)
  --fps N            frame rate of a folder's images (default 1: photos; 30 for a video's frames), or of a
                     video that reports none (default 30)
  --orientation 0|90 90: the frames must be turned clockwise to be upright (default 0)
  --verbose          also show the stitcher's log lines on the console
)";

// The defaults hold for whatever parse finds no argument for; the input has none and must be
// given.
struct Options {
    fs::path input;
    fs::path out = "out/stitch";
    std::string config = streamdrive::defaultConfig();
    double fps = 0;  // 0: the default of the input's kind
    int orientation = 0;
    bool verbose = false;
};

// Frames of a video or of a folder of images, with their timestamps in milliseconds.
class FrameSource {
public:
    // Virtual because stitch owns its source through a pointer to this base.
    virtual ~FrameSource() = default;
    // The next frame (8-bit BGR); false at the end.
    virtual bool next(cv::Mat& frame, int64_t& timestampMs) = 0;
    virtual std::string describe() const = 0;
    // How many frames there are; 0 when not known beforehand.
    virtual int total() const = 0;
    // The files that could not be read, passed over.
    const std::vector<std::string>& skipped() const { return skipped_; }

protected:
    // Filled by FolderSource as it passes over files; VideoSource leaves it empty, since a failed
    // read ends the video.
    std::vector<std::string> skipped_;
};

class VideoSource : public FrameSource {
public:
    // Failing to open counts as a usage error: main answers std::invalid_argument with the usage
    // text and status 2.
    VideoSource(const fs::path& file, double fallbackFps) : file_(file), capture_(file.string()) {
        if (!capture_.isOpened()) throw std::invalid_argument("cannot read the video " + file.string());
        const double fps = capture_.get(cv::CAP_PROP_FPS);
        // The video's own rate wins when it is plausible, so --fps matters just for a rate of 0,
        // below 0, NaN or 1000 and more. The check also keeps the division in next away from zero.
        fps_ = fps > 0 && fps < 1000 ? fps : fallbackFps;
    }
    // Timestamps follow from the count of frames handed out: at 30 frames per second the first
    // three get 0, 33 and 67 ms. A frame that cannot be read ends the stream like the real end
    // does.
    bool next(cv::Mat& frame, int64_t& timestampMs) override {
        if (!capture_.read(frame) || frame.empty()) return false;
        // Frame times from the frame count: containers report positions that are not always monotonic.
        timestampMs = std::llround(1000.0 * index_++ / fps_);
        return true;
    }
    std::string describe() const override {
        std::ostringstream text;
        text << "video " << file_.string() << " (" << fps_ << " frames per second)";
        return text.str();
    }
    // What the container says, which may be an estimate.
    int total() const override { return std::max(0, int(capture_.get(cv::CAP_PROP_FRAME_COUNT))); }

private:
    fs::path file_;
    cv::VideoCapture capture_;
    double fps_ = 30;
    // Advances after a successful read, so it is the number of frames delivered so far.
    int64_t index_ = 0;
};

class FolderSource : public FrameSource {
public:
    // Collects the paths up front, without opening the images; whether one can be decoded shows in
    // next. Subfolders are not searched.
    FolderSource(const fs::path& folder, double fps) : folder_(folder), fps_(fps) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string ext = entry.path().extension().string();
            // The unsigned char parameter matters: std::tolower is undefined for negative values,
            // which a plain char of a non-ASCII name can have.
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            const bool image = ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".bmp" || ext == ".tif" ||
                               ext == ".tiff" || ext == ".webp";
            // The regular-file test keeps out a folder that happens to be named like an image.
            if (entry.is_regular_file() && image) files_.push_back(entry.path());
        }
        // Directory iteration has no defined order, and the stitcher needs the pictures in sweep
        // order. The comparison is by characters, not numbers: photo_10.png comes before
        // photo_9.png, so numbered names need leading zeros.
        std::sort(files_.begin(), files_.end());
        if (files_.empty()) throw std::invalid_argument("no images in " + folder.string());
    }
    bool next(cv::Mat& frame, int64_t& timestampMs) override {
        // Moves on past unreadable files until one decodes or the list ends, so one broken image
        // does not stop the run.
        while (index_ < files_.size()) {
            frame = cv::imread(files_[index_].string(), cv::IMREAD_COLOR);
            // The time comes from the place in the list, unreadable files included: at 1 frame per
            // second, with the second of three files broken, the two frames fed carry 0 and 2000
            // ms.
            timestampMs = std::llround(1000.0 * double(index_) / fps_);
            // Advanced before the result is checked, so a broken file is not tried again; the name
            // recorded below is therefore at index_ - 1.
            ++index_;
            if (!frame.empty()) return true;
            skipped_.push_back(files_[index_ - 1].filename().string());
        }
        return false;
    }
    std::string describe() const override {
        std::ostringstream text;
        text << files_.size() << " images of " << folder_.string() << " (taken as " << fps_ << " frames per second)";
        return text.str();
    }
    // Counts unreadable files too, so the progress line can end below this total.
    int total() const override { return int(files_.size()); }

private:
    fs::path folder_;
    double fps_;
    std::vector<fs::path> files_;
    size_t index_ = 0;
};

// Everything the reports need from one run. stitch fills it step by step, and the JSON, HTML and
// console writers then just read it.
struct Run {
    std::string source;
    // Frames fed to the engine; files passed over are not counted.
    int frames = 0;
    cv::Size frameSize;
    std::vector<streamdrive::Keyframe> keyframes;
    streamdrive::StreamResult result;
    std::vector<int> errors;
    double feedSeconds = 0, stopSeconds = 0, totalSeconds = 0;
    streamdrive::StreamOutcome outcome;
    std::string shortfall;  // why the panorama holds too little of the sweep; empty when it holds enough
};

// The keyframes' outlines in panorama pixels, in keyframe order.
std::vector<std::vector<cv::Point2d>> outlines(const Run& run, cv::Size displayed) {
    // One outline per homography of the result, so the list can be shorter than the list of
    // keyframes when the stitcher joined fewer.
    std::vector<std::vector<cv::Point2d>> all;
    for (const cv::Matx33d& h :
         streamdrive::keyframesToPanorama(run.result.homographies, displayed, run.result.panoSize)) {
        std::vector<cv::Point2d> outline;
        // The corners go round the frame from the top left, so joining them in order gives a
        // polygon that does not cross itself. They lie on the frame's outer edges: 0 to the full
        // width, not width - 1.
        for (const cv::Point2d& c :
             {cv::Point2d(0, 0), cv::Point2d(displayed.width, 0), cv::Point2d(displayed.width, displayed.height),
              cv::Point2d(0, displayed.height)}) {
            const cv::Vec3d p = h * cv::Vec3d(c.x, c.y, 1);
            // A homography gives homogeneous coordinates; without dividing by the third one, a
            // perspective mapping would put the corners in the wrong place.
            outline.emplace_back(p[0] / p[2], p[1] / p[2]);
        }
        all.push_back(outline);
    }
    return all;
}

// Also written when no panorama came out: the path is then an empty string, and the errors and
// timings are still there to read.
void writeResultJson(const fs::path& file, const Run& run, const std::vector<std::vector<cv::Point2d>>& placed) {
    nlohmann::json keyframes = nlohmann::json::array();
    for (size_t k = 0; k < run.keyframes.size(); ++k) {
        nlohmann::json entry = {{"frame", run.keyframes[k].frame}, {"path", run.keyframes[k].path}};
        // A keyframe without a placement keeps its entry but gets no "corners" key, so readers of
        // the JSON must allow for its absence.
        if (k < placed.size()) {
            nlohmann::json corners = nlohmann::json::array();
            for (const cv::Point2d& p : placed[k]) corners.push_back({p.x, p.y});
            entry["corners"] = corners;
        }
        keyframes.push_back(entry);
    }
    const nlohmann::json doc = {
        {"source", run.source},
        {"frames", run.frames},
        {"frameSize", {run.frameSize.width, run.frameSize.height}},
        {"panorama", run.result.delivered ? run.result.panoPath : ""},
        {"panoramaSize", {run.result.panoSize.width, run.result.panoSize.height}},
        {"keyframes", keyframes},
        {"errors", run.errors},
        {"seconds", {{"frames", run.feedSeconds}, {"stopToResult", run.stopSeconds}, {"total", run.totalSeconds}}},
        {"medianStep", run.outcome.medianStep},
        {"coverage",
         {{"panoramaFrames", run.outcome.coverage.panoramaFrames},
          {"sweptFrames", run.outcome.coverage.sweptFrames},
          {"fraction", run.outcome.coverage.fraction()}}},
        {"shortfall", run.shortfall}};
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    std::ofstream(file) << doc.dump(1) << "\n";
}

// Writes a page that refers to the panorama and the keyframes by bare file names, so it works as
// long as it stays in the folder with them, and the folder can be moved as a whole.
void writeIndex(const fs::path& file, const Run& run, const std::vector<std::vector<cv::Point2d>>& placed) {
    std::ofstream html(file);
    html << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Streaming stitch</title>\n"
         << "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
         << "td,th{border:1px solid #ccc;padding:4px 8px;text-align:left}svg{max-width:100%;height:auto}"
         << ".warning{color:#a00}"
         << ".thumbs img{margin:2px;border:1px solid #ccc}</style></head><body>\n"
         << "<h1>Streaming stitch of " << pano_tools::escapeHtml(run.source) << "</h1>\n";
    const cv::Size pano = run.result.panoSize;
    // An empty size would make a viewBox that shows nothing, so it gets the text about the errors
    // instead.
    if (run.result.delivered && pano.area() > 0) {
        html << "<svg viewBox=\"0 0 " << pano.width << " " << pano.height << "\" width=\"" << pano.width
             << "\" height=\"" << pano.height << "\">\n<image href=\"panorama.jpg\" x=\"0\" y=\"0\" width=\""
             << pano.width << "\" height=\"" << pano.height << "\"/>\n";
        // The stroke is in panorama pixels and shrinks with the picture when the page scales it to
        // fit. It therefore grows with the width: 20 for 8000 pixels, but 2 rather than 1.5 for
        // 600.
        const double stroke = std::max(2.0, pano.width / 400.0);
        for (size_t k = 0; k < placed.size(); ++k) {
            // Steps of 67 degrees set neighbouring outlines well apart in colour: 0, 67, 134, 201,
            // 268, 335, then 42. As 67 and 360 share no factor, no hue returns within 360
            // keyframes.
            html << "<polygon fill=\"none\" stroke=\"hsl(" << (k * 67) % 360 << ",90%,45%)\" stroke-width=\"" << stroke
                 << "\" points=\"";
            for (const cv::Point2d& p : placed[k]) html << p.x << "," << p.y << " ";
            // Outline k belongs to keyframe k because the result's images are in intake order;
            // this lookup needs at least as many keyframes as outlines.
            html << "\"><title>keyframe " << k << " (frame " << run.keyframes[k].frame << ")</title></polygon>\n";
        }
        html << "</svg>\n<p>The panorama (" << pano.width << " x " << pano.height
             << "), with the outline of each keyframe where the stitcher placed it.</p>\n";
    } else {
        html << "<p>No panorama: the stitcher reported errors " << nlohmann::json(run.errors).dump() << ".</p>\n";
    }
    if (!run.shortfall.empty())
        html << "<p class=\"warning\"><b>Warning:</b> " << pano_tools::escapeHtml(run.shortfall) << ".</p>\n";
    html << "<table>\n<tr><th>frames fed</th><td>" << run.frames << " (" << run.frameSize.width << " x "
         << run.frameSize.height << ")</td></tr>\n<tr><th>keyframes</th><td>" << run.keyframes.size() << " kept, "
         << run.result.numImages << " in the panorama</td></tr>\n<tr><th>sweep covered</th><td>about "
         << std::lround(100 * run.outcome.coverage.fraction()) << "%: the keyframes' outlines span "
         << run.outcome.coverage.panoramaFrames << " frames, the view swept " << run.outcome.coverage.sweptFrames
         << " (each frame's shift from the one before it, median " << run.outcome.medianStep
         << " pixels)</td></tr>\n<tr><th>frame intake</th><td>" << 1000 * run.feedSeconds / std::max(1, run.frames)
         << " ms per frame (stitch thread matching keyframes meanwhile)</td></tr>\n<tr><th>stop to result</th><td>"
         << run.stopSeconds << " s</td></tr>\n<tr><th>whole run</th><td>" << run.totalSeconds
         << " s (decoding included)</td></tr>\n<tr><th>errors reported</th><td>" << nlohmann::json(run.errors).dump()
         << "</td></tr>\n</table>\n<h2>Keyframes</h2>\n<p class=\"thumbs\">";
    for (size_t k = 0; k < run.keyframes.size(); ++k) {
        const fs::path full = run.keyframes[k].path;
        // Must match the name of the reduced copy in the output folder: keyframe_1200.jpg goes
        // with keyframe_1200_compressed_.jpg.
        const std::string small = full.stem().string() + "_compressed_.jpg";
        html << "<a href=\"" << pano_tools::escapeHtml(full.filename().string()) << "\"><img src=\""
             << pano_tools::escapeHtml(small) << "\" title=\"keyframe " << k << ", frame " << run.keyframes[k].frame
             << "\"></a>";
    }
    html << "</p>\n</body></html>\n";
}

// The progress line while frames are fed; `total` 0 when not known.
std::string feeding(const pano_tools::ProgressLine& line, int frames, int total, size_t keyframes) {
    // A container's frame count may be an estimate. If it says 100 and frame 101 arrives, the
    // total is treated as unknown from there on, and the line drops "of 100" and passes 0 to the
    // timing.
    const bool known = total >= frames && total > 0;
    return "frame " + std::to_string(frames) + (known ? " of " + std::to_string(total) : "") + ", " +
           pano_tools::counted(long(keyframes), "keyframe") + ", " + line.timing(frames, known ? total : 0);
}

void printSummary(const Run& run, const fs::path& out, long logLines) {
    const streamdrive::Coverage& coverage = run.outcome.coverage;
    // The first number in the panorama comes from the result, the one in brackets from intake;
    // they differ when kept keyframes were not joined.
    std::printf("frames: %d read, %d in the panorama (%zu kept as %s)\n", run.frames, run.result.numImages,
                run.keyframes.size(), run.keyframes.size() == 1 ? "a keyframe" : "keyframes");
    if (run.result.delivered)
        std::printf("panorama: %d x %d, about %ld%% of the sweep (estimated: its keyframes' outlines span %.1f frames, "
                    "the view swept %.1f by the shifts between consecutive frames)\n",
                    run.result.panoSize.width, run.result.panoSize.height, std::lround(100 * coverage.fraction()),
                    coverage.panoramaFrames, coverage.sweptFrames);
    else
        std::printf("panorama: none (errors %s)\n", nlohmann::json(run.errors).dump().c_str());
    std::printf("time: %.2f s from stop to result, %.1f s in all\n", run.stopSeconds, run.totalSeconds);
    std::printf("files: %s (panorama.jpg, result.json, keyframes; the stitcher's log: engine.log, %ld lines)\n",
                (out / "index.html").string().c_str(), logLines);
    // Pushes the summary out before stitch writes its warning to another stream; buffered output
    // could otherwise appear after it.
    std::fflush(stdout);
}

// Runs the whole job: open the source, feed its frames, stop the engine, measure the coverage,
// write the reports. Returns the exit status for a finished run; unusable input and engine
// failures leave as exceptions that main turns into a status.
int stitch(const Options& options) {
    std::unique_ptr<FrameSource> source;
    if (fs::is_directory(options.input)) {
        // An fps of 0 means that none was given. The source is opened before the output folder is
        // made, so a wrong input leaves no empty folder behind.
        source = std::make_unique<FolderSource>(options.input, options.fps > 0 ? options.fps : 1);
    } else {
        source = std::make_unique<VideoSource>(options.input, options.fps > 0 ? options.fps : 30);
    }
    fs::create_directories(options.out);
    // Declared before the driver and so destroyed after it: the log covers the engine's whole
    // life, from construction to teardown. The output folder must exist by now, as the log file
    // lies in it.
    pano_tools::EngineLog engineLog((options.out / "engine.log").string(), options.verbose);
    pano_tools::ProgressLine progress(stdout, pano_tools::ProgressLine::isTerminal(stdout));
    Run run;
    run.source = source->describe();
    progress.print("stitching " + run.source + " into " + options.out.string());
    // Taken before the engine is built, so the total covers its construction and the decoding,
    // unlike feedSeconds, which covers the engine's intake calls.
    const auto start = std::chrono::steady_clock::now();
    streamdrive::StreamDriver driver(options.config, options.out.string());
    driver.start();
    streamdrive::MotionTrack track;
    cv::Mat frame;
    int64_t timestamp = 0;
    while (source->next(frame, timestamp)) {
        // feed takes a bare pointer and a size but no row stride, so the rows must be packed; a
        // matrix with gaps between rows would be read askew.
        if (!frame.isContinuous()) frame = frame.clone();
        // The first frame stands for the whole stream: the outlines and the reports use its size.
        if (run.frames == 0) run.frameSize = frame.size();
        // Format 4 is packed BGR, which both sources deliver. The index is the count before this
        // frame, so numbering starts at 0.
        driver.feed(frame.data, 4, frame.size(), options.orientation, timestamp, run.frames);
        // Takes in every frame, not just the keyframes, so the swept area does not depend on which
        // ones the engine kept.
        track.add(frame);
        ++run.frames;
        progress.update(feeding(progress, run.frames, source->total(), driver.keyframes().size()));
    }
    for (const std::string& file : source->skipped()) progress.print("skipped " + file + ": not readable");
    // Reached with a folder whose images are all unreadable, or a video that opens but yields
    // nothing. Throwing here avoids stopping an engine that was fed no frame.
    if (run.frames == 0) throw std::invalid_argument("no frames in " + options.input.string());
    progress.update(pano_tools::counted(run.frames, "frame") + " read, " +
                        pano_tools::counted(long(driver.keyframes().size()), "keyframe") +
                        "; stopping: the stitcher joins the last keyframes and assembles the panorama",
                    true);
    run.result = driver.stop();
    progress.clear();
    run.totalSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Read after stop, because joining the last pairs and assembling the panorama can still report
    // errors, and the stop time exists only then.
    run.keyframes = driver.keyframes();
    run.errors = driver.errors();
    run.feedSeconds = driver.feedSeconds();
    run.stopSeconds = driver.stopSeconds();

    // The homographies apply to displayed pixels, so a quarter turn swaps the sides: a 640 x 480
    // buffer at orientation 90 is a 480 x 640 frame here.
    const cv::Size displayed =
        options.orientation == 90 ? cv::Size(run.frameSize.height, run.frameSize.width) : run.frameSize;
    const std::vector<std::vector<cv::Point2d>> placed = outlines(run, displayed);
    run.outcome.framesRead = run.frames;
    run.outcome.keyframesKept = int(run.keyframes.size());
    // Without a delivered result no keyframe counts as joined, whatever the record says.
    run.outcome.keyframesJoined = run.result.delivered ? run.result.numImages : 0;
    run.outcome.medianStep = track.medianStep();
    run.outcome.farthest = track.farthest();
    // Both numbers are in units of one frame's area, the span of the outlines first and the swept
    // area second, so they can be compared directly.
    run.outcome.coverage = {streamdrive::outlinesFrames(placed), track.sweptFrames()};
    run.outcome.errors = run.errors;
    // An empty text means the panorama holds enough. The same text feeds the JSON, the page, the
    // warning and the exit status, so they cannot disagree.
    run.shortfall = streamdrive::shortfall(run.outcome);
    writeResultJson(options.out / "result.json", run, placed);
    writeIndex(options.out / "index.html", run, placed);
    printSummary(run, options.out, engineLog.lines());
    if (!run.shortfall.empty()) std::fprintf(engineLog.console(), "stream-stitch: warning: %s\n", run.shortfall.c_str());
    // A missing panorama takes precedence: the status is 1 even when there is a shortfall text,
    // and 3 is kept for a panorama that exists but holds too little.
    if (!run.result.delivered) return 1;
    return run.shortfall.empty() ? 0 : 3;
}

std::string fileText(const fs::path& file) {
    // Binary mode hands the configuration over byte for byte, without line-end conversion.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::invalid_argument("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but stands last matches none of its branches and ends as an
        // unexpected argument.
        const bool hasValue = i + 1 < argc;
        if (arg == "--out" && hasValue) {
            options.out = argv[++i];
        } else if (arg == "--config" && hasValue) {
            options.config = fileText(argv[++i]);
        } else if (arg == "--fps" && hasValue) {
            // std::stod throws std::invalid_argument for text that is no number, so that too ends
            // as a usage error.
            options.fps = std::stod(argv[++i]);
            // Written as a negation so that NaN, for which every comparison is false, is refused
            // along with zero and negative rates.
            if (!(options.fps > 0)) throw std::invalid_argument("--fps must be positive");
        } else if (arg == "--orientation" && hasValue) {
            options.orientation = std::stoi(argv[++i]);
            if (options.orientation != 0 && options.orientation != 90) {
                throw std::invalid_argument("--orientation is 0 or 90");
            }
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg.rfind("--", 0) != 0 && options.input.empty()) {
            options.input = arg;
        } else {
            // Catches unknown options, a second input and an option whose value is missing.
            throw std::invalid_argument("unexpected argument " + arg);
        }
    }
    if (options.input.empty()) throw std::invalid_argument("no video or folder given");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    // Looked for before anything is parsed, so help appears even next to arguments that parse
    // would refuse.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::printf("%s", kUsage);
            return 0;
        }
    }
    try {
        return stitch(parse(argc, argv));
    } catch (const std::invalid_argument& e) {
        // This handler must stand before the general one, since the first match wins. It takes in
        // bad arguments as well as inputs that cannot be opened or hold no frames.
        std::fprintf(stderr, "stream-stitch: %s\n\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        // Other failures, such as an output folder that cannot be created, share status 1 with a
        // run that gave no panorama; the usage text would not help there.
        std::fprintf(stderr, "stream-stitch: %s\n", e.what());
        return 1;
    }
}
