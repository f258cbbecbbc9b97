/*
 * Stores a rendered sweep as a folder and reads it back. writeSweep puts out the optional scene
 * image, then one file per frame, and last the JSON document from sweepToJson that lists them.
 * readSweep parses only that document; pixels come later, through loadFrame and loadScene, which
 * look in the folder kept in SweepFile. PNG and JPEG files hold the buffer's orientation, so the
 * turns in writeSweep and loadFrame must stay opposite.
 */
#include "sim/sweep_io.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "sweep_json.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open also leaves the stream failed, so this one test covers opening, writing and
    // flushing.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeImage(const fs::path& path, const cv::Mat& image, const std::vector<int>& params = {}) {
    if (!cv::imwrite(path.string(), image, params)) throw std::runtime_error("cannot write " + path.string());
}

// One top-level key per line and one frame per line: short enough to read, easy to diff.
void writeDocument(std::ostream& out, const nlohmann::json& doc) {
    out << "{";
    const char* separator = "\n";
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        // dump() quotes and escapes the key. The separator gains its comma only after the first
        // entry, so an empty object stays valid JSON.
        out << separator << " " << nlohmann::json(it.key()).dump() << ": ";
        if (it.value().is_array() && it.key() == "frames") {
            out << "[";
            for (size_t i = 0; i < it.value().size(); ++i) out << (i ? ",\n  " : "\n  ") << it.value()[i].dump();
            out << "\n ]";
        } else {
            out << it.value().dump();
        }
        separator = ",\n";
    }
    out << "\n}\n";
}

}  // namespace

const char* storageName(Storage storage) {
    switch (storage) {
        case Storage::Raw:
            return "raw";
        case Storage::Png:
            return "png";
        case Storage::Jpg:
            return "jpg";
    }
    return "?";
}

std::optional<Storage> parseStorage(const std::string& name) {
    // Comparing with storageName keeps one spelling for both directions. The match is
    // case-sensitive: "PNG" gives nullopt.
    for (Storage s : {Storage::Raw, Storage::Png, Storage::Jpg})
        if (name == storageName(s)) return s;
    return std::nullopt;
}

void writeSweep(const FrameRenderer& renderer, const std::string& folder, const WriteOptions& options) {
    const Sweep& sweep = renderer.sweep();
    const fs::path dir(folder);
    fs::create_directories(dir);
    if (options.writeScene) writeImage(dir / kSceneFile, sweep.scene->image);
    const int total = renderer.frameCount();
    for (int i = 0; i < total; ++i) {
        const fs::path file = dir / frameFileName(i, sweep.settings, options.storage);
        if (options.storage == Storage::Raw) {
            writeBytes(file, renderer.render(i).data);
        } else {
            cv::Mat picture = renderer.renderUpright(i);
            // Orientation 90 means a landscape buffer: an upright 48 x 64 picture is stored as 64
            // x 48, the size loadFrame checks for.
            if (sweep.settings.orientation == 90) cv::rotate(picture, picture, cv::ROTATE_90_COUNTERCLOCKWISE);
            writeImage(file, picture, {cv::IMWRITE_JPEG_QUALITY, options.jpegQuality});
        }
        if (options.progress) options.progress(i + 1, total);
    }
    // Written after the frames, so in a new folder the document appears only once the files it
    // names exist.
    std::ofstream out(dir / kSweepFile, std::ios::trunc);
    writeDocument(out, sweepToJson(sweep, options));
    if (!out.flush()) throw std::runtime_error("cannot write " + (dir / kSweepFile).string());
}

SweepFile readSweep(const std::string& folder) {
    const fs::path file = fs::path(folder) / kSweepFile;
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    try {
        return sweepFromJson(nlohmann::json::parse(in), folder);
    } catch (const nlohmann::json::exception& e) {
        // The JSON library's exceptions do not derive from std::runtime_error, so both handlers
        // are needed to put the file name in front.
        throw std::runtime_error(file.string() + ": " + e.what());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(file.string() + ": " + e.what());
    }
}

FrameBuffer SweepFile::loadFrame(int index) const {
    // A negative index becomes a huge size_t, so at() throws std::out_of_range for it as for one
    // past the end.
    const fs::path file = fs::path(folder) / files.at(size_t(index));
    const cv::Size size = settings.bufferSize;
    if (storage == Storage::Raw) {
        FrameBuffer buffer{settings.format, size.width, size.height, readBytes(file)};
        if (buffer.data.size() != bufferBytes(settings.format, size))
            throw std::runtime_error(file.string() + " does not hold one " + formatName(settings.format) +
                                     " frame of " + std::to_string(size.width) + " x " + std::to_string(size.height));
        return buffer;
    }
    cv::Mat picture = cv::imread(file.string(), cv::IMREAD_COLOR);
    // imread returns an empty picture instead of throwing, so a missing file fails this size check
    // too.
    if (picture.size() != size) throw std::runtime_error(file.string() + " is missing or not of the sweep's size");
    // encodeFrame takes an upright picture and does the turn to the buffer's orientation itself.
    if (settings.orientation == 90) cv::rotate(picture, picture, cv::ROTATE_90_CLOCKWISE);
    return encodeFrame(picture, settings.format, settings.orientation);
}

cv::Mat SweepFile::loadScene() const {
    cv::Mat image;
    if (!sceneFile.empty())
        image = cv::imread((fs::path(folder) / sceneFile).string(), cv::IMREAD_COLOR);
    else if (scene.kind == "shelf")
        image = renderShelfScene(scene.shelf).image;
    else
        image = loadSceneImage(scene.path).image;
    // A stored scene that cannot be read is empty and fails here, as does a rendered or loaded one
    // whose size differs from the recorded one.
    if (image.size() != truth.sceneSize) throw std::runtime_error("the scene of " + folder + " is missing or changed");
    return image;
}

}  // namespace sim
