package com.kestova.cvml;

import android.graphics.Bitmap;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Drives {@link ImageStitcher} through a simulated sweep as an application does, paced in real time by the
 * frames' timestamps (the engine's hold before a shot is measured by the wall clock): per frame the sensor
 * reading, the preview to {@code track}, and {@code stitch} whenever position 2 of the status array reports a
 * shot. Like a camera, it drops a frame whose successor is already due when the application has fallen behind
 * (a slow stitch, a loaded machine), so that the engine's wall clock keeps the sweep's time.
 */
final class PacedSweep {

    /** What the application saw. */
    static final class Result {
        final List<Integer> shotFrames = new ArrayList<>(); // the frame each stitched shot was taken from
        final List<Integer> stitchResults = new ArrayList<>();
        final int[] statuses;
        int delivered; // frames handed to track: the others were dropped while the application was behind
        int tracked;

        Result(int frames) {
            statuses = new int[frames];
        }
    }

    private PacedSweep() {
    }

    /** Everything on one thread. {@code afterStitch} runs after each stitch, with the number of shots so far. */
    static Result run(ImageStitcher stitcher, SimSweep sweep, Bitmap pano, Bitmap roi, AfterStitch afterStitch)
        throws Exception {
        Result result = new Result(sweep.frameCount());
        track(stitcher, sweep, result, i -> stitcher.updateSensor(sweep.rotation(i)), i -> {
            result.stitchResults.add(stitcher.stitch(pano, roi));
            result.shotFrames.add(i);
            afterStitch.run(result.shotFrames.size());
        });
        return result;
    }

    /**
     * The threads of an application: the camera thread tracks (and reports shots), a sensor thread sends the
     * current reading at 100 Hz, the UI thread polls the status for its overlay and stitches each reported shot.
     */
    static Result runThreaded(ImageStitcher stitcher, SimSweep sweep, Bitmap pano, Bitmap roi) throws Exception {
        Result result = new Result(sweep.frameCount());
        AtomicInteger current = new AtomicInteger(0);
        AtomicBoolean done = new AtomicBoolean(false);
        BlockingQueue<Integer> reported = new LinkedBlockingQueue<>();
        List<Throwable> failures = new ArrayList<>();

        Thread sensor = new Thread(() -> {
            while (!done.get()) {
                stitcher.updateSensor(sweep.rotation(current.get()));
                sleep(10);
            }
        });
        Thread ui = new Thread(() -> {
            try {
                while (!done.get() || !reported.isEmpty()) {
                    float[] status = stitcher.getTrackingStatus();
                    if (status.length != 0 && status.length != 1 && status.length != 27 && status.length != 29) {
                        throw new AssertionError("status of " + status.length + " values");
                    }
                    Integer frame = reported.poll(5, TimeUnit.MILLISECONDS);
                    if (frame != null) {
                        result.stitchResults.add(stitcher.stitch(pano, roi));
                        result.shotFrames.add(frame);
                    }
                }
            } catch (Throwable e) {
                synchronized (failures) {
                    failures.add(e);
                }
            }
        });
        sensor.start();
        ui.start();
        try {
            track(stitcher, sweep, result, current::set, reported::add);
        } finally {
            done.set(true);
        }
        sensor.join();
        ui.join();
        if (!failures.isEmpty()) {
            throw new AssertionError("UI thread failed", failures.get(0));
        }
        return result;
    }

    /** Called after each stitch with the number of shots stitched so far. */
    interface AfterStitch {
        void run(int shots) throws Exception;
    }

    /** Something done with frame {@code index}. */
    interface FrameStep {
        void run(int index) throws Exception;
    }

    /**
     * The camera thread: every frame at its time (after {@code beforeTrack}), its status recorded, and
     * {@code onShot} for each frame reported as a shot. A frame is dropped when the next one is already due.
     * The frames are rendered before the sweep starts, as a camera delivers them without the application's
     * time, so that only the application's own work can make it fall behind.
     */
    private static void track(ImageStitcher stitcher, SimSweep sweep, Result result, FrameStep beforeTrack,
        FrameStep onShot) throws Exception {
        byte[][] frames = new byte[sweep.frameCount()][];
        for (int i = 0; i < frames.length; i++) {
            frames[i] = sweep.frame(i);
        }
        long start = System.nanoTime();
        for (int i = 0; i < frames.length; i++) {
            if (i + 1 < frames.length && System.nanoTime() - start > sweep.timestampMs(i + 1) * 1_000_000L) {
                continue;
            }
            byte[] frame = frames[i];
            waitUntil(start, sweep.timestampMs(i));
            result.delivered++;
            beforeTrack.run(i);
            result.statuses[i] = stitcher.track(frame);
            float[] status = stitcher.getTrackingStatus();
            result.tracked += status.length > 0 && status[0] == 1 ? 1 : 0;
            if (status.length > 2 && status[2] == 1) {
                onShot.run(i);
            }
        }
    }

    private static void waitUntil(long startNanos, long ms) throws InterruptedException {
        long wait = startNanos + ms * 1_000_000L - System.nanoTime();
        if (wait > 0) {
            TimeUnit.NANOSECONDS.sleep(wait);
        }
    }

    private static void sleep(long ms) {
        try {
            Thread.sleep(ms);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
