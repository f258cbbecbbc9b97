package com.kestova.cvml;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.content.res.AssetManager;
import com.kestova.platform.LogProbe;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The streaming stitcher through its Java class, as an application drives it, on a sweep along a grey scene:
 * the result and its panorama against the scene, stop and reset and their files, refused frames and calls, and
 * callbacks that throw or call back in. Every test initialises the process's engine afresh and releases it.
 */
class StreamPanoTest {

    private static final AssetManager ASSETS = new AssetManager(new File(System.getProperty("streampano.assets")));

    @TempDir
    Path dir;

    private final List<StreamPano.StitchOutput> results = new CopyOnWriteArrayList<>();
    private final List<Integer> errors = new CopyOnWriteArrayList<>();
    private final List<Thread> resultThreads = new CopyOnWriteArrayList<>();

    /** What a callback does besides recording; replaced by tests. */
    private volatile Runnable onResultAction = () -> { };
    private volatile Runnable onErrorAction = () -> { };

    private final StreamPano.OnResultCallback onResult = output -> {
        results.add(output);
        resultThreads.add(Thread.currentThread());
        onResultAction.run();
    };
    private final StreamPano.OnErrorCallback onError = code -> {
        errors.add(code);
        onErrorAction.run();
    };
    private final StreamPano.OnResetCallback onReset = () -> { };

    private int init(AssetManager assets, Path out) {
        return StreamPano.init(assets, out.toString(), 0, 0, 0, onResult, onError, onReset);
    }

    @BeforeEach
    void initialise() {
        assertEquals(0, init(ASSETS, dir.resolve("out")));
    }

    @AfterEach
    void release() {
        StreamPano.release();
    }

    /** Feeds frames [from, to) and returns the answers. */
    private static List<StreamPano.FrameDataOutput> feed(ShelfSweep sweep, int from, int to) {
        List<StreamPano.FrameDataOutput> answers = new ArrayList<>();
        for (int i = from; i < to; i++) {
            StreamPano.FrameDataOutput answer = StreamPano.processFrame(sweep.frame(i));
            assertNotNull(answer, "frame " + i);
            answers.add(answer);
        }
        return answers;
    }

    private static List<Integer> keyframeIndices(List<StreamPano.FrameDataOutput> answers, int first) {
        List<Integer> indices = new ArrayList<>();
        for (int i = 0; i < answers.size(); i++) {
            if (answers.get(i).isKeyframe) {
                indices.add(first + i);
            }
        }
        return indices;
    }

    @Test
    void versionAndMessages() {
        assertEquals("STREAM_PANO_SDK_V_0.0.2", StreamPano.version());
        assertEquals("Invalid image pair for stitching", StreamPano.getErrorMessage(603));
        assertEquals("Exceeded maximum number of keyframes", StreamPano.getErrorMessage(606));
        assertEquals("Unknown error code", StreamPano.getErrorMessage(400));
    }

    /**
     * A sweep stitched end to end: the result arrives on the stitch thread before stop returns, with one matrix per
     * keyframe, and the panorama it names shows the scene where the matrices say each keyframe lies.
     */
    @Test
    void aSweepGivesItsPanoramaBeforeStopReturns() throws IOException {
        ShelfSweep sweep = new ShelfSweep(50, 3);
        assertEquals(0, StreamPano.start(0f));
        List<StreamPano.FrameDataOutput> answers = feed(sweep, 0, sweep.frames);
        List<Integer> keyframes = keyframeIndices(answers, 0);
        assertTrue(keyframes.size() >= 4, "keyframes " + keyframes);
        StreamPano.FrameDataOutput first = answers.get(0);
        assertTrue(first.isKeyframe);
        assertEquals(dir.resolve("out").resolve("keyframe_1000.jpg").toString(), first.localPath);
        assertEquals(dir.resolve("out").resolve("keyframe_1000_compressed_.jpg").toString(), first.compressedPath);
        assertNull(first.boxData, "no unit detected: boxData keeps its default");
        assertEquals("", answers.get(1).localPath);

        StreamPano.stop();
        assertEquals(1, results.size(), "the result arrived before stop returned");
        assertNotEquals(Thread.currentThread(), resultThreads.get(0));
        assertTrue(errors.isEmpty(), "errors " + errors);
        StreamPano.StitchOutput result = results.get(0);
        assertEquals(keyframes.size(), result.numImages);
        assertEquals(9 * result.numImages, result.homography.length);
        assertNull(result.boxData);
        assertEquals(dir.resolve("out").resolve("panorama.jpg").toString(), result.panoPath);
        BufferedImage panorama = ImageIO.read(new File(result.panoPath));
        assertEquals(result.panoWidth, panorama.getWidth());
        assertEquals(result.panoHeight, panorama.getHeight());

        double difference = PanoramaCheck.meanDifference(sweep, result, keyframes, panorama, 0);
        assertTrue(difference < 8, "mean grey difference " + difference);
        double moved = PanoramaCheck.meanDifference(sweep, result, keyframes, panorama, 3);
        assertTrue(moved > 2 * difference, "three pixels off: " + moved + " against " + difference);
        for (StreamPano.FrameDataOutput answer : answers) {
            if (answer.isKeyframe) {
                assertTrue(new File(answer.localPath).isFile(), "stop keeps " + answer.localPath);
            }
        }
    }

    @Test
    void stopWithoutKeyframeGivesNoCallbackAndResetDeletesTheKeyframeFiles() throws InterruptedException {
        assertEquals(0, StreamPano.start(0f));
        StreamPano.stop();
        assertTrue(results.isEmpty());
        assertTrue(errors.isEmpty());

        ShelfSweep sweep = new ShelfSweep(40, 4);
        assertEquals(0, StreamPano.start(0f));
        List<StreamPano.FrameDataOutput> answers = feed(sweep, 0, sweep.frames);
        List<String> files = new ArrayList<>();
        for (StreamPano.FrameDataOutput answer : answers) {
            if (answer.isKeyframe) {
                files.add(answer.localPath);
                files.add(answer.compressedPath);
            }
        }
        assertTrue(files.size() >= 6);
        // The stitch thread writes the files as it takes the keyframes up.
        for (int wait = 0; wait < 200 && !new File(files.get(0)).isFile(); wait++) {
            Thread.sleep(10);
        }
        assertTrue(new File(files.get(0)).isFile());
        StreamPano.reset();
        for (String file : files) {
            assertFalse(new File(file).exists(), "reset deletes " + file);
        }
        assertTrue(results.isEmpty());
        StreamPano.FrameDataOutput ignored = StreamPano.processFrame(sweep.frame(0));
        assertFalse(ignored.isKeyframe, "after a reset frames are ignored until the next start");
    }

    @Test
    void refusedFramesLeaveTheEngineAsItWas() {
        ShelfSweep sweep = new ShelfSweep(2, 5);
        assertEquals(0, StreamPano.start(0f));
        StreamPano.FrameDataInput shortBuffer = sweep.frame(0);
        shortBuffer.frameBuffer = java.util.Arrays.copyOf(shortBuffer.frameBuffer, shortBuffer.frameBuffer.length - 1);
        StreamPano.FrameDataInput oddSide = sweep.frame(0);
        oddSide.frameWidth -= 1;
        StreamPano.FrameDataInput noBuffer = sweep.frame(0);
        noBuffer.frameBuffer = null;
        StreamPano.FrameDataInput huge = sweep.frame(0);
        huge.frameWidth = 1 << 20;
        huge.frameHeight = 1 << 20;
        StreamPano.FrameDataInput negative = sweep.frame(0);
        negative.frameHeight = -360;
        for (StreamPano.FrameDataInput refused : List.of(shortBuffer, oddSide, noBuffer, huge, negative)) {
            LogProbe.start();
            assertNull(StreamPano.processFrame(refused));
            List<String> log = LogProbe.stop();
            assertTrue(log.stream().anyMatch(line -> line.contains("processFrame")), log.toString());
        }
        assertNull(StreamPano.processFrame(null));
        assertTrue(errors.isEmpty(), "the engine never saw them");

        StreamPano.FrameDataOutput first = StreamPano.processFrame(sweep.frame(0));
        assertTrue(first.isKeyframe, "the first frame the engine sees is its first keyframe");
        StreamPano.FrameDataInput bgr = sweep.frame(1);
        bgr.bufferFormat = 2;
        StreamPano.FrameDataOutput unsupported = StreamPano.processFrame(bgr);
        assertNotNull(unsupported);
        assertEquals(List.of(602), errors, "a format the engine does not take is its own error");
    }

    @Test
    void callbacksThatThrowLeaveTheEngineWorking() {
        onErrorAction = () -> {
            throw new IllegalStateException("thrown by onError");
        };
        onResultAction = () -> {
            throw new IllegalStateException("thrown by onResult");
        };
        ShelfSweep sweep = new ShelfSweep(30, 6);
        assertEquals(0, StreamPano.start(0f));
        StreamPano.FrameDataInput bad = sweep.frame(0);
        bad.bufferFormat = 2;
        assertNotNull(StreamPano.processFrame(bad));
        assertEquals(List.of(602), errors);
        feed(sweep, 0, sweep.frames);
        StreamPano.stop();
        assertEquals(1, results.size());
        assertEquals(0, StreamPano.start(0f));
        feed(sweep, 0, 10);
        StreamPano.stop();
        assertEquals(2, results.size(), "later calls work");
    }

    /**
     * A result callback on the stitch thread that calls stop, reset, processFrame, init or release is refused (stop
     * waits for that thread); an error callback on the application's thread may stop the engine.
     */
    @Test
    void callbacksThatCallBackIn() {
        ShelfSweep sweep = new ShelfSweep(30, 7);
        List<Integer> fromStitchThread = new CopyOnWriteArrayList<>();
        onResultAction = () -> {
            StreamPano.stop();
            StreamPano.reset();
            fromStitchThread.add(StreamPano.processFrame(sweep.frame(0)) == null ? 1 : 0);
            fromStitchThread.add(StreamPano.start(0f));
            fromStitchThread.add(init(ASSETS, dir.resolve("elsewhere")));
            StreamPano.release();
            fromStitchThread.add(StreamPano.getUnitPrediction() == null ? 1 : 0);
        };
        assertEquals(0, StreamPano.start(0f));
        feed(sweep, 0, sweep.frames);
        LogProbe.start();
        StreamPano.stop();
        List<String> log = LogProbe.stop();
        assertEquals(1, results.size());
        assertEquals(List.of(1, -1, -1, 1), fromStitchThread);
        for (String call : List.of("stop", "reset", "processFrame", "start", "getUnitPrediction")) {
            assertTrue(log.contains("E/STREAM_PANO_SDK: Error: " + call + " called from a callback on the stitch "
                + "thread, refused"), call + ": " + log);
        }
        assertTrue(log.contains("E/STREAM_PANO_SDK: Error: init called from a callback, refused"), log.toString());
        assertTrue(log.contains("E/STREAM_PANO_SDK: Error: release called from a callback, refused"), log.toString());

        // 602 arrives on this thread, inside processFrame: stopping there is allowed and delivers the result.
        onResultAction = () -> { };
        onErrorAction = StreamPano::stop;
        assertEquals(0, StreamPano.start(0f));
        feed(sweep, 0, sweep.frames);
        StreamPano.FrameDataInput bad = sweep.frame(0);
        bad.bufferFormat = 2;
        assertNotNull(StreamPano.processFrame(bad));
        assertEquals(2, results.size(), "stopped from onError");
        List<Integer> fromErrorCallback = new CopyOnWriteArrayList<>();
        onErrorAction = () -> {
            fromErrorCallback.add(init(ASSETS, dir.resolve("elsewhere")));
            StreamPano.release();
        };
        assertNotNull(StreamPano.processFrame(bad));
        assertEquals(List.of(-1), fromErrorCallback, "init from a callback is refused");
        assertFalse(Files.exists(dir.resolve("elsewhere")));
        assertNotNull(StreamPano.processFrame(sweep.frame(0)), "release from a callback is refused too");
    }

    @Test
    void initReplacesTheEngineAndRefusesWhatItCannotUse() throws IOException {
        ShelfSweep sweep = new ShelfSweep(20, 8);
        assertEquals(0, StreamPano.start(0f));
        feed(sweep, 0, sweep.frames);
        LogProbe.start();
        assertEquals(0, init(ASSETS, dir.resolve("second")));
        List<String> log = LogProbe.stop();
        assertTrue(log.contains("I/STREAM_PANO_SDK: Stitcher released"), "the old engine went first: " + log);
        assertTrue(results.isEmpty(), "a replaced engine delivers nothing");

        Path empty = Files.createDirectories(dir.resolve("no-assets"));
        LogProbe.start();
        assertEquals(-1, init(new AssetManager(empty.toFile()), dir.resolve("third")));
        log = LogProbe.stop();
        assertTrue(log.contains("E/STREAM_PANO_SDK: Can't open asset file stream_pano_config.json"), log.toString());
        assertNull(StreamPano.processFrame(sweep.frame(0)), "the old engine was released");

        assertEquals(-1, StreamPano.init(ASSETS, dir.toString(), 0, 0, 0, null, onError, onReset));
        assertEquals(-1, StreamPano.init(ASSETS, null, 0, 0, 0, onResult, onError, onReset));
        assertEquals(-1, init(ASSETS, dir.resolve("d".repeat(250))), "too long for the keyframe names");
        assertEquals(-1, init(ASSETS, Files.createFile(dir.resolve("a-file"))), "a file where the directory goes");
    }

    /**
     * A directory of multi-byte characters comes back whole in every path. (Compared as strings: the JVM may not be
     * able to name such files in the test's locale.)
     */
    @Test
    void pathsKeepTheirCharacters() {
        String out = dir + "/Regal-Ü-棚-€";
        assertEquals(0, StreamPano.init(ASSETS, out, 0, 0, 0, onResult, onError, onReset));
        assertEquals(0, StreamPano.start(0f));
        StreamPano.FrameDataOutput first = StreamPano.processFrame(new ShelfSweep(1, 9).frame(0));
        assertEquals(out + "/keyframe_1000.jpg", first.localPath);
        assertEquals(out + "/keyframe_1000_compressed_.jpg", first.compressedPath);
        StreamPano.stop();
        assertEquals(1, results.size(), "errors " + errors);
        assertEquals(out + "/panorama.jpg", results.get(0).panoPath);
    }

    /**
     * A folder named with a character beyond the Basic Multilingual Plane: the library creates it, and writes into
     * it, under the bytes Java's own File gives its name, and the paths come back whole.
     */
    @Test
    void pathsCrossAsStandardUtf8() throws IOException {
        assertEquals("UTF-8", System.getProperty("sun.jnu.encoding"), "file names are UTF-8, as on Android");
        Path out = dir.resolve("Regal-\uD83D\uDE00-\u68DA");
        assertEquals(0, init(ASSETS, out));
        assertEquals(0, StreamPano.start(0f));
        StreamPano.FrameDataOutput first = StreamPano.processFrame(new ShelfSweep(1, 11).frame(0));
        assertEquals(out.resolve("keyframe_1000.jpg").toString(), first.localPath);
        StreamPano.stop();
        assertEquals(1, results.size(), "errors " + errors);
        assertEquals(out.resolve("panorama.jpg").toString(), results.get(0).panoPath);
        assertTrue(Files.isRegularFile(out.resolve("keyframe_1000.jpg")));
        assertTrue(Files.isRegularFile(out.resolve("keyframe_1000_compressed_.jpg")));
        assertTrue(Files.isRegularFile(out.resolve("panorama.jpg")));
        try (Stream<Path> made = Files.list(dir)) {
            assertEquals(Set.of(dir.resolve("out"), out), made.collect(Collectors.toSet()));
        }
    }

    /** The output directory's limit of 209 bytes counts the bytes of its name in UTF-8, where an emoji takes 4. */
    @Test
    void theDirectoryLimitCountsUtf8Bytes() {
        String base = dir + "/\uD83D\uDE00\uD83D\uDE00";
        String longest = base + "d".repeat(209 - base.getBytes(StandardCharsets.UTF_8).length);
        assertEquals(209, longest.getBytes(StandardCharsets.UTF_8).length);
        assertEquals(0, StreamPano.init(ASSETS, longest, 0, 0, 0, onResult, onError, onReset));
        assertEquals(-1, StreamPano.init(ASSETS, longest + "d", 0, 0, 0, onResult, onError, onReset));
    }

    @Test
    void aNullAssetManagerIsRefusedAndTheEngineKept() {
        LogProbe.start();
        assertEquals(-1, StreamPano.init(null, dir.resolve("second").toString(), 0, 0, 0, onResult, onError,
            onReset));
        assertTrue(LogProbe.stop().contains("E/STREAM_PANO_SDK: init failed: the asset manager is null"));
        assertEquals(0, StreamPano.start(0f));
        assertTrue(StreamPano.processFrame(new ShelfSweep(1, 12).frame(0)).isKeyframe, "the engine is still there");
    }

    /** A frame of random bytes (any bytes are a picture in NV21 and BGR). */
    private static StreamPano.FrameDataInput noise(int format, int width, int height) {
        StreamPano.FrameDataInput input = new StreamPano.FrameDataInput();
        input.frameBuffer = new byte[width * height * (format == StreamPano.FORMAT_BGR ? 3 : 1)
            + (format == StreamPano.FORMAT_BGR ? 0 : width * height / 2)];
        new java.util.Random(width + 7L * height).nextBytes(input.frameBuffer);
        input.bufferFormat = format;
        input.frameWidth = width;
        input.frameHeight = height;
        input.frameTimestamp = 1000;
        return input;
    }

    /**
     * Optical flow needs 2 pixels across a copy whose long side is 240: a frame whose long side is more than 120
     * times its short one is refused as 602 with its reason, and answered with no keyframe; one at 120 is taken.
     */
    @Test
    void framesTooNarrowForTheFlowAreReportedAs602() {
        assertEquals(0, StreamPano.start(0f));
        for (StreamPano.FrameDataInput narrow : List.of(noise(StreamPano.FORMAT_NV21, 2, 360),
            noise(StreamPano.FORMAT_BGR, 3732, 19), noise(StreamPano.FORMAT_BGR, 20, 2401))) {
            errors.clear();
            LogProbe.start();
            StreamPano.FrameDataOutput answer = StreamPano.processFrame(narrow);
            List<String> log = LogProbe.stop();
            String size = narrow.frameWidth + " x " + narrow.frameHeight;
            assertNotNull(answer, size);
            assertFalse(answer.isKeyframe, size);
            assertEquals(List.of(602), errors, size);
            assertTrue(log.contains("E/STREAM_PANO_SDK: Error: a frame of " + size + " is too narrow for optical "
                + "flow: the long side may be at most 120 times the short one"), log.toString());
        }
        errors.clear();
        assertTrue(StreamPano.processFrame(noise(StreamPano.FORMAT_BGR, 20, 2400)).isKeyframe,
            "the first frame the engine took");
        assertTrue(errors.isEmpty(), "errors " + errors);
    }

    @Test
    void releaseThenGetUnitPrediction() {
        assertArrayEquals(new float[0], StreamPano.getUnitPrediction());
        StreamPano.release();
        LogProbe.start();
        assertNull(StreamPano.getUnitPrediction());
        assertTrue(LogProbe.stop().contains("E/STREAM_PANO_SDK: g_stitcherHandle is null"));
    }

    /** Frames on one thread while another starts, stops and resets: no crash, no JNI warning, a working engine. */
    @Test
    void framesAgainstStartStopAndResetOnTwoThreads() throws InterruptedException {
        ShelfSweep sweep = new ShelfSweep(30, 10);
        Thread frames = new Thread(() -> {
            for (int round = 0; round < 3; round++) {
                for (int i = 0; i < sweep.frames; i++) {
                    StreamPano.processFrame(sweep.frame(i));
                }
            }
        });
        frames.start();
        for (int round = 0; round < 6; round++) {
            StreamPano.start(0f);
            Thread.sleep(40);
            if (round % 2 == 0) {
                StreamPano.stop();
            } else {
                StreamPano.reset();
            }
        }
        frames.join();
        assertEquals(0, StreamPano.start(0f));
        feed(sweep, 0, sweep.frames);
        results.clear();
        StreamPano.stop();
        assertEquals(1, results.size());
    }

    /** Where a sampled keyframe pixel lands in the panorama and what the scene holds there. */
    static final class PanoramaCheck {
        private PanoramaCheck() {
        }

        /**
         * The mean absolute difference between the panorama and the scene at a grid of points of every keyframe,
         * each mapped into the panorama as the result describes it (s (H p - o), o the top-left corner of the box
         * around all mapped keyframe corners, s the panorama's width over the box's), with the panorama sampled
         * {@code shift} pixels to the right.
         */
        static double meanDifference(ShelfSweep sweep, StreamPano.StitchOutput result, List<Integer> keyframes,
                BufferedImage panorama, int shift) {
            double minX = Double.MAX_VALUE;
            double minY = Double.MAX_VALUE;
            double maxX = -Double.MAX_VALUE;
            double maxY = -Double.MAX_VALUE;
            for (int k = 0; k < result.numImages; k++) {
                for (double[] corner : new double[][] {{0, 0}, {ShelfSweep.WIDTH, 0}, {ShelfSweep.WIDTH,
                    ShelfSweep.HEIGHT}, {0, ShelfSweep.HEIGHT}}) {
                    double[] p = map(result.homography, k, corner[0], corner[1]);
                    minX = Math.min(minX, p[0]);
                    minY = Math.min(minY, p[1]);
                    maxX = Math.max(maxX, p[0]);
                    maxY = Math.max(maxY, p[1]);
                }
            }
            double boxX = Math.floor(minX);
            double boxY = Math.floor(minY);
            double sx = result.panoWidth / (Math.floor(maxX) - boxX + 1);
            double sy = result.panoHeight / (Math.floor(maxY) - boxY + 1);
            double sum = 0;
            int count = 0;
            for (int k = 0; k < result.numImages; k++) {
                int x0 = ShelfSweep.offset(keyframes.get(k));
                for (int y = 20; y < ShelfSweep.HEIGHT - 20; y += 7) {
                    for (int x = 20; x < ShelfSweep.WIDTH - 20; x += 7) {
                        double[] p = map(result.homography, k, x, y);
                        int u = (int) Math.round(sx * (p[0] - boxX)) + shift;
                        int v = (int) Math.round(sy * (p[1] - boxY));
                        if (u < 0 || v < 0 || u >= panorama.getWidth() || v >= panorama.getHeight()) {
                            continue;
                        }
                        int grey = panorama.getRaster().getSample(u, v, 1);
                        sum += Math.abs(grey - sweep.grey(x0 + x, y));
                        count++;
                    }
                }
            }
            return count > 0 ? sum / count : Double.MAX_VALUE;
        }

        private static double[] map(float[] h, int k, double x, double y) {
            int at = 9 * k;
            double w = h[at + 6] * x + h[at + 7] * y + h[at + 8];
            return new double[] {(h[at] * x + h[at + 1] * y + h[at + 2]) / w, (h[at + 3] * x + h[at + 4] * y
                + h[at + 5]) / w};
        }
    }
}
