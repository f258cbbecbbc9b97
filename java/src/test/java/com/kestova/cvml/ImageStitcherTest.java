package com.kestova.cvml;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import android.graphics.Bitmap;
import java.nio.ByteBuffer;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.function.ToIntFunction;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Messages, and the calls the library refuses: wrong arguments and calls out of order. */
class ImageStitcherTest {

    private static final int PANO_WIDTH = 600;
    private static final int PANO_HEIGHT = 400;

    private static SimSweep sweep;
    private static byte[] preview;

    private final ImageStitcher stitcher = new ImageStitcher();

    @TempDir
    Path task;

    @BeforeAll
    static void render() {
        sweep = new SimSweep(1, 2400, 1200, 1);
        preview = sweep.frame(0);
    }

    @AfterAll
    static void release() {
        sweep.close();
    }

    @AfterEach
    void free() {
        stitcher.free();
    }

    private int init(boolean hasGyroscope) {
        return stitcher.init("", "", "", hasGyroscope, true, PANO_WIDTH, PANO_HEIGHT, SimSweep.PREVIEW_WIDTH,
            SimSweep.PREVIEW_HEIGHT);
    }

    private static Bitmap bitmap() {
        return filled(Bitmap.createBitmap(PANO_WIDTH, PANO_HEIGHT, Bitmap.Config.ARGB_8888));
    }

    /** The bitmap with every byte 0x5a, so that a write shows. */
    private static Bitmap filled(Bitmap bitmap) {
        byte[] bytes = new byte[bitmap.getByteCount()];
        Arrays.fill(bytes, (byte) 0x5a);
        bitmap.copyPixelsFromBuffer(ByteBuffer.wrap(bytes));
        return bitmap;
    }

    private static byte[] pixels(Bitmap bitmap) {
        byte[] bytes = new byte[bitmap.getByteCount()];
        bitmap.copyPixelsToBuffer(ByteBuffer.wrap(bytes));
        return bytes;
    }

    @Test
    void errorMessages() {
        assertEquals("跟踪失败（特征点不足）", stitcher.errorMessage(101, true));
        assertEquals("Failed to track (too few features)", stitcher.errorMessage(101, false));
        assertEquals("请向右转", stitcher.errorMessage(ImageStitcher.TURN_RIGHT, true));
        assertEquals("Unknown Error (303)", stitcher.errorMessage(303, false));
        assertEquals("未知错误（999）", stitcher.errorMessage(999, true));
    }

    /** Preview arrays that are missing or short are refused before the engine reads them. */
    @Test
    void trackRefusesMissingOrShortPreviews() {
        assertEquals(ImageStitcher.OK, init(true));
        assertEquals(ImageStitcher.OK, stitcher.start(task.toString(), true));
        byte[] shortByOne = Arrays.copyOf(preview, preview.length - 1);
        byte[] copy = shortByOne.clone();
        float[] status = stitcher.getTrackingStatus();
        assertEquals(ImageStitcher.INVALID_PREVIEW_SIZE, stitcher.track(null));
        assertEquals(ImageStitcher.INVALID_PREVIEW_SIZE, stitcher.track(new byte[0]));
        assertEquals(ImageStitcher.INVALID_PREVIEW_SIZE, stitcher.track(shortByOne));
        assertArrayEquals(copy, shortByOne);
        assertArrayEquals(status, stitcher.getTrackingStatus(), "no frame was tracked");
        assertEquals(ImageStitcher.OK, stitcher.track(Arrays.copyOf(preview, preview.length + 7)));
    }

    /**
     * Sensor readings that are missing, short or not finite are dropped: a frame tracked afterwards still has the
     * last good reading's angles (level), not the 50-degree tilt the bad readings would have given.
     */
    @Test
    void updateSensorDropsReadingsItCannotRead() {
        assertEquals(ImageStitcher.OK, init(true));
        assertEquals(ImageStitcher.OK, stitcher.start(task.toString(), true));
        float s = (float) Math.sin(Math.toRadians(50)), c = (float) Math.cos(Math.toRadians(50));
        float[] tilted = {1, 0, 0, 0, 0, -s, 0, c, -s};
        float[] notFinite = tilted.clone();
        notFinite[0] = Float.NaN;
        float[] level = sweep.rotation(0);
        stitcher.updateSensor(level);
        for (float[] bad : Arrays.asList(null, new float[] {0, -s}, Arrays.copyOf(tilted, 8), notFinite)) {
            float[] copy = bad == null ? null : bad.clone();
            stitcher.updateSensor(bad);
            assertArrayEquals(copy, bad);
            assertEquals(ImageStitcher.OK, stitcher.track(preview), Arrays.toString(bad));
        }
        stitcher.updateSensor(tilted);
        assertEquals(ImageStitcher.INVALID_ORIENTATION, stitcher.track(preview));

        // Without a gyroscope a reading is the gravity vector: 3 values suffice.
        assertEquals(ImageStitcher.OK, init(false));
        assertEquals(ImageStitcher.OK, stitcher.start(task.toString(), true));
        stitcher.updateSensor(new float[] {0, 9.81f});
        stitcher.updateSensor(new float[] {0, 9.81f * c, -9.81f * s});
        assertEquals(ImageStitcher.INVALID_ORIENTATION, stitcher.track(preview));
    }

    /** Bitmaps the library cannot draw into: 302, nothing written, whatever the engine's state. */
    @Test
    void stitchRefusesBitmapsOfAnotherFormatOrSize() {
        assertEquals(ImageStitcher.OK, init(true));
        assertEquals(ImageStitcher.OK, stitcher.start(task.toString(), true));
        Bitmap good = bitmap();
        Bitmap recycled = bitmap();
        recycled.recycle();
        List<Bitmap[]> cases = List.of(
            new Bitmap[] {null, bitmap()},
            new Bitmap[] {bitmap(), null},
            new Bitmap[] {filled(Bitmap.createBitmap(PANO_WIDTH, PANO_HEIGHT, Bitmap.Config.RGB_565)), bitmap()},
            new Bitmap[] {bitmap(), filled(Bitmap.createBitmap(PANO_WIDTH + 1, PANO_HEIGHT, Bitmap.Config.ARGB_8888))},
            new Bitmap[] {filled(Bitmap.createBitmap(PANO_WIDTH, PANO_HEIGHT - 1, Bitmap.Config.ARGB_8888)), bitmap()},
            new Bitmap[] {good, good},
            new Bitmap[] {bitmap(), recycled});
        List<ToIntFunction<Bitmap[]>> calls = List.of(b -> stitcher.stitch(b[0], b[1]),
            b -> stitcher.deleteLastImage(b[0], b[1]));
        for (ToIntFunction<Bitmap[]> call : calls) {
            for (Bitmap[] pair : cases) {
                byte[][] before = new byte[2][];
                for (int k = 0; k < 2; k++) {
                    before[k] = pair[k] == null || pair[k].isRecycled() ? null : pixels(pair[k]);
                }
                assertEquals(ImageStitcher.INVALID_PANORAMA_SIZE, call.applyAsInt(pair));
                for (int k = 0; k < 2; k++) {
                    if (before[k] != null) {
                        assertArrayEquals(before[k], pixels(pair[k]), "bitmap " + k + " was written");
                    }
                }
            }
        }
        // Good bitmaps with nothing to stitch or delete: the engine's own answers, nothing written.
        Bitmap roi = bitmap();
        byte[] untouched = pixels(good);
        assertEquals(ImageStitcher.SDK_NOT_INITIALIZED, stitcher.stitch(good, roi));
        assertEquals(ImageStitcher.CANNOT_DELETE_FIRST_IMAGE, stitcher.deleteLastImage(good, roi));
        assertArrayEquals(untouched, pixels(good));
        assertArrayEquals(untouched, pixels(roi));
    }

    /** Calls before init, before start, after stop and after free: 310, and nothing else happens. */
    @Test
    void callsOutOfOrder() {
        Bitmap pano = bitmap();
        Bitmap roi = bitmap();
        Runnable[] states = {
            () -> { },
            () -> assertEquals(ImageStitcher.OK, init(true)),
            () -> {
                assertEquals(ImageStitcher.OK, stitcher.start(task.toString(), true));
                stitcher.stop();
            },
            () -> {
                assertEquals(ImageStitcher.OK, stitcher.start(task.toString(), true));
                stitcher.free();
                stitcher.free();
            },
            () -> {
                assertEquals(ImageStitcher.OK, init(true));
                assertEquals(ImageStitcher.OK, stitcher.start(task.toString(), true));
                assertEquals(ImageStitcher.OK, init(true)); // a new initialisation ends the task
            },
        };
        for (Runnable state : states) {
            state.run();
            assertEquals(ImageStitcher.SDK_NOT_INITIALIZED, stitcher.track(preview));
            assertEquals(ImageStitcher.SDK_NOT_INITIALIZED, stitcher.stitch(pano, roi));
            assertEquals(ImageStitcher.SDK_NOT_INITIALIZED, stitcher.deleteLastImage(pano, roi));
            assertEquals("", stitcher.getLastImagePath());
            stitcher.shootManually();
            stitcher.updateSensor(sweep.rotation(0));
        }
        assertArrayEquals(pixels(bitmap()), pixels(pano));
    }

    /** Null strings read as empty; a guided start on a device without gyroscope leaves a free task running. */
    @Test
    void stringsAndModes() {
        assertEquals(ImageStitcher.OK, stitcher.init(null, null, null, false, true, PANO_WIDTH, PANO_HEIGHT,
            SimSweep.PREVIEW_WIDTH, SimSweep.PREVIEW_HEIGHT));
        assertEquals(ImageStitcher.INVALID_TASK_DIRECTORY, stitcher.start(null, true));
        assertEquals(ImageStitcher.SDK_NOT_INITIALIZED, stitcher.track(preview));
        assertEquals(0.0, stitcher.evaluateFPS(null));
        assertEquals(0.0, stitcher.evaluateFPS(task.resolve("missing.jpg").toString()));

        assertEquals(ImageStitcher.OK, stitcher.start(task.toString(), true));
        assertEquals(ImageStitcher.NO_GYROSCOPE, stitcher.start(task.toString(), false));
        stitcher.updateSensor(new float[] {0, 9.81f, 0});
        assertEquals(ImageStitcher.OK, stitcher.track(preview));
        assertEquals(27, stitcher.getTrackingStatus().length, "a free-mode frame without a direction");
    }
}
