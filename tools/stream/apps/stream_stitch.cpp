// stream-stitch: feeds the frames of a video, or the images of a folder in name order, through the streaming
// stitcher's function interface (libstreampano.so) as a camera would, stops it and writes the panorama, the
// keyframes, result.json and an index.html with the keyframes' outlines and the timings.
#include <android/log.h>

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

#include "pano_tools/html.h"
#include "streamdrive/stream_driver.h"

namespace {

namespace fs = std::filesystem;

const char* const kUsage = R"(usage: stream-stitch <video file | folder of images> [--out DIR] [--config FILE]
                     [--fps N] [--orientation 0|90] [--verbose]

Feeds every frame of the video (decoded by OpenCV's video reader), or every image of the folder (jpg, jpeg, png,
bmp, tif, tiff, webp, in name order), to the streaming stitcher (libstreampano) as packed BGR camera frames,
then stops it: the stitcher keeps keyframes chosen by their motion, matches each with the one before it while
the frames arrive, and assembles the panorama on stop. Writes into DIR (default out/stitch): panorama.jpg, the
keyframes (keyframe_<ms>.jpg and a reduced copy of each), result.json and index.html.

  --config FILE      the stitcher's JSON configuration (default: SIFT at 640 x 480, brute-force matching)
  --fps N            frame rate of a folder's images (default 1: photos; 30 for a video's frames), or of a
                     video that reports none (default 30)
  --orientation 0|90 90: the frames must be turned clockwise to be upright (default 0)
  --verbose          show the stitcher's information log lines
)";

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
    virtual ~FrameSource() = default;
    // The next frame (8-bit BGR); false at the end.
    virtual bool next(cv::Mat& frame, int64_t& timestampMs) = 0;
    virtual std::string describe() const = 0;
};

class VideoSource : public FrameSource {
public:
    VideoSource(const fs::path& file, double fallbackFps) : file_(file), capture_(file.string()) {
        if (!capture_.isOpened()) throw std::invalid_argument("cannot read the video " + file.string());
        const double fps = capture_.get(cv::CAP_PROP_FPS);
        fps_ = fps > 0 && fps < 1000 ? fps : fallbackFps;
    }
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

private:
    fs::path file_;
    cv::VideoCapture capture_;
    double fps_ = 30;
    int64_t index_ = 0;
};

class FolderSource : public FrameSource {
public:
    FolderSource(const fs::path& folder, double fps) : folder_(folder), fps_(fps) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string ext = entry.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            const bool image = ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".bmp" || ext == ".tif" ||
                               ext == ".tiff" || ext == ".webp";
            if (entry.is_regular_file() && image) files_.push_back(entry.path());
        }
        std::sort(files_.begin(), files_.end());
        if (files_.empty()) throw std::invalid_argument("no images in " + folder.string());
    }
    bool next(cv::Mat& frame, int64_t& timestampMs) override {
        while (index_ < files_.size()) {
            frame = cv::imread(files_[index_].string(), cv::IMREAD_COLOR);
            timestampMs = std::llround(1000.0 * double(index_) / fps_);
            ++index_;
            if (!frame.empty()) return true;
            std::fprintf(stderr, "stream-stitch: skipping %s: not readable\n", files_[index_ - 1].string().c_str());
        }
        return false;
    }
    std::string describe() const override {
        std::ostringstream text;
        text << files_.size() << " images of " << folder_.string() << " (taken as " << fps_ << " frames per second)";
        return text.str();
    }

private:
    fs::path folder_;
    double fps_;
    std::vector<fs::path> files_;
    size_t index_ = 0;
};

struct Run {
    std::string source;
    int frames = 0;
    cv::Size frameSize;
    std::vector<streamdrive::Keyframe> keyframes;
    streamdrive::StreamResult result;
    std::vector<int> errors;
    double feedSeconds = 0, stopSeconds = 0, totalSeconds = 0;
};

// The keyframes' outlines in panorama pixels, in keyframe order.
std::vector<std::vector<cv::Point2d>> outlines(const Run& run, cv::Size displayed) {
    std::vector<std::vector<cv::Point2d>> all;
    for (const cv::Matx33d& h :
         streamdrive::keyframesToPanorama(run.result.homographies, displayed, run.result.panoSize)) {
        std::vector<cv::Point2d> outline;
        for (const cv::Point2d& c :
             {cv::Point2d(0, 0), cv::Point2d(displayed.width, 0), cv::Point2d(displayed.width, displayed.height),
              cv::Point2d(0, displayed.height)}) {
            const cv::Vec3d p = h * cv::Vec3d(c.x, c.y, 1);
            outline.emplace_back(p[0] / p[2], p[1] / p[2]);
        }
        all.push_back(outline);
    }
    return all;
}

void writeResultJson(const fs::path& file, const Run& run, const std::vector<std::vector<cv::Point2d>>& placed) {
    nlohmann::json keyframes = nlohmann::json::array();
    for (size_t k = 0; k < run.keyframes.size(); ++k) {
        nlohmann::json entry = {{"frame", run.keyframes[k].frame}, {"path", run.keyframes[k].path}};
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
        {"seconds", {{"frames", run.feedSeconds}, {"stopToResult", run.stopSeconds}, {"total", run.totalSeconds}}}};
    std::ofstream(file) << doc.dump(1) << "\n";
}

void writeIndex(const fs::path& file, const Run& run, const std::vector<std::vector<cv::Point2d>>& placed) {
    std::ofstream html(file);
    html << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Streaming stitch</title>\n"
         << "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
         << "td,th{border:1px solid #ccc;padding:4px 8px;text-align:left}svg{max-width:100%;height:auto}"
         << ".thumbs img{margin:2px;border:1px solid #ccc}</style></head><body>\n"
         << "<h1>Streaming stitch of " << pano_tools::escapeHtml(run.source) << "</h1>\n";
    const cv::Size pano = run.result.panoSize;
    if (run.result.delivered && pano.area() > 0) {
        html << "<svg viewBox=\"0 0 " << pano.width << " " << pano.height << "\" width=\"" << pano.width
             << "\" height=\"" << pano.height << "\">\n<image href=\"panorama.jpg\" x=\"0\" y=\"0\" width=\""
             << pano.width << "\" height=\"" << pano.height << "\"/>\n";
        const double stroke = std::max(2.0, pano.width / 400.0);
        for (size_t k = 0; k < placed.size(); ++k) {
            html << "<polygon fill=\"none\" stroke=\"hsl(" << (k * 67) % 360 << ",90%,45%)\" stroke-width=\"" << stroke
                 << "\" points=\"";
            for (const cv::Point2d& p : placed[k]) html << p.x << "," << p.y << " ";
            html << "\"><title>keyframe " << k << " (frame " << run.keyframes[k].frame << ")</title></polygon>\n";
        }
        html << "</svg>\n<p>The panorama (" << pano.width << " x " << pano.height
             << "), with the outline of each keyframe where the stitcher placed it.</p>\n";
    } else {
        html << "<p>No panorama: the stitcher reported errors " << nlohmann::json(run.errors).dump() << ".</p>\n";
    }
    html << "<table>\n<tr><th>frames fed</th><td>" << run.frames << " (" << run.frameSize.width << " x "
         << run.frameSize.height << ")</td></tr>\n<tr><th>keyframes</th><td>" << run.keyframes.size()
         << "</td></tr>\n<tr><th>frame intake</th><td>" << 1000 * run.feedSeconds / std::max(1, run.frames)
         << " ms per frame (stitch thread matching keyframes meanwhile)</td></tr>\n<tr><th>stop to result</th><td>"
         << run.stopSeconds << " s</td></tr>\n<tr><th>whole run</th><td>" << run.totalSeconds
         << " s (decoding included)</td></tr>\n<tr><th>errors reported</th><td>" << nlohmann::json(run.errors).dump()
         << "</td></tr>\n</table>\n<h2>Keyframes</h2>\n<p class=\"thumbs\">";
    for (size_t k = 0; k < run.keyframes.size(); ++k) {
        const fs::path full = run.keyframes[k].path;
        const std::string small = full.stem().string() + "_compressed_.jpg";
        html << "<a href=\"" << pano_tools::escapeHtml(full.filename().string()) << "\"><img src=\""
             << pano_tools::escapeHtml(small) << "\" title=\"keyframe " << k << ", frame " << run.keyframes[k].frame
             << "\"></a>";
    }
    html << "</p>\n</body></html>\n";
}

int stitch(const Options& options) {
    std::unique_ptr<FrameSource> source;
    if (fs::is_directory(options.input)) {
        source = std::make_unique<FolderSource>(options.input, options.fps > 0 ? options.fps : 1);
    } else {
        source = std::make_unique<VideoSource>(options.input, options.fps > 0 ? options.fps : 30);
    }
    fs::create_directories(options.out);
    Run run;
    run.source = source->describe();
    std::printf("stitching %s into %s\n", run.source.c_str(), options.out.string().c_str());
    const auto start = std::chrono::steady_clock::now();
    streamdrive::StreamDriver driver(options.config, options.out.string());
    driver.start();
    cv::Mat frame;
    int64_t timestamp = 0;
    while (source->next(frame, timestamp)) {
        if (!frame.isContinuous()) frame = frame.clone();
        if (run.frames == 0) run.frameSize = frame.size();
        driver.feed(frame.data, 4, frame.size(), options.orientation, timestamp, run.frames);
        ++run.frames;
        if (run.frames % 50 == 0) {
            std::printf("  %d frames, %zu keyframes\n", run.frames, driver.keyframes().size());
            std::fflush(stdout);
        }
    }
    if (run.frames == 0) throw std::invalid_argument("no frames in " + options.input.string());
    std::printf("  %d frames, %zu keyframes; stopping\n", run.frames, driver.keyframes().size());
    run.result = driver.stop();
    run.totalSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.keyframes = driver.keyframes();
    run.errors = driver.errors();
    run.feedSeconds = driver.feedSeconds();
    run.stopSeconds = driver.stopSeconds();

    const cv::Size displayed =
        options.orientation == 90 ? cv::Size(run.frameSize.height, run.frameSize.width) : run.frameSize;
    const std::vector<std::vector<cv::Point2d>> placed = outlines(run, displayed);
    writeResultJson(options.out / "result.json", run, placed);
    writeIndex(options.out / "index.html", run, placed);
    if (!run.result.delivered) {
        std::printf("no panorama (errors %s); wrote %s\n", nlohmann::json(run.errors).dump().c_str(),
                    (options.out / "index.html").string().c_str());
        return 1;
    }
    std::printf("%d keyframes in the panorama (%d x %d), %.2f s from stop to result; wrote %s\n", run.result.numImages,
                run.result.panoSize.width, run.result.panoSize.height, run.stopSeconds,
                (options.out / "index.html").string().c_str());
    return 0;
}

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::invalid_argument("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--out" && hasValue) {
            options.out = argv[++i];
        } else if (arg == "--config" && hasValue) {
            options.config = fileText(argv[++i]);
        } else if (arg == "--fps" && hasValue) {
            options.fps = std::stod(argv[++i]);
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
            throw std::invalid_argument("unexpected argument " + arg);
        }
    }
    if (options.input.empty()) throw std::invalid_argument("no video or folder given");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::printf("%s", kUsage);
            return 0;
        }
    }
    try {
        const Options options = parse(argc, argv);
        __android_log_set_minimum_priority(options.verbose ? ANDROID_LOG_INFO : ANDROID_LOG_WARN);
        return stitch(options);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "stream-stitch: %s\n\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stream-stitch: %s\n", e.what());
        return 1;
    }
}
