// pano-sweep: renders a simulated camera sweep over a shelf into a folder.
#include <cstdio>
#include <exception>

#include "options.h"
#include "sim/renderer.h"
#include "sim/sweep_io.h"

namespace {

// Covers just this tool's own options; both places that print it add cli::kSweepUsage for the
// shared ones, so a new option here also needs its name in main's sets.
const char* const kUsage = R"(usage: pano-sweep --out DIR [options]

Writes the frames of a simulated sweep (raw buffers or images) and DIR/sweep.json with, per frame,
the timestamp, the pose, the ground-truth homography (upright frame pixels -> scene pixels) and
the sensor readings. See tools/sim/README.md.

  --out DIR                 folder to write (created when missing)
  --storage raw|png|jpg     frames as raw buffers in --format (default) or as pictures
  --no-scene-file           do not write DIR/scene.png
)";

}  // namespace

// Exits with 0 on success or --help, 2 on a usage error and 1 on any other exception.
int main(int argc, char** argv) {
    using namespace sim;
    try {
        std::set<std::string> known = cli::kSweepOptions;
        known.insert({"out", "storage"});
        const cli::Options options(argc, argv, known, {"no-scene-file", "help"});
        // A missing --out prints the same text as --help, but exits with 2 so that a script
        // notices.
        if (options.has("help") || !options.has("out")) {
            std::printf("%s\n%s", kUsage, cli::kSweepUsage);
            return options.has("help") ? 0 : 2;
        }
        WriteOptions write;
        const auto storage = parseStorage(options.text("storage", "raw"));
        if (!storage) throw std::invalid_argument("--storage must be raw, png or jpg");
        write.storage = *storage;
        write.writeScene = !options.has("no-scene-file");
        write.progress = [](int done, int total) {
            // The carriage return redraws one line in place: 120 frames report at 50, 100 and 120,
            // the last through the second test.
            if (done % 50 == 0 || done == total) std::fprintf(stderr, "\r%d / %d frames", done, total);
            if (done == total) std::fprintf(stderr, "\n");
        };
        // Built before writeSweep runs, so an std::invalid_argument from the options ends in the
        // usage text below before that call.
        const FrameRenderer renderer(makeSweep(cli::sweepSettingsFromOptions(options), cli::sceneFromOptions(options)));
        const std::string out = options.text("out", "");
        writeSweep(renderer, out, write);
        std::printf("%d frames written to %s\n", renderer.frameCount(), out.c_str());
        return 0;
    } catch (const std::invalid_argument& e) {
        // Must precede the std::exception handler, whose base type would otherwise catch this too
        // and lose the usage text and exit code 2.
        std::fprintf(stderr, "pano-sweep: %s\n\n%s\n%s", e.what(), kUsage, cli::kSweepUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pano-sweep: %s\n", e.what());
        return 1;
    }
}
