#include "eval/snappano_engine.h"

#include <cstdio>

#include "snap/result_sign.h"
#include "snapdrive/snap_driver.h"

namespace sim::eval {

EngineOutput SnapPanoEngine::run(FrameFeed& feed) {
    EngineOutput out;
    if (feed.settings().format != FrameFormat::NV21 || feed.settings().orientation != 90) {
        out.note = "needs NV21 buffers at orientation 90";
        return out;
    }
    snapdrive::SnapDriver driver(uprightSize(feed.settings().bufferSize, 90));
    driver.run(SNP::ACTION_RESET, {}, 0);

    int tried = 0, tracked = 0;
    double snapMs = 0, trackMs = 0;
    std::vector<snapdrive::Placement> placed;
    for (int i = 0; i < feed.size(); ++i) {
        const std::vector<uint8_t> buffer = feed.frame(i).data;
        const std::string uuid = std::to_string(i);
        if (i > 0) {
            const int result = driver.run(SNP::ACTION_TRACK, buffer, i, uuid);
            trackMs += driver.lastMs();
            ++tracked;
            if (!snapdrive::snapWanted(result, driver.output(), maxOverlap_)) continue;
        }
        ++tried;
        const int result = driver.run(SNP::ACTION_SNAP, buffer, i, uuid);
        snapMs += driver.lastMs();
        if (result != SNP::RESULT_OK) continue;
        out.panorama = driver.panorama();
        placed = driver.placements();
    }
    for (const snapdrive::Placement& p : placed)
        out.placements.push_back(placementFromHomography(p.frameIndex, p.uprightToPanorama,
                                                         uprightSize(feed.settings().bufferSize, 90)));
    char note[160];
    std::snprintf(note, sizeof note, "%zu of %d snaps placed, %.1f ms per snap, %.1f ms per tracked frame",
                  placed.size(), tried, tried ? snapMs / tried : 0.0, tracked ? trackMs / tracked : 0.0);
    out.note = note;
    return out;
}

}  // namespace sim::eval
