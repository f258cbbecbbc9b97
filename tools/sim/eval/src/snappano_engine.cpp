/*
 * Plays a sweep to the snap stitcher's driver as an application with a live preview would. Each
 * frame after the first is tracked, the tracking result decides whether the same buffer is also
 * snapped, and the resulting hint goes to the feed before the next frame is fetched, so a feed
 * that steers by the screen can react in time. Placements from the latest good snap become the
 * output once the sweep and its optional closing snap are over.
 */
#include "eval/snappano_engine.h"

#include <cstdio>

#include "snap/result_sign.h"
#include "snapdrive/snap_driver.h"

namespace sim::eval {
namespace {

// What the application draws over a tracked preview: the hint box when the call gave one.
SnapScreen hintOf(int result, const SNP::_OUTPUTDATA& out) {
    SnapScreen screen;
    // Without a hint the box, view and overlap keep their initial values, so a reader must test
    // hint before using them.
    screen.hint = result == SNP::RESULT_OK && out.isValidHintLines == 1;
    if (!screen.hint) return screen;
    screen.box = {
        cv::Point2d(out.currentHintP1x, out.currentHintP1y), cv::Point2d(out.currentHintP2x, out.currentHintP2y),
        cv::Point2d(out.currentHintP3x, out.currentHintP3y), cv::Point2d(out.currentHintP4x, out.currentHintP4y)};
    screen.view = {out.currentHintLinesWidth, out.currentHintLinesHeight};
    screen.overlap = out.currentHintOverlap;
    screen.acceptable = out.currentHintStatus == 0;
    return screen;
}

}  // namespace

EngineOutput SnapPanoEngine::run(FrameFeed& feed) {
    EngineOutput out;
    if (feed.settings().format != FrameFormat::NV21 || feed.settings().orientation != 90) {
        out.note = "needs NV21 buffers at orientation 90";
        out.unsupported = true;
        return out;
    }
    snapdrive::SnapDriver driver(uprightSize(feed.settings().bufferSize, 90));
    driver.run(SNP::ACTION_RESET, {}, 0);

    int tried = 0, tracked = 0;
    double snapMs = 0, trackMs = 0;
    std::vector<snapdrive::Placement> placed;
    // A failed snap still counts in tried and snapMs, but leaves the panorama and placements of
    // the last good one in place.
    const auto snap = [&](const std::vector<uint8_t>& buffer, int i) {
        ++tried;
        const int result = driver.run(SNP::ACTION_SNAP, buffer, i, std::to_string(i));
        snapMs += driver.lastMs();
        if (result != SNP::RESULT_OK) return false;
        out.panorama = driver.panorama();
        // Replaced, not appended to: the list is what the driver reports after this snap.
        placed = driver.placements();
        return true;
    };
    std::vector<uint8_t> buffer;
    int lastTrack = SNP::RESULT_OK;
    bool lastWanted = false;
    for (int i = 0; i < feed.size(); ++i) {
        buffer = feed.frame(i).data;
        SnapScreen screen;
        bool wanted = true;  // the first frame starts the panorama
        if (i > 0) {
            lastTrack = driver.run(SNP::ACTION_TRACK, buffer, i, std::to_string(i));
            trackMs += driver.lastMs();
            ++tracked;
            screen = hintOf(lastTrack, driver.output());
            wanted = snapdrive::snapWanted(lastTrack, driver.output(), maxOverlap_);
        }
        // The short circuit keeps unwanted frames from being snapped, and snapped is true only
        // when the snap succeeded.
        screen.snapped = wanted && snap(buffer, i);
        // Records the wish, not the success, so a failed snap of the last frame is not repeated
        // after the loop.
        lastWanted = wanted;
        feed.show(i, screen);
    }
    // The operator ends the sweep with a picture of its last view, unless the last snap already holds it.
    const int last = feed.size() - 1;
    // When lastWanted is false, no snap has run since the last tracking call, so driver.output()
    // and buffer still belong to the last frame. An empty feed gives last = -1 and stops at the
    // first test.
    if (last > 0 && !lastWanted && snapdrive::snapWanted(lastTrack, driver.output(), kFinalSnapOverlap))
        snap(buffer, last);
    for (const snapdrive::Placement& p : placed)
        out.placements.push_back(
            placementFromHomography(p.frameIndex, p.uprightToPanorama, uprightSize(feed.settings().bufferSize, 90)));
    char note[200], stops[40] = "";
    if (feed.plannedStops() > 0) std::snprintf(stops, sizeof stops, " at %d stops", feed.plannedStops());
    std::snprintf(note, sizeof note, "%zu of %d snaps placed%s, %.1f ms per snap, %.1f ms per tracked frame",
                  placed.size(), tried, stops, tried ? snapMs / tried : 0.0, tracked ? trackMs / tracked : 0.0);
    out.note = note;
    return out;
}

}  // namespace sim::eval
