package com.kestova.demo;

import android.content.res.AssetManager;
import com.kestova.cvml.StreamPano;
import java.io.File;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.CopyOnWriteArrayList;

/**
 * The streaming stitcher as an application drives it: every frame of a hand-held sweep goes to
 * StreamPano.processFrame at the camera's pace in order, keyframes are matched on the stitch thread meanwhile, and
 * stop delivers the panorama through the result callback.
 */
final class StreamSection implements DemoSection {

    @Override
    public String title() {
        return "Streaming stitcher: keyframes from a video stream, panorama on stop (libstreampano, StreamPano)";
    }

    @Override
    public String description() {
        return "A hand-held sweep of 1280 x 720 landscape NV21 frames at 30 frames per second (a phone held upright, "
            + "orientation 90), moving right by half a frame width per second, fed frame by frame to "
            + "StreamPano.processFrame after StreamPano.start, with the configuration asset stream_pano_config.json "
            + "(SIFT features at 640 x 480, brute-force matching). Intake keeps a frame as a keyframe when the view "
            + "moved at least 10 pixels since the last keyframe and more than 300 ms passed since it; the "
            + "stitch thread matches each keyframe with the one before it while the frames arrive. StreamPano.stop "
            + "waits for the remaining pairs and the assembly: the panorama arrives through onResult, on the stitch "
            + "thread, before stop returns.";
    }

    @Override
    public void run(DemoContext context, HtmlReport.Section section) throws Exception {
        Path folder = context.out().resolve("stream-sweep");
        context.runTool("pano-sweep", "--out", folder.toString(), "--size", "1280x720", "--fps", "30", "--speed",
            "0.5", "--shake", "1", "--noise", "2", "--seed", "9", "--max-frames", context.small() ? "60" : "240");
        SweepFile sweep = new SweepFile(folder);
        Path out = context.out().resolve("stream");
        List<StreamPano.StitchOutput> results = new CopyOnWriteArrayList<>();
        List<Integer> errors = new CopyOnWriteArrayList<>();
        List<String> resultThread = new CopyOnWriteArrayList<>();
        AssetManager assets = new AssetManager(new File(System.getProperty("streampano.assets")));
        int init = StreamPano.init(assets, out.toString(), 0, 0, 0, result -> {
            results.add(result);
            resultThread.add(Thread.currentThread().getName());
        }, errors::add, () -> { });
        if (init != 0) {
            throw new IllegalStateException("StreamPano.init returned " + init);
        }
        context.step(StreamPano.version() + ", init " + init + ", start " + StreamPano.start(0f));

        List<String> keyframes = new ArrayList<>();
        List<String> compressed = new ArrayList<>();
        long frameNanos = 0;
        String threadName = Thread.currentThread().getName();
        for (int i = 0; i < sweep.frames.size(); i++) {
            context.step(String.format(Locale.ROOT, "frame %d of %d, %d keyframes", i + 1, sweep.frames.size(),
                keyframes.size()));
            SweepFile.Frame frame = sweep.frames.get(i);
            StreamPano.FrameDataInput input = new StreamPano.FrameDataInput();
            input.frameBuffer = sweep.readBuffer(frame);
            input.bufferFormat = StreamPano.FORMAT_NV21;
            input.frameWidth = sweep.bufferWidth;
            input.frameHeight = sweep.bufferHeight;
            input.orientation = 90;
            input.frameTimestamp = frame.timestamp;
            long start = System.nanoTime();
            StreamPano.FrameDataOutput answer = StreamPano.processFrame(input);
            frameNanos += System.nanoTime() - start;
            if (answer != null && answer.isKeyframe) {
                keyframes.add(i + " (" + frame.timestamp + " ms)");
                compressed.add(answer.compressedPath);
            }
        }
        context.step("stop: joining the last keyframes");
        long stopStart = System.nanoTime();
        StreamPano.stop();
        double stopSeconds = (System.nanoTime() - stopStart) / 1e9;
        StreamPano.release();
        if (results.isEmpty()) {
            throw new IllegalStateException("no result from the streaming stitcher; errors " + errors);
        }
        StreamPano.StitchOutput result = results.get(0);
        Path panorama = Paths.get(result.panoPath);
        section.figure(context.out().relativize(panorama).toString(), String.format(Locale.ROOT,
            "The panorama of %d keyframes (%d x %d, %s), delivered through onResult on thread \"%s\" (the caller: "
                + "\"%s\") %.2f s after stop was called", result.numImages, result.panoWidth, result.panoHeight,
            panorama.getFileName(), resultThread.get(0), threadName, stopSeconds));
        for (int k = 0; k < compressed.size(); k += Math.max(1, compressed.size() / 4)) {
            section.figure(context.out().relativize(Paths.get(compressed.get(k))).toString(),
                "Keyframe " + k + ": the reduced copy the stitch thread wrote (a tenth of each side)");
        }
        section.note(String.format(Locale.ROOT, "%d frames in, %.1f ms per processFrame call on average (the stitch "
            + "thread matching keyframes on the same cores meanwhile); %d keyframes at frames %s; errors reported: %s. "
            + "The result's homography array holds %d floats (9 per keyframe), featureWidth x featureHeight %d x %d.",
            sweep.frames.size(), frameNanos / 1e6 / sweep.frames.size(), keyframes.size(), String.join(", ", keyframes),
            errors.isEmpty() ? "none" : errors.toString(), result.homography.length, result.featureWidth,
            result.featureHeight));
        context.result(String.format(Locale.ROOT, "Streaming stitcher: %d keyframes of %d frames in the panorama "
            + "(%d x %d), %.2f s from stop to result", result.numImages, sweep.frames.size(), result.panoWidth,
            result.panoHeight, stopSeconds));
    }
}
