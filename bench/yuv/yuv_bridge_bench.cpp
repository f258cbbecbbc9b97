// The work of each YuvUtils call done natively: (a) the same libyuv calls made directly, with
// buffers allocated once, and (b) OpenCV doing the same job (cvtColor, resize, rotate, split/merge).
// Names are "<call>/<direct|opencv>/<width>x<height>"; the Java harness run after this benchmark
// reads them from the CSV output and sets them beside the timings of the calls through Java.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Every buffer one frame size needs, filled with noise. Mats are views of the byte buffers.
struct Frame {
    // w and h must stay declared ahead of the buffers: members initialize in declaration order,
    // and bytes() and yuv() read both to size the vectors.
    int w;
    int h;
    // The calls read rgba, i420 and nv21 and never write them, so the benchmarks can share one
    // Frame in any order. The other buffers are overwritten freely; scratchA and scratchB hold
    // intermediate images.
    std::vector<uint8_t> rgba, rgbaOut, i420, i420Out, nv21, nv21Out, half, halfRgba, scratchA, scratchB;

    Frame(int width, int height)
        : w(width),
          h(height),
          rgba(bytes(4)),
          rgbaOut(bytes(4)),
          i420(yuv(1)),
          i420Out(yuv(1)),
          nv21(yuv(1)),
          nv21Out(yuv(1)),
          half(yuv(4)),
          halfRgba(bytes(1)),
          scratchA(yuv(1)),
          scratchB(yuv(1)) {
        // The fixed seed gives the same noise on every run. Only the three inputs are filled; the
        // rest start as zeros.
        cv::RNG rng(1);
        for (auto* b : {&rgba, &i420, &nv21})
            rng.fill(cv::Mat(1, static_cast<int>(b->size()), CV_8UC1, b->data()), cv::RNG::UNIFORM, 0, 256);
    }
    // The cast comes first so that the whole product is computed in size_t. halfRgba uses bytes(1)
    // because half the width times half the height times 4 bytes is again w * h.
    std::vector<uint8_t> bytes(int perPixel) const { return std::vector<uint8_t>(size_t(w) * h * perPixel); }
    // A 4:2:0 image takes w * h luma bytes plus half as many for chroma: 1,382,400 at 1280 x 720.
    // A shrink of 4 gives 345,600, exactly a 640 x 360 image.
    std::vector<uint8_t> yuv(int shrink) const { return std::vector<uint8_t>(size_t(w) * h * 3 / 2 / shrink); }

    // Chroma starts right after the luma. The size is passed in, not taken from w and h, because a
    // buffer may hold a half-size image. For NV21 buffers the same address is the start of the
    // interleaved plane.
    uint8_t* u(std::vector<uint8_t>& b, int width, int height) { return b.data() + width * height; }
    // U fills a quarter of w * h, so V begins at 5/4 of it: byte 1,152,000 at 1280 x 720, where U
    // began at 921,600.
    uint8_t* v(std::vector<uint8_t>& b, int width, int height) { return b.data() + width * height * 5 / 4; }
    // Wraps the bytes without copying, with rows packed tightly. The view is valid only while the
    // vector keeps its storage, so the buffers must not be resized.
    cv::Mat plane(std::vector<uint8_t>& b, int offset, int width, int height, int type = CV_8UC1) {
        return cv::Mat(height, width, type, b.data() + offset);
    }
    // For I420, OpenCV expects one single-channel image of h * 3 / 2 rows (1080 for a 720-row
    // frame); for RGBA, rows is simply h.
    cv::Mat image(std::vector<uint8_t>& b, int rows, int type) { return cv::Mat(rows, w, type, b.data()); }
};

using Work = std::function<void(Frame&)>;

// Both functions must read the same input and do the same job, or the two timings can't be
// compared.
struct Call {
    const char* name;
    Work direct;
    Work opencv;
};

// The chroma planes of an I420 buffer as Mats, and the interleaved pairs of an NV21 buffer.
cv::Mat uPlane(Frame& f, std::vector<uint8_t>& b, int w, int h) {
    return f.plane(b, w * h, w / 2, h / 2);
}
cv::Mat vPlane(Frame& f, std::vector<uint8_t>& b, int w, int h) {
    return f.plane(b, w * h * 5 / 4, w / 2, h / 2);
}
// One element is a two-byte pair, so w / 2 columns fill a row of w bytes. In NV21 the first
// channel is V and the second U.
cv::Mat pairs(Frame& f, std::vector<uint8_t>& b, int w, int h) {
    return f.plane(b, w * h, w / 2, h / 2, CV_8UC2);
}

// libyuv names formats by little-endian word, so its ABGR is the byte order R, G, B, A in memory.
// Strides are in bytes.
void rgbaToI420Direct(Frame& f) {
    libyuv::ABGRToI420(f.rgba.data(), f.w * 4, f.i420Out.data(), f.w, f.u(f.i420Out, f.w, f.h), f.w / 2,
                       f.v(f.i420Out, f.w, f.h), f.w / 2, f.w, f.h);
}

void rgbaToI420OpenCv(Frame& f) {
    // The header already has the size and type cvtColor produces, so the result lands in i420Out.
    // With any mismatch OpenCV would allocate a new Mat and leave the buffer untouched; the other
    // OpenCV variants rely on this too.
    cv::Mat out = f.image(f.i420Out, f.h * 3 / 2, CV_8UC1);
    cv::cvtColor(f.image(f.rgba, f.h, CV_8UC4), out, cv::COLOR_RGBA2YUV_I420);
}

void i420ToRgbaDirect(Frame& f) {
    libyuv::I420ToABGR(f.i420.data(), f.w, f.u(f.i420, f.w, f.h), f.w / 2, f.v(f.i420, f.w, f.h), f.w / 2,
                       f.rgbaOut.data(), f.w * 4, f.w, f.h);
}

void i420ToRgbaOpenCv(Frame& f) {
    cv::Mat out = f.image(f.rgbaOut, f.h, CV_8UC4);
    cv::cvtColor(f.image(f.i420, f.h * 3 / 2, CV_8UC1), out, cv::COLOR_YUV2RGBA_I420);
}

const std::vector<Call>& calls() {
    // The WithStride entries share their functions with the plain ones, since rows here have no
    // padding. The names become part of the benchmark names that the harness reads.
    static const std::vector<Call> all = {
        {"rgbaToI420WithStride", rgbaToI420Direct, rgbaToI420OpenCv},
        {"rgbaToI420", rgbaToI420Direct, rgbaToI420OpenCv},
        {"rgbaToNV21",
         [](Frame& f) {
             libyuv::ARGBToNV12(f.rgba.data(), f.w * 4, f.nv21Out.data(), f.w, f.u(f.nv21Out, f.w, f.h), f.w, f.w, f.h);
         },
         [](Frame& f) {
             // Goes through I420 in scratchA, then copies the luma and interleaves the chroma.
             cv::Mat i420 = f.image(f.scratchA, f.h * 3 / 2, CV_8UC1);
             cv::cvtColor(f.image(f.rgba, f.h, CV_8UC4), i420, cv::COLOR_RGBA2YUV_I420);
             f.plane(f.scratchA, 0, f.w, f.h).copyTo(f.plane(f.nv21Out, 0, f.w, f.h));
             cv::Mat vu = pairs(f, f.nv21Out, f.w, f.h);
             cv::merge(std::vector<cv::Mat>{vPlane(f, f.scratchA, f.w, f.h), uPlane(f, f.scratchA, f.w, f.h)}, vu);
         }},
        {"argbRotate",
         [](Frame& f) {
             // Width and height describe the source, while the output stride is h * 4 because the
             // turned image is h pixels wide. Channel order plays no part in a rotation.
             libyuv::ARGBRotate(f.rgba.data(), f.w * 4, f.rgbaOut.data(), f.h * 4, f.w, f.h, libyuv::kRotate90);
         },
         [](Frame& f) {
             cv::Mat out(f.w, f.h, CV_8UC4, f.rgbaOut.data());
             cv::rotate(f.image(f.rgba, f.h, CV_8UC4), out, cv::ROTATE_90_CLOCKWISE);
         }},
        {"i420ToRgbaWithStride", i420ToRgbaDirect, i420ToRgbaOpenCv},
        {"i420ToRgba", i420ToRgbaDirect, i420ToRgbaOpenCv},
        {"i420ToNV21",
         [](Frame& f) {
             libyuv::I420ToNV21(f.i420.data(), f.w, f.u(f.i420, f.w, f.h), f.w / 2, f.v(f.i420, f.w, f.h), f.w / 2,
                                f.nv21Out.data(), f.w, f.u(f.nv21Out, f.w, f.h), f.w, f.w, f.h);
         },
         [](Frame& f) {
             f.plane(f.i420, 0, f.w, f.h).copyTo(f.plane(f.nv21Out, 0, f.w, f.h));
             cv::Mat vu = pairs(f, f.nv21Out, f.w, f.h);
             // V goes first, as NV21 stores it; merge writes straight into the view of nv21Out.
             cv::merge(std::vector<cv::Mat>{vPlane(f, f.i420, f.w, f.h), uPlane(f, f.i420, f.w, f.h)}, vu);
         }},
        {"nV21ToI420",
         [](Frame& f) {
             libyuv::NV21ToI420(f.nv21.data(), f.w, f.u(f.nv21, f.w, f.h), f.w, f.i420Out.data(), f.w,
                                f.u(f.i420Out, f.w, f.h), f.w / 2, f.v(f.i420Out, f.w, f.h), f.w / 2, f.w, f.h);
         },
         [](Frame& f) {
             f.plane(f.nv21, 0, f.w, f.h).copyTo(f.plane(f.i420Out, 0, f.w, f.h));
             // split sends channel 0 to the first Mat, and channel 0 of an NV21 pair is V, hence V
             // before U.
             std::vector<cv::Mat> planes{vPlane(f, f.i420Out, f.w, f.h), uPlane(f, f.i420Out, f.w, f.h)};
             cv::split(pairs(f, f.nv21, f.w, f.h), planes);
         }},
        {"nV21Scale",
         [](Frame& f) {
             // Three passes: separate the chroma into scratchA, scale into scratchB, interleave
             // into half. From the second pass on, offsets and strides come from hw and hh, though
             // scratchB has room for a full frame.
             const int w = f.w, h = f.h, hw = w / 2, hh = h / 2;
             libyuv::NV21ToI420(f.nv21.data(), w, f.u(f.nv21, w, h), w, f.scratchA.data(), w, f.u(f.scratchA, w, h),
                                w / 2, f.v(f.scratchA, w, h), w / 2, w, h);
             libyuv::I420Scale(f.scratchA.data(), w, f.u(f.scratchA, w, h), w / 2, f.v(f.scratchA, w, h), w / 2, w, h,
                               f.scratchB.data(), hw, f.u(f.scratchB, hw, hh), hw / 2, f.v(f.scratchB, hw, hh), hw / 2,
                               hw, hh, libyuv::kFilterBilinear);
             libyuv::I420ToNV21(f.scratchB.data(), hw, f.u(f.scratchB, hw, hh), hw / 2, f.v(f.scratchB, hw, hh), hw / 2,
                                f.half.data(), hw, f.u(f.half, hw, hh), hw, hw, hh);
         },
         [](Frame& f) {
             const int hw = f.w / 2, hh = f.h / 2;
             // Resizing two-channel elements interpolates V and U separately while keeping them
             // interleaved, so no scratch buffer is needed.
             cv::Mat y = f.plane(f.half, 0, hw, hh), vu = pairs(f, f.half, hw, hh);
             cv::resize(f.plane(f.nv21, 0, f.w, f.h), y, y.size(), 0, 0, cv::INTER_LINEAR);
             cv::resize(pairs(f, f.nv21, f.w, f.h), vu, vu.size(), 0, 0, cv::INTER_LINEAR);
         }},
        {"i420Scale",
         [](Frame& f) {
             const int w = f.w, h = f.h, hw = w / 2, hh = h / 2;
             libyuv::I420Scale(f.i420.data(), w, f.u(f.i420, w, h), w / 2, f.v(f.i420, w, h), w / 2, w, h,
                               f.half.data(), hw, f.u(f.half, hw, hh), hw / 2, f.v(f.half, hw, hh), hw / 2, hw, hh,
                               libyuv::kFilterBilinear);
         },
         [](Frame& f) {
             const int hw = f.w / 2, hh = f.h / 2;
             cv::Mat y = f.plane(f.half, 0, hw, hh), u = uPlane(f, f.half, hw, hh), v = vPlane(f, f.half, hw, hh);
             cv::resize(f.plane(f.i420, 0, f.w, f.h), y, y.size(), 0, 0, cv::INTER_LINEAR);
             cv::resize(uPlane(f, f.i420, f.w, f.h), u, u.size(), 0, 0, cv::INTER_LINEAR);
             cv::resize(vPlane(f, f.i420, f.w, f.h), v, v.size(), 0, 0, cv::INTER_LINEAR);
         }},
        {"rgbaScale",
         [](Frame& f) {
             // The output stride is w / 2 pixels of 4 bytes, that is w * 2: 2560 bytes for a
             // 1280-pixel source.
             libyuv::ARGBScale(f.rgba.data(), f.w * 4, f.w, f.h, f.halfRgba.data(), f.w * 2, f.w / 2, f.h / 2,
                               libyuv::kFilterBilinear);
         },
         [](Frame& f) {
             cv::Mat out(f.h / 2, f.w / 2, CV_8UC4, f.halfRgba.data());
             cv::resize(f.image(f.rgba, f.h, CV_8UC4), out, out.size(), 0, 0, cv::INTER_LINEAR);
         }},
        {"nV21ToI420Rotate",
         [](Frame& f) {
             const int w = f.w, h = f.h;
             // The turned luma has h bytes per row. The chroma offsets can still use w and h,
             // because a rotation leaves their product unchanged.
             libyuv::RotatePlane90(f.nv21.data(), w, f.i420Out.data(), h, w, h);
             libyuv::SplitRotateUV90(f.u(f.nv21, w, h), w, f.u(f.i420Out, w, h), h / 2, f.v(f.i420Out, w, h), h / 2,
                                     w / 2, h / 2);
         },
         [](Frame& f) {
             const int w = f.w, h = f.h;
             cv::Mat y(w, h, CV_8UC1, f.i420Out.data());
             cv::rotate(f.plane(f.nv21, 0, w, h), y, cv::ROTATE_90_CLOCKWISE);
             // The pairs are turned whole into scratchA and separated afterwards, where libyuv
             // does both in one call.
             cv::Mat vu(w / 2, h / 2, CV_8UC2, f.scratchA.data());
             cv::rotate(pairs(f, f.nv21, w, h), vu, cv::ROTATE_90_CLOCKWISE);
             std::vector<cv::Mat> planes{cv::Mat(w / 2, h / 2, CV_8UC1, f.u(f.i420Out, w, h)),
                                         cv::Mat(w / 2, h / 2, CV_8UC1, f.v(f.i420Out, w, h))};
             cv::split(vu, planes);
         }},
        {"rotateNV21",
         [](Frame& f) {
             const int w = f.w, h = f.h;
             libyuv::NV21ToI420(f.nv21.data(), w, f.u(f.nv21, w, h), w, f.scratchA.data(), w, f.u(f.scratchA, w, h),
                                w / 2, f.v(f.scratchA, w, h), w / 2, w, h);
             libyuv::I420Rotate(f.scratchA.data(), w, f.u(f.scratchA, w, h), w / 2, f.v(f.scratchA, w, h), w / 2,
                                f.scratchB.data(), h, f.u(f.scratchB, w, h), h / 2, f.v(f.scratchB, w, h), h / 2, w, h,
                                libyuv::kRotate90);
             // The image is now h wide and w high, so the last two arguments are swapped compared
             // with the calls above.
             libyuv::I420ToNV21(f.scratchB.data(), h, f.u(f.scratchB, w, h), h / 2, f.v(f.scratchB, w, h), h / 2,
                                f.nv21Out.data(), h, f.u(f.nv21Out, w, h), h, h, w);
         },
         [](Frame& f) {
             const int w = f.w, h = f.h;
             cv::Mat y(w, h, CV_8UC1, f.nv21Out.data());
             // Each pair moves as one element, so the chroma stays interleaved and needs no
             // scratch buffer.
             cv::Mat vu(w / 2, h / 2, CV_8UC2, f.u(f.nv21Out, w, h));
             cv::rotate(f.plane(f.nv21, 0, w, h), y, cv::ROTATE_90_CLOCKWISE);
             cv::rotate(pairs(f, f.nv21, w, h), vu, cv::ROTATE_90_CLOCKWISE);
         }},
    };
    return all;
}

// Both variants are called through the same std::function type, so its overhead falls on each
// alike. ClobberMemory makes the compiler treat the output buffers as read, which keeps the writes
// from being dropped.
void run(benchmark::State& state, Frame& frame, const Work& work) {
    for (auto _ : state) {
        work(frame);
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // libyuv runs on one thread; so does OpenCV here, for a like-for-like comparison.
    cv::setNumThreads(1);
    // Static because the registered lambdas hold references to these frames. Width and height must
    // be multiples of 4: scaling halves them, and the chroma halves them again (1080 to 540 to
    // 270).
    static Frame frames[] = {{1280, 720}, {1920, 1080}};
    for (Frame& frame : frames) {
        const std::string size = std::to_string(frame.w) + "x" + std::to_string(frame.h);
        for (const Call& call : calls()) {
            for (const auto& [kind, work] : {std::pair{"direct", &call.direct}, {"opencv", &call.opencv}}) {
                // Gives names such as "nV21Scale/direct/1280x720". The lambda copies the function
                // but refers to the frame, so no pixel buffers are duplicated.
                benchmark::RegisterBenchmark((std::string(call.name) + "/" + kind + "/" + size).c_str(),
                                             [&frame, work = *work](benchmark::State& s) { run(s, frame, work); })
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    // Initialize takes the flags it knows out of argv; whatever is left counts as a mistake and
    // ends the run with status 1 before anything is timed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
