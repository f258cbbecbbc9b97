// How fast the simulator renders camera frames: what a sweep of several hundred frames costs.
#include <benchmark/benchmark.h>

#include "sim/renderer.h"

namespace {

using namespace sim;

// Builds the sweep on the first call and keeps it for the process. Each benchmark calls this
// before its timing loop, so drawing the shelf scene and making the sweep stay out of the figures.
const FrameRenderer& renderer() {
    static const FrameRenderer r = [] {
        SweepSettings settings;  // 1280 x 960 NV21 landscape buffers over the 6000 x 2400 shelf
        settings.path.shake = 1;
        settings.render.noise = 2;
        settings.render.exposureDrift = 0.05;
        return FrameRenderer(makeSweep(settings, std::make_shared<Scene>(renderShelfScene({}))));
    }();
    return r;
}

void BM_RenderUpright(benchmark::State& state) {
    const FrameRenderer& r = renderer();
    // The modulo restarts the sweep at frame 0 when the library asks for more iterations than it
    // has frames, so the time averages over differing views.
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(r.renderUpright(i++ % r.frameCount()));
}
BENCHMARK(BM_RenderUpright)->Unit(benchmark::kMillisecond);

void BM_RenderNv21Buffer(benchmark::State& state) {
    const FrameRenderer& r = renderer();
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(r.render(i++ % r.frameCount()));
}
BENCHMARK(BM_RenderNv21Buffer)->Unit(benchmark::kMillisecond);

void BM_DecodeNv21Buffer(benchmark::State& state) {
    // Rendered once ahead of the loop, which leaves only the decoding timed.
    const FrameBuffer buffer = renderer().render(0);
    for (auto _ : state) benchmark::DoNotOptimize(decodeFrame(buffer, 90));
}
BENCHMARK(BM_DecodeNv21Buffer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
