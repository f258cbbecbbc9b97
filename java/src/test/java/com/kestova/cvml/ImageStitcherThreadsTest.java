package com.kestova.cvml;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.concurrent.atomic.AtomicBoolean;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Every thread an application may call from, at once and as fast as they can: the camera thread tracks a sweep,
 * a sensor thread sends readings, the UI thread polls the status and stitches (mostly with no shot to stitch),
 * an operator presses the manual shot button, and at the end the SDK is freed and initialised again while the
 * sensor and UI threads go on. Nothing may crash, hang, warn about JNI use or answer an unknown code.
 */
class ImageStitcherThreadsTest {

    private static final Set<Integer> STITCH_RESULTS = Set.of(ImageStitcher.OK, ImageStitcher.SDK_NOT_INITIALIZED,
        ImageStitcher.FAILED_TO_SAVE_IMAGE, ImageStitcher.RETURN_TO_LAST_LOCATION,
        ImageStitcher.CANNOT_DELETE_FIRST_IMAGE);

    @TempDir
    Path task;

    @Test
    void allThreadsAtOnce() throws Exception {
        ImageStitcher stitcher = new ImageStitcher();
        assertEquals(ImageStitcher.OK, stitcher.init("", "", "", true, true, 600, 400, SimSweep.PREVIEW_WIDTH,
            SimSweep.PREVIEW_HEIGHT));
        assertEquals(ImageStitcher.OK, stitcher.start(task.toString(), true));
        Bitmap pano = Bitmap.createBitmap(600, 400, Bitmap.Config.ARGB_8888);
        Bitmap roi = Bitmap.createBitmap(600, 400, Bitmap.Config.ARGB_8888);
        AtomicBoolean done = new AtomicBoolean(false);
        List<Throwable> failures = new ArrayList<>();
        try (SimSweep sweep = new SimSweep(1, 2400, 1200, 120)) {
            List<byte[]> frames = new ArrayList<>();
            for (int i = 0; i < sweep.frameCount(); i++) {
                frames.add(sweep.frame(i));
            }
            List<Thread> threads = List.of(
                new Thread(() -> {
                    for (int i = 0; !done.get(); i = (i + 1) % frames.size()) {
                        stitcher.updateSensor(sweep.rotation(i));
                    }
                }),
                new Thread(() -> {
                    int round = 0;
                    while (!done.get()) {
                        float[] status = stitcher.getTrackingStatus();
                        check(status != null && Set.of(0, 1, 27, 29).contains(status.length), "status array");
                        int result = round++ % 5 == 0 ? stitcher.deleteLastImage(pano, roi) : stitcher.stitch(pano, roi);
                        check(STITCH_RESULTS.contains(result), "stitch or delete answered " + result);
                        stitcher.getLastImagePath();
                    }
                }),
                new Thread(() -> {
                    while (!done.get()) {
                        stitcher.shootManually();
                        Thread.onSpinWait();
                    }
                }));
            for (Thread thread : threads) {
                thread.setUncaughtExceptionHandler((t, e) -> {
                    synchronized (failures) {
                        failures.add(e);
                    }
                });
                thread.start();
            }
            for (int pass = 0; pass < 3; pass++) {
                for (byte[] frame : frames) {
                    int status = stitcher.track(frame);
                    assertTrue(status == 0 || status >= 100 && status <= 203, "track answered " + status);
                }
            }
            for (int k = 0; k < 5; k++) {
                stitcher.free();
                assertEquals(ImageStitcher.OK, stitcher.init("", "", "", true, true, 600, 400,
                    SimSweep.PREVIEW_WIDTH, SimSweep.PREVIEW_HEIGHT));
                assertEquals(ImageStitcher.OK, stitcher.start(task.toString(), k % 2 == 0));
                stitcher.track(frames.get(0));
            }
            done.set(true);
            for (Thread thread : threads) {
                thread.join();
            }
        }
        stitcher.free();
        assertTrue(failures.isEmpty(), () -> "a thread failed: " + failures.get(0));
    }

    private static void check(boolean condition, String what) {
        if (!condition) {
            throw new AssertionError(what);
        }
    }
}
