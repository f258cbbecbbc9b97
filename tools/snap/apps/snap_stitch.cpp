// snap-stitch: snaps the photos of a folder, in name order, through the snap stitcher's facade as an
// application would, and writes the panorama, the stitching info, the snap log and an index.html. The console
// shows a progress line and a short summary that names every photo left out and why; the stitcher's Android log
// lines go to engine.log beside the results.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "pano_tools/engine_log.h"
#include "pano_tools/html.h"
#include "pano_tools/progress.h"
#include "snap/result_sign.h"
#include "snapdrive/snap_driver.h"

namespace {

namespace fs = std::filesystem;

// Feeds a folder of photos one by one to a SnapDriver and reports what became of each. main reads
// the arguments and turns exceptions into exit statuses, while stitch does the run: it creates the
// driver from the first readable photo, resets it, then tracks and snaps each photo and asks for
// the stitching info last. Every file leaves one Photo record, and the summary, the warning and
// index.html are built from these records. An empty reason in a record means that the photo was
// snapped, so each path that leaves a photo out must set one.
const char* const kUsage = R"(usage: snap-stitch <folder of photos> [--out DIR] [--verbose]

Snaps the photos (jpg, jpeg, png, bmp, tif, tiff) of the folder in name order with the snap stitcher
(libsnappano), as an application does with the camera: each photo is tracked against the last
snapped one until the tracker follows it (it may take a few tries, since right after a snap the
tracker only sometimes falls back to feature matching), then snapped. Every photo is scaled to 360
columns and to the first photo's size, the stitcher's working size. Writes DIR/panorama.png (the last
panorama the stitcher returned), DIR/stitching_info.json, DIR/snap.log (the stitcher's log of every call),
DIR/engine.log (its Android log lines) and DIR/index.html (default DIR: out/stitch).

  --verbose          also show the stitcher's Android log lines on the console

Exit status: 0 every photo in the panorama; 3 a panorama without some of them (each is named with the
reason); 1 no panorama; 2 a usage error.
)";

constexpr int kColumns = 360;
// Upper bound on tracking calls for one photo. A photo that is never followed costs 40 calls and
// is then still offered for snapping.
constexpr int kTrackTries = 40;

// One row of the report. An unreadable photo keeps the defaults for everything but name, outcome
// and reason.
struct Photo {
    std::string name;
    std::string outcome;
    std::string reason;  // why the photo is not in the panorama; empty when it is
    int result = 0;
    // Stays 0 while nothing has been snapped yet, since there is then no picture to track against;
    // refusal relies on this.
    int tries = 0;
    bool tracked = false;
    double snapMs = 0;
    std::string homography;
    // The length as the stitcher reports it; writeIndex divides it by 4, so 200 is shown as 50.
    int correspondences = 0;
};

bool isPhoto(const fs::path& path) {
    std::string ext = path.extension().string();
    // Lower case lets IMG.JPG pass as well. The unsigned char parameter matters because tolower is
    // undefined for negative values other than EOF.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* known : {".jpg", ".jpeg", ".png", ".bmp", ".tif", ".tiff"})
        if (ext == known) return true;
    return false;
}

std::vector<fs::path> photosIn(const fs::path& folder) {
    std::vector<fs::path> photos;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && isPhoto(entry.path())) photos.push_back(entry.path());
    // directory_iterator gives no fixed order, and the order decides which photo is tracked
    // against which. Names compare as text, so 10.jpg comes before 2.jpg.
    std::sort(photos.begin(), photos.end());
    return photos;
}

// The stitcher's working size for a first photo of `size`: 360 columns, even rows.
cv::Size workingSize(cv::Size size) {
    // Dividing and multiplying by 2 as integers rounds down to an even count, as NV21 stores
    // colour at half resolution. A 1000 x 753 photo gives 271 and so 270 rows; a 4000 x 10 strip
    // would give 0 and is raised to 2.
    const int rows = std::max(2, int(std::lround(double(size.height) * kColumns / size.width)) / 2 * 2);
    return {kColumns, rows};
}

// Returns empty text for a matrix that is not 3 x 3. The elements must be single-precision floats,
// as at<float> does not convert them. The identity reads "1, 0, 0; 0, 1, 0; 0, 0, 1".
std::string describe(const cv::Mat& h) {
    if (h.rows != 3 || h.cols != 3) return "";
    std::ostringstream text;
    text.precision(4);
    for (int i = 0; i < 9; ++i) text << (i == 0 ? "" : i % 3 == 0 ? "; " : ", ") << h.at<float>(i / 3, i % 3);
    return text.str();
}

// Why the stitcher refused to snap a photo, for a person. A photo the tracker never followed was not found in
// the last snapped picture: the snap then fails for want of a tracked frame, or of a match.
std::string refusal(const Photo& photo) {
    // Tested before the switch because the same codes get another explanation when the photo was
    // tracked, or when no tracking was tried.
    if (photo.tries > 0 && !photo.tracked &&
        (photo.result == SNP::RESULT_TOO_FEW_FRAMES || photo.result == SNP::RESULT_TRACK_FAILED))
        return "no overlap with the previous picture (not found in " + std::to_string(photo.tries) + " tracking tries)";
    switch (photo.result) {
        case SNP::RESULT_TRACK_FAILED:
            return "not matched with the previous picture";
        case SNP::RESULT_STRANGE_POLYGON:
            return "its outline in the panorama would be implausible (seen at too steep an angle)";
        case SNP::RESULT_PANORAMA_TOO_LARGE:
        case SNP::RESULT_PANORAMA_OVERSIZE:
            return "the panorama would grow beyond its size limit";
        case SNP::RESULT_EMPTY_FRAMES:
            return "the pictures would have no area";
        case SNP::RESULT_BAD_INPUT:
            return "the stitcher does not take its size";
        case SNP::RESULT_EXCEPTION:
            return "the stitcher failed on it (see engine.log)";
        default:
            return "refused (" + std::to_string(photo.result) + ")";
    }
}

// The page links to panorama.png and snap.log by bare name, so it has to lie in the same folder as
// they do. File names, the warning and the info are escaped; the homography goes in as it is,
// since describe builds it from numbers and separators.
void writeIndex(const fs::path& out, const fs::path& folder, const std::vector<Photo>& photos, bool panorama,
                const std::string& info, const std::string& warning) {
    std::ofstream html(out / "index.html");
    html << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Snap stitch</title>\n"
         << "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
         << "td,th{border:1px solid #ccc;padding:4px 8px;text-align:left}img{max-width:100%}.warning{color:#a00}"
         << "</style></head><body>\n<h1>Snap stitch of " << pano_tools::escapeHtml(folder.string()) << "</h1>\n";
    if (!warning.empty()) html << "<p class=\"warning\"><b>Warning:</b> " << pano_tools::escapeHtml(warning) << ".</p>\n";
    html << (panorama ? "<p><img src=\"panorama.png\" alt=\"panorama\"></p>\n" : "<p>No panorama.</p>\n");
    html << "<table><tr><th>photo</th><th>outcome</th><th>tracking tries</th><th>snap ms</th>"
         << "<th>homography to the previous snap (working pixels)</th><th>correspondences</th></tr>\n";
    for (const Photo& p : photos) {
        const std::string outcome = p.reason.empty() ? p.outcome : p.outcome + ": " + p.reason;
        html << "<tr><td>" << pano_tools::escapeHtml(p.name) << "</td><td>" << pano_tools::escapeHtml(outcome)
             << "</td><td>" << p.tries << "</td><td>" << int(std::lround(p.snapMs)) << "</td><td>" << p.homography
             << "</td><td>" << p.correspondences / 4 << "</td></tr>\n";
    }
    html << "</table>\n<h2>Stitching info</h2>\n<pre>" << pano_tools::escapeHtml(info) << "</pre>\n"
         << "<p>The snap log of every call: <a href=\"snap.log\">snap.log</a>.</p>\n</body></html>\n";
}

// done counts the photos finished before this one, so with done at 4 of 20 the text says photo 5
// while the timing is worked out from 4.
std::string snapping(const pano_tools::ProgressLine& line, size_t done, size_t total, int snapped) {
    return "photo " + std::to_string(done + 1) + " of " + std::to_string(total) + ", " + std::to_string(snapped) +
           " snapped, " + line.timing(double(done), double(total));
}

// The photos left out, one "name: reason" each, for the warning.
std::string leftOut(const std::vector<Photo>& photos) {
    std::string text;
    for (const Photo& p : photos)
        if (!p.reason.empty()) text += (text.empty() ? "" : "; ") + p.name + ": " + p.reason;
    return text;
}

// Returns exit status 0, 1 or 3. A folder without photos, or with none readable, throws
// invalid_argument, which main turns into status 2.
int stitch(const fs::path& folder, const fs::path& out, bool verbose) {
    const std::vector<fs::path> files = photosIn(folder);
    // Checked before the output folder is created, so an empty folder leaves nothing behind.
    if (files.empty()) throw std::invalid_argument("no photos in " + folder.string());
    fs::create_directories(out);
    const fs::path log = out / "snap.log";
    // Drops the log of an earlier run so that its calls cannot be mistaken for this run's. A
    // missing file is no error here.
    fs::remove(log);
    // Set up before the first stitcher call and declared before the driver's owner, so it is also
    // destroyed after the driver.
    pano_tools::EngineLog engineLog((out / "engine.log").string(), verbose);
    pano_tools::ProgressLine progress(stdout, pano_tools::ProgressLine::isTerminal(stdout));
    progress.print("snapping " + std::to_string(files.size()) + " photos of " + folder.string() + " into " +
                   out.string());

    cv::Size size;
    std::vector<Photo> photos;
    // Null until a photo could be read, which the check after the loop uses to tell that none was.
    snapdrive::SnapDriver* driver = nullptr;
    std::unique_ptr<snapdrive::SnapDriver> owner;
    cv::Mat panorama;
    int snapped = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        progress.update(snapping(progress, i, files.size(), snapped));
        Photo photo;
        photo.name = files[i].filename().string();
        const cv::Mat picture = cv::imread(files[i].string(), cv::IMREAD_COLOR);
        // imread returns an empty picture instead of throwing when it cannot decode a file. The
        // photo is recorded and skipped, but its index stays used, so indices passed to the driver
        // match places in the file list.
        if (picture.empty()) {
            photo.outcome = "left out";
            photo.reason = "not readable";
            photos.push_back(photo);
            continue;
        }
        // The working size depends on the first readable photo, so the driver cannot exist
        // earlier. It is created and reset once, and later photos must fit that size.
        if (!driver) {
            size = workingSize(picture.size());
            owner = std::make_unique<snapdrive::SnapDriver>(size, log.string());
            driver = owner.get();
            driver->run(SNP::ACTION_RESET, {}, 0);
        }
        cv::Mat scaled;
        // Later photos are forced to this size whatever their proportions. INTER_AREA averages the
        // source pixels, which avoids aliasing when shrinking.
        cv::resize(picture, scaled, size, 0, 0, cv::INTER_AREA);
        const std::vector<uint8_t> buffer = snapdrive::uprightToNv21(scaled);
        const int index = int(i);
        // Asks whether a photo has been snapped, not whether this is the first: if the first one
        // is refused, the second is snapped without tracking too.
        if (snapped > 0) {
            // Offers the same buffer again until the first RESULT_OK or the last permitted try.
            while (photo.tries < kTrackTries && !photo.tracked) {
                ++photo.tries;
                photo.tracked = driver->run(SNP::ACTION_TRACK, buffer, index, photo.name) == SNP::RESULT_OK;
            }
        }
        // Runs even when tracking never succeeded, so that the stitcher's own result code is there
        // for refusal to explain.
        photo.result = driver->run(SNP::ACTION_SNAP, buffer, index, photo.name);
        photo.snapMs = driver->lastMs();
        if (photo.result == SNP::RESULT_OK) {
            ++snapped;
            photo.outcome = "snapped";
            photo.homography = describe(driver->output().currentHomography);
            photo.correspondences = driver->output().currentPixelCorrespondanceLen;
            // Replaced only after a successful snap, so a refused last photo leaves the previous
            // panorama to be saved.
            panorama = driver->panorama();
        } else {
            photo.outcome = "refused (" + std::to_string(photo.result) + ")";
            photo.reason = refusal(photo);
        }
        photos.push_back(photo);
    }
    progress.clear();
    if (!driver) throw std::invalid_argument("no readable photos in " + folder.string());

    // Asked after the last snap so that the info covers the whole run. Its index is one past the
    // last photo's: 5 for five files numbered 0 to 4.
    driver->run(SNP::ACTION_STITCHING_INFO, {}, int(files.size()));
    const std::string info = driver->output().stitchingInfo;
    std::ofstream(out / "stitching_info.json") << info;
    if (!panorama.empty()) cv::imwrite((out / "panorama.png").string(), panorama);
    // Counts unreadable and refused photos alike: of five files with one unreadable and one
    // refused, 3 are snapped and 2 are missing.
    const size_t missing = files.size() - size_t(snapped);
    const std::string warning =
        missing == 0 ? ""
                     : "the panorama holds " + std::to_string(snapped) + " of the " + std::to_string(files.size()) +
                           " photos; left out: " + leftOut(photos);
    writeIndex(out, folder, photos, !panorama.empty(), info, warning);
    std::printf("photos: %zu read, %d in the panorama\n", files.size(), snapped);
    if (!panorama.empty())
        std::printf("panorama: %d x %d, %d of the %zu photos (each photo is placed against the one snapped before it)\n",
                    panorama.cols, panorama.rows, snapped, files.size());
    else
        std::printf("panorama: none\n");
    std::printf("files: %s (panorama.png, stitching_info.json, snap.log; the stitcher's log: engine.log, %ld lines)\n",
                (out / "index.html").string().c_str(), engineLog.lines());
    // stdout may be buffered when it is not a terminal; flushing puts the summary out before the
    // warning, which goes to another stream.
    std::fflush(stdout);
    if (!warning.empty()) std::fprintf(engineLog.console(), "snap-stitch: warning: %s\n", warning.c_str());
    // Comes first because missing is also above 0 when nothing was snapped, and the status would
    // otherwise be 3.
    if (snapped == 0) return 1;
    return missing == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string folder, out = "out/stitch";
        bool verbose = false;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                std::printf("%s", kUsage);
                return 0;
            }
            // A trailing --out without a value fails this test and, since it starts with two
            // dashes, is not taken for the folder either; it ends as an unexpected argument.
            if (arg == "--out" && i + 1 < argc) {
                out = argv[++i];
            } else if (arg == "--verbose") {
                verbose = true;
            } else if (arg.rfind("--", 0) != 0 && folder.empty()) {
                // Only the first plain argument lands here; a second one is rejected because
                // folder is already set.
                folder = arg;
            } else {
                throw std::invalid_argument("unexpected argument " + arg);
            }
        }
        if (folder.empty()) throw std::invalid_argument("no folder of photos given");
        return stitch(folder, out, verbose);
    } catch (const std::invalid_argument& e) {
        // invalid_argument is caught ahead of its base class std::exception, so usage errors get
        // the help text and status 2, while other failures give only their message and status 1.
        std::fprintf(stderr, "snap-stitch: %s\n\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "snap-stitch: %s\n", e.what());
        return 1;
    }
}
