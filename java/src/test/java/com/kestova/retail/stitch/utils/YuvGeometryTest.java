package com.kestova.retail.stitch.utils;

import static com.kestova.retail.stitch.utils.Frames.concat;
import static com.kestova.retail.stitch.utils.Frames.filled;
import static com.kestova.retail.stitch.utils.Frames.pattern;
import static com.kestova.retail.stitch.utils.Frames.rotate;
import static com.kestova.retail.stitch.utils.Frames.slice;
import static com.kestova.retail.stitch.utils.Frames.u8;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/** Scaling and rotation, checked against plain-Java rotations and block averages. */
class YuvGeometryTest {

    // A non-square frame, so that a mix-up of width and height shows.
    private static final int W = 8;
    private static final int H = 4;
    private static final byte[] Y = pattern(W, H, 0);
    private static final byte[] U = pattern(W / 2, H / 2, 1);
    private static final byte[] V = pattern(W / 2, H / 2, 2);
    private static final byte[] NV21 = Frames.nv21(Y, U, V);

    @ParameterizedTest(name = "{0} degrees")
    @ValueSource(ints = {0, 90, 180, 270})
    void rotateNv21TurnsEveryPlaneClockwise(int degrees) {
        boolean sideways = degrees % 180 != 0;
        byte[] expected = Frames.nv21(rotate(Y, W, H, degrees), rotate(U, W / 2, H / 2, degrees),
            rotate(V, W / 2, H / 2, degrees));
        byte[] dst = new byte[NV21.length];
        YuvUtils.rotateNV21(NV21, W, H, dst, degrees);
        assertArrayEquals(expected, dst, sideways ? "H x W frame" : "W x H frame");
    }

    @Test
    void rotateNv21Of1280x720By90GivesA720x1280Frame() {
        int width = 1280;
        int height = 720;
        byte[] y = pattern(width, height, 3);
        byte[] u = pattern(width / 2, height / 2, 4);
        byte[] v = pattern(width / 2, height / 2, 5);
        byte[] dst = new byte[YuvUtils.yuv420Size(width, height)];
        YuvUtils.rotateNV21(Frames.nv21(y, u, v), width, height, dst, 90);
        // As a 720-wide frame: luma row r is source column r read bottom to top.
        assertEquals(u8(y[(height - 1) * width]), u8(dst[0]), "top-left comes from the bottom-left");
        assertEquals(u8(y[width * height - 1]), u8(dst[720 * 1279]), "bottom-left from the bottom-right");
        assertArrayEquals(Frames.nv21(rotate(y, width, height, 90), rotate(u, width / 2, height / 2, 90),
            rotate(v, width / 2, height / 2, 90)), dst);
    }

    @ParameterizedTest(name = "rotation index {0}, swapUV {1}")
    @CsvSource({"0, 90, false", "1, 180, false", "2, 270, false", "0, 90, true", "2, 270, true"})
    void nv21ToI420RotateWritesVFirstUnlessSwapped(int rotation, int degrees, boolean swapUV) {
        byte[] u = rotate(U, W / 2, H / 2, degrees);
        byte[] v = rotate(V, W / 2, H / 2, degrees);
        byte[] expected = swapUV ? concat(rotate(Y, W, H, degrees), u, v) : concat(rotate(Y, W, H, degrees), v, u);
        byte[] dst = new byte[NV21.length];
        YuvUtils.nV21ToI420Rotate(NV21, W, H, dst, rotation, swapUV);
        assertArrayEquals(expected, dst);
    }

    @ParameterizedTest(name = "{0} degrees")
    @CsvSource({"90, 90", "180, 180", "270, 270", "0, 0", "45, 0", "-90, 0", "360, 0"})
    void argbRotateTurnsRightAnglesAndCopiesAnythingElse(int degrees, int applied) {
        int width = 5;
        int height = 3;
        byte[] src = pattern(width * 4, height, 6);
        byte[] dst = new byte[src.length];
        assertEquals(0, YuvUtils.argbRotate(src, dst, width, height, degrees));
        assertArrayEquals(Frames.rotatePixels(src, width, height, 4, applied), dst);
    }

    @ParameterizedTest(name = "swapUV {0}")
    @ValueSource(booleans = {false, true})
    void i420ScaleOf1280x720ToHalfPutsChromaPlanesInOrder(boolean swapUV) {
        byte[] src = concat(filled(1280 * 720, 100), filled(640 * 360, 60), filled(640 * 360, 200));
        byte[] dst = filled(YuvUtils.yuv420Size(640, 360) + 8, 0x5a);
        YuvUtils.i420Scale(src, 1280, 720, dst, 640, 360, YuvUtils.FILTER_BILINEAR, swapUV);
        assertArrayEquals(filled(230400, 100), slice(dst, 0, 230400));
        assertArrayEquals(filled(57600, swapUV ? 200 : 60), slice(dst, 230400, 57600), "plane at 230400");
        assertArrayEquals(filled(57600, swapUV ? 60 : 200), slice(dst, 288000, 57600), "plane at 288000");
        assertArrayEquals(filled(8, 0x5a), slice(dst, 345600, 8), "nothing past the frame");
    }

    @Test
    void i420ScaleBoxAveragesEachBlock() {
        byte[] src = concat(Y, U, V);
        byte[] dst = new byte[YuvUtils.yuv420Size(W / 2, H / 2)];
        YuvUtils.i420Scale(src, W, H, dst, W / 2, H / 2, YuvUtils.FILTER_BOX, false);
        assertClose(concat(halve(Y, W, H, 1), halve(U, W / 2, H / 2, 1), halve(V, W / 2, H / 2, 1)), dst);
    }

    @Test
    void nv21ScaleBoxAveragesAndKeepsVuPairs() {
        byte[] dst = new byte[YuvUtils.yuv420Size(W / 2, H / 2)];
        YuvUtils.nV21Scale(NV21, W, H, dst, W / 2, H / 2, YuvUtils.FILTER_BOX);
        assertClose(Frames.nv21(halve(Y, W, H, 1), halve(U, W / 2, H / 2, 1), halve(V, W / 2, H / 2, 1)), dst);
    }

    @Test
    void rgbaScaleBoxAveragesEveryChannel() {
        int width = 6;
        int height = 4;
        byte[] src = pattern(width * 4, height, 7);
        byte[] dst = new byte[width * height];
        YuvUtils.rgbaScale(YuvUtils.FORMAT_ABGR, src, width, height, dst, width / 2, height / 2, YuvUtils.FILTER_BOX);
        assertClose(halve(src, width, height, 4), dst);
    }

    /** Halves an image of {@code channels}-byte pixels by averaging 2 x 2 blocks. */
    private static byte[] halve(byte[] image, int width, int height, int channels) {
        byte[] out = new byte[image.length / 4];
        for (int y = 0; y < height / 2; y++) {
            for (int x = 0; x < width / 2; x++) {
                for (int c = 0; c < channels; c++) {
                    int sum = 0;
                    for (int dy = 0; dy < 2; dy++) {
                        for (int dx = 0; dx < 2; dx++) {
                            sum += u8(image[((2 * y + dy) * width + 2 * x + dx) * channels + c]);
                        }
                    }
                    out[(y * width / 2 + x) * channels + c] = (byte) ((sum + 2) / 4);
                }
            }
        }
        return out;
    }

    private static void assertClose(byte[] expected, byte[] actual) {
        assertEquals(expected.length, actual.length);
        for (int i = 0; i < expected.length; i++) {
            assertEquals(u8(expected[i]), u8(actual[i]), 1, "byte " + i);
        }
    }
}
