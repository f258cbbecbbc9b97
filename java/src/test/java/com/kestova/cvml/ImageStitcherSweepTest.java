package com.kestova.cvml;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Whole stop-and-go sweeps through {@link ImageStitcher}, paced in real time, as an application shoots a shelf.
 * The task folder is checked as its readers use it (info.json, the shots' JPEGs and their MD5 names) and scored
 * against the simulator's ground truth: the shots' placements and the panorama bitmap's picture. The wall clock
 * of a loaded machine decides the holds, so the number of shots may miss one of the stops; the exact count and
 * the tight placement limits are checked by the same sweeps in C++ on a test clock.
 */
class ImageStitcherSweepTest {

    private static final int PANO_WIDTH = 1200;
    private static final int PANO_HEIGHT = 600;

    private final ImageStitcher stitcher = new ImageStitcher();

    @TempDir
    Path task;

    @BeforeEach
    void init() {
        assertEquals(ImageStitcher.OK, stitcher.init("", "", "", true, true, PANO_WIDTH, PANO_HEIGHT,
            SimSweep.PREVIEW_WIDTH, SimSweep.PREVIEW_HEIGHT));
    }

    @AfterEach
    void free() {
        stitcher.free();
    }

    /**
     * Free mode along one row, into a panorama bitmap with padded rows. The first shot cannot be deleted; after the
     * sweep the last one can.
     */
    @Test
    void freeModeSweep() throws Exception {
        Bitmap pano = Bitmap.createWithRowPadding(PANO_WIDTH, PANO_HEIGHT, Bitmap.Config.ARGB_8888, 16);
        Bitmap roi = Bitmap.createBitmap(PANO_WIDTH, PANO_HEIGHT, Bitmap.Config.ARGB_8888);
        try (SimSweep sweep = new SimSweep(1, 2400, 1200, 0)) {
            assertEquals(ImageStitcher.OK, stitcher.start(task.toString(), true));
            String[] firstInfo = new String[1];
            PacedSweep.Result result = PacedSweep.run(stitcher, sweep, pano, roi, shots -> {
                if (shots != 1) {
                    return;
                }
                firstInfo[0] = read(task.resolve("info.json"));
                assertEquals(ImageStitcher.CANNOT_DELETE_FIRST_IMAGE, stitcher.deleteLastImage(pano, roi));
                assertEquals(firstInfo[0], read(task.resolve("info.json")));
            });
            int shots = checkSweep(sweep, result, true, pano);
            byte[] padding = rowPadding(pano);
            assertArrayEquals(new byte[padding.length], padding, "the rows' padding is not written");

            String before = stitcher.getLastImagePath();
            assertEquals(ImageStitcher.RETURN_TO_LAST_LOCATION, stitcher.deleteLastImage(pano, roi));
            List<Object> images = images(read(task.resolve("info.json")));
            assertEquals(shots - 1, images.size());
            assertTrue(Files.exists(Path.of(before)), "a deleted shot's picture stays");
            assertEquals(task.resolve(((Map<?, ?>) images.get(images.size() - 1)).get("md5") + ".jpg").toString(),
                stitcher.getLastImagePath());
        }
        String last = stitcher.getLastImagePath();
        stitcher.stop();
        assertEquals(last, stitcher.getLastImagePath(), "a stopped task keeps its shots");
    }

    /** Guided mode, a snake over two rows: every shot in its planned cell, the second row read from right to left. */
    @Test
    void guidedSnakeSweep() throws Exception {
        Bitmap pano = Bitmap.createBitmap(PANO_WIDTH, PANO_HEIGHT, Bitmap.Config.ARGB_8888);
        Bitmap roi = Bitmap.createBitmap(PANO_WIDTH, PANO_HEIGHT, Bitmap.Config.ARGB_8888);
        try (SimSweep sweep = new SimSweep(2, 1900, 1200, 0)) {
            assertEquals(ImageStitcher.OK, stitcher.start(task.toString(), false));
            PacedSweep.Result result = PacedSweep.run(stitcher, sweep, pano, roi, shots -> { });
            checkSweep(sweep, result, false, pano);
            int columns = sweep.stops() / 2;
            Set<String> cells = new HashSet<>();
            List<Object> images = images(read(task.resolve("info.json")));
            for (int k = 0; k < images.size(); k++) {
                Map<?, ?> image = (Map<?, ?>) images.get(k);
                int row = ((Double) image.get("row")).intValue();
                int col = ((Double) image.get("col")).intValue();
                assertTrue(row >= 0 && row < 2 && col >= 0 && col < columns, "cell " + row + ", " + col);
                assertTrue(cells.add(row + "," + col), "shot " + k + " repeats cell " + row + ", " + col);
                if (k > 0) {
                    Map<?, ?> previous = (Map<?, ?>) images.get(k - 1);
                    int step = row == 0 ? 1 : -1;
                    boolean next = row == ((Double) previous.get("row")).intValue()
                        ? col == ((Double) previous.get("col")).intValue() + step
                        : col == ((Double) previous.get("col")).intValue();
                    assertTrue(next, "shot " + k + " follows the snake");
                }
            }
        }
    }

    /**
     * Free mode with the threads of an application: tracking on the camera thread, sensor readings at 100 Hz,
     * status polls and stitching on the UI thread.
     */
    @Test
    void freeModeSweepOnTheApplicationsThreads() throws Exception {
        Bitmap pano = Bitmap.createBitmap(PANO_WIDTH, PANO_HEIGHT, Bitmap.Config.ARGB_8888);
        Bitmap roi = Bitmap.createBitmap(PANO_WIDTH, PANO_HEIGHT, Bitmap.Config.ARGB_8888);
        try (SimSweep sweep = new SimSweep(1, 2400, 1200, 0)) {
            assertEquals(ImageStitcher.OK, stitcher.start(task.toString(), true));
            checkSweep(sweep, PacedSweep.runThreaded(stitcher, sweep, pano, roi), true, pano);
        }
    }

    /**
     * The checks every sweep passes: the frames delivered tracked, one shot per stop give or take one, every stitch done, the task
     * folder complete and consistent, the shots placed where the truth has them and the panorama showing the
     * scene. Returns the number of shots.
     */
    private int checkSweep(SimSweep sweep, PacedSweep.Result result, boolean freeMode, Bitmap pano) throws Exception {
        assertTrue(result.delivered >= 0.5 * sweep.frameCount(), result.delivered + " frames delivered");
        assertTrue(result.tracked >= 0.99 * result.delivered,
            result.tracked + " of " + result.delivered + " frames tracked");
        for (int status : result.statuses) {
            assertFalse(status >= ImageStitcher.INVALID_ORIENTATION && status <= ImageStitcher.TOO_CLOSE
                || status >= ImageStitcher.TURN_RIGHT && status <= ImageStitcher.TURN_COUNTER_CLOCKWISE,
                "status " + status + " on a clean sweep");
        }
        int shots = result.shotFrames.size();
        assertTrue(Math.abs(shots - sweep.stops()) <= 1, shots + " shots at " + sweep.stops() + " stops");
        for (int r : result.stitchResults) {
            assertEquals(ImageStitcher.OK, r);
        }
        for (int frame : result.shotFrames) {
            assertNotEquals(-1, sweep.hold(frame), "shot at frame " + frame + " while moving");
        }

        String info = read(task.resolve("info.json"));
        Map<?, ?> document = (Map<?, ?>) JsonText.parse(info);
        assertTrue(document.containsKey("camera") && document.containsKey("plane"));
        List<Object> images = images(info);
        assertEquals(shots, images.size());
        for (int k = 0; k < images.size(); k++) {
            Map<?, ?> image = (Map<?, ?>) images.get(k);
            assertEquals((double) k, image.get("index"));
            assertEquals(6, ((List<?>) image.get("pose")).size());
            assertEquals(freeMode, image.containsKey("homographyOfPano"));
            if (freeMode) {
                assertEquals(9, ((List<?>) image.get("homographyOfPano")).size());
            }
            String md5 = (String) image.get("md5");
            assertEquals(md5, md5Of(Files.readAllBytes(task.resolve(md5 + ".jpg"))), "the picture's name is its MD5");
        }
        assertEquals(task.resolve(((Map<?, ?>) images.get(shots - 1)).get("md5") + ".jpg").toString(),
            stitcher.getLastImagePath());
        assertTrue(Files.size(task.resolve("preview.jpg")) > 0);
        try (var listing = Files.list(task)) {
            assertFalse(listing.anyMatch(p -> p.toString().endsWith(".tmp")));
        }

        byte[] pixels = new byte[pano.getByteCount()];
        pano.copyPixelsToBuffer(ByteBuffer.wrap(pixels));
        int[] shotFrames = result.shotFrames.stream().mapToInt(Integer::intValue).toArray();
        double[] score = sweep.score(info, shotFrames, pixels, PANO_WIDTH, PANO_HEIGHT, pano.getRowBytes());
        System.out.printf("%d shots at %d stops; placement error mean %.2f %%, max %.2f %% of a frame's width; "
            + "picture difference %.1f%n", shots, sweep.stops(), 100 * score[2], 100 * score[3], score[4]);
        assertEquals(shots, (int) score[0]);
        assertEquals(shots, (int) score[1]);
        assertTrue(score[2] <= 0.03, "mean placement error " + score[2]);
        assertTrue(score[3] <= 0.08, "largest placement error " + score[3]);
        assertTrue(score[4] >= 0 && score[4] < 25, "picture difference " + score[4]);
        return shots;
    }

    private static List<Object> images(String info) {
        @SuppressWarnings("unchecked")
        List<Object> images = (List<Object>) ((Map<?, ?>) JsonText.parse(info)).get("images");
        return images;
    }

    private static byte[] rowPadding(Bitmap bitmap) {
        byte[] pixels = new byte[bitmap.getByteCount()];
        bitmap.copyPixelsToBuffer(ByteBuffer.wrap(pixels));
        int row = bitmap.getRowBytes();
        int padding = row - 4 * bitmap.getWidth();
        byte[] out = new byte[padding * bitmap.getHeight()];
        for (int y = 0; y < bitmap.getHeight(); y++) {
            System.arraycopy(pixels, y * row + 4 * bitmap.getWidth(), out, y * padding, padding);
        }
        return out;
    }

    private static String read(Path file) throws IOException {
        return new String(Files.readAllBytes(file), StandardCharsets.UTF_8);
    }

    private static String md5Of(byte[] bytes) throws NoSuchAlgorithmException {
        StringBuilder hex = new StringBuilder();
        for (byte b : MessageDigest.getInstance("MD5").digest(bytes)) {
            hex.append(String.format("%02x", b & 0xff));
        }
        return hex.toString();
    }
}
