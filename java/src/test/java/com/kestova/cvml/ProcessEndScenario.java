package com.kestova.cvml;

import android.content.res.AssetManager;
import android.graphics.Bitmap;
import com.kestova.retail.pellora.PanoSnapLib.PanoSnapLib;
import com.kestova.retail.pellora.PanoSnapLib.SnapInput;
import com.kestova.retail.pellora.PanoSnapLib.SnapOutput;
import com.kestova.retail.stitch.utils.YuvUtils;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Comparator;
import java.util.stream.Stream;

/**
 * A JVM of its own (see {@link ProcessEndTest}) that leaves one library in one state and then ends: by returning
 * from {@code main}, or by {@code System.exit(0)} when the last argument is "exit". Nothing is released first, as
 * when an application's process ends. Arguments: the state's name, a folder to work in, and optionally "exit".
 */
public final class ProcessEndScenario {

    /** Printed once the library is in its state: the process's end is all that is left. */
    static final String READY = "state reached: ";

    private static final int PANO_WIDTH = 600;
    private static final int PANO_HEIGHT = 400;

    private ProcessEndScenario() {
    }

    public static void main(String[] args) throws Exception {
        String state = args[0];
        Path dir = Paths.get(args[1]);
        switch (state) {
            case "capture-mid-task":
                captureTask(dir);
                break;
            case "capture-after-stop":
                captureTask(dir).stop();
                break;
            case "capture-after-free":
                captureTask(dir).free();
                break;
            case "capture-task-folder-deleted":
                captureTaskFolderDeleted(dir);
                break;
            case "stream-running":
                streamRunning(dir);
                break;
            case "snap-after-snap":
                snapAfterSnap();
                break;
            case "quality-after-evaluate":
                qualityAfterEvaluate();
                break;
            case "yuv-after-conversion":
                yuvAfterConversion();
                break;
            default:
                throw new IllegalArgumentException("no state " + state);
        }
        System.out.println(READY + state);
        System.out.flush();
        if (args.length > 2 && args[2].equals("exit")) {
            System.exit(0);
        }
    }

    private static ImageStitcher captureInitialised() {
        ImageStitcher stitcher = new ImageStitcher();
        check(stitcher.init("", "", "", true, true, PANO_WIDTH, PANO_HEIGHT, SimSweep.PREVIEW_WIDTH,
            SimSweep.PREVIEW_HEIGHT) == ImageStitcher.OK, "capture init");
        return stitcher;
    }

    /** A free-mode task with one shot stitched: its file, "info.json" and "preview.jpg" are written. */
    private static ImageStitcher captureTask(Path dir) throws InterruptedException {
        ImageStitcher stitcher = captureInitialised();
        check(stitcher.start(dir.toString(), true) == ImageStitcher.OK, "capture start");
        try (SimSweep sweep = new SimSweep(1, 2400, 1200, 1)) {
            byte[] preview = sweep.frame(0);
            float[] rotation = sweep.rotation(0);
            // The shot comes once the view has been held for 500 ms.
            long deadline = System.nanoTime() + 3_000_000_000L;
            while (System.nanoTime() < deadline) {
                stitcher.updateSensor(rotation);
                stitcher.track(preview);
                float[] status = stitcher.getTrackingStatus();
                if (status.length > 2 && status[2] == 1) {
                    Bitmap pano = Bitmap.createBitmap(PANO_WIDTH, PANO_HEIGHT, Bitmap.Config.ARGB_8888);
                    Bitmap roi = Bitmap.createBitmap(PANO_WIDTH, PANO_HEIGHT, Bitmap.Config.ARGB_8888);
                    check(stitcher.stitch(pano, roi) == ImageStitcher.OK, "capture stitch");
                    check(!stitcher.getLastImagePath().isEmpty(), "capture shot path");
                    return stitcher;
                }
                Thread.sleep(30);
            }
        }
        throw new IllegalStateException("no shot within 3 s");
    }

    /** A running task whose folder is removed under it; frames keep coming. */
    private static void captureTaskFolderDeleted(Path dir) throws IOException, InterruptedException {
        ImageStitcher stitcher = captureTask(dir);
        try (Stream<Path> paths = Files.walk(dir)) {
            paths.sorted(Comparator.reverseOrder()).map(Path::toFile).forEach(File::delete);
        }
        check(!Files.exists(dir), "task folder deleted");
        try (SimSweep sweep = new SimSweep(1, 2400, 1200, 1)) {
            stitcher.updateSensor(sweep.rotation(0));
            stitcher.track(sweep.frame(0));
        }
    }

    private static void streamInitialised(Path dir) {
        AssetManager assets = new AssetManager(new File(System.getProperty("streampano.assets")));
        check(StreamPano.init(assets, dir.resolve("out").toString(), 0, 0, 0, output -> { }, code -> { }, () -> { })
            == 0, "stream init");
    }

    /** A started engine fed with frames: its stitch thread runs, with keyframes to pair. */
    private static void streamRunning(Path dir) {
        streamInitialised(dir);
        check(StreamPano.start(0f) == 0, "stream start");
        ShelfSweep sweep = new ShelfSweep(20, 5);
        int keyframes = 0;
        for (int i = 0; i < sweep.frames; i++) {
            StreamPano.FrameDataOutput answer = StreamPano.processFrame(sweep.frame(i));
            check(answer != null, "stream frame " + i);
            keyframes += answer.isKeyframe ? 1 : 0;
        }
        check(keyframes >= 2, "stream keyframes");
    }

    private static void snapAfterSnap() {
        PanoSnapLib lib = new PanoSnapLib();
        check(lib.initLib() == 1, "snap initLib");
        byte[] frame = new byte[640 * 360 * 3 / 2];
        for (int i = 0; i < 640 * 360; i++) {
            frame[i] = (byte) (16 + ((i % 640) / 20 * 37 + (i / 640) / 20 * 91) % 200);
        }
        java.util.Arrays.fill(frame, 640 * 360, frame.length, (byte) 128);
        for (int action : new int[] {PanoSnapLib.ACTION_RESET, PanoSnapLib.ACTION_SNAP, PanoSnapLib.ACTION_TRACK}) {
            SnapInput in = new SnapInput();
            in.bufferWidth = 640;
            in.bufferHeight = 360;
            in.orientation = 90;
            in.imgbuffer = frame;
            in.isUnitImage = action;
            in.curIndexUUID = "uuid";
            in.curTime = "now";
            in.logPath = "";
            int result = lib.nativeRunInterface(in, new SnapOutput());
            check(result != PanoSnapLib.RESULT_EXCEPTION && result != PanoSnapLib.RESULT_BAD_INPUT,
                "snap action " + action);
        }
    }

    private static void qualityAfterEvaluate() {
        ImageQualityEvaluator evaluator = new ImageQualityEvaluator();
        String models = System.getProperty("shotgrade.models");
        check(evaluator.init(Paths.get(models, "yolo_test_64.onnx").toString(), "",
            Paths.get(models, "unet_test_256.onnx").toString()), "quality init");
        float[] result = evaluator.evaluate(new Photos(320, 240).fill(40, 40, 200, 120, 255, 0, 0).bitmap(), 10, 0.3f);
        check(result.length > 0 && result[0] >= 0, "quality evaluate");
    }

    private static void yuvAfterConversion() {
        byte[] nv21 = new byte[64 * 48 * 3 / 2];
        byte[] i420 = new byte[nv21.length];
        YuvUtils.nV21ToI420(i420, nv21, 64, 48, false);
    }

    private static void check(boolean condition, String what) {
        if (!condition) {
            throw new IllegalStateException(what + " failed");
        }
    }
}
