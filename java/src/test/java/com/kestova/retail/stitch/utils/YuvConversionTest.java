package com.kestova.retail.stitch.utils;

import static com.kestova.retail.stitch.utils.Frames.concat;
import static com.kestova.retail.stitch.utils.Frames.filled;
import static com.kestova.retail.stitch.utils.Frames.pattern;
import static com.kestova.retail.stitch.utils.Frames.slice;
import static com.kestova.retail.stitch.utils.Frames.u8;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import java.nio.ByteBuffer;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** Colour conversions between packed pixels, I420, YV12 and NV21, checked against BT.601 and plain layouts. */
class YuvConversionTest {

    private static final int W = 8;
    private static final int H = 6;
    private static final byte[] Y = pattern(W, H, 0);
    private static final byte[] U = pattern(W / 2, H / 2, 1);
    private static final byte[] V = pattern(W / 2, H / 2, 2);
    private static final byte[] I420 = concat(Y, U, V);
    private static final byte[] YV12 = concat(Y, V, U);
    private static final byte[] NV21 = Frames.nv21(Y, U, V);

    /** Colours every packed format holds exactly (RGB565 included), one per 2 x 2 block. */
    private static final int[][] COLOURS = {
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {132, 130, 66}, {0, 0, 0},
    };

    private static final int[] FORMATS = {
        YuvUtils.FORMAT_ABGR, YuvUtils.FORMAT_RGBA, YuvUtils.FORMAT_ARGB,
        YuvUtils.FORMAT_BGRA, YuvUtils.FORMAT_RGB24, YuvUtils.FORMAT_RGB565,
    };

    @ParameterizedTest(name = "swapUV {0}")
    @ValueSource(booleans = {false, true})
    void i420ToNv21InterleavesVFirstAndComesBackExactly(boolean swapUV) {
        byte[] planar = swapUV ? YV12 : I420;
        byte[] nv21 = new byte[NV21.length];
        YuvUtils.i420ToNV21(planar, nv21, W, H, swapUV);
        assertArrayEquals(NV21, nv21);

        byte[] back = new byte[planar.length];
        YuvUtils.nV21ToI420(back, nv21, W, H, swapUV);
        assertArrayEquals(planar, back, swapUV ? "YV12: V plane first" : "I420: U plane first");
    }

    @ParameterizedTest(name = "format {index}")
    @ValueSource(ints = {0, 1, 2, 3, 4, 5})
    void knownColoursGiveBt601ValuesAndComeBack(int formatIndex) {
        int format = FORMATS[formatIndex];
        int bpp = Colours.bytesPerPixel(format);
        int width = 2 * COLOURS.length;
        int height = 2;
        byte[] packed = new byte[width * height * bpp];
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                int[] c = COLOURS[x / 2];
                Colours.put(format, packed, (y * width + x) * bpp, c[0], c[1], c[2]);
            }
        }
        byte[] yuv = new byte[YuvUtils.yuv420Size(width, height)];
        assertEquals(0, YuvUtils.rgbaToI420(format, packed, yuv, width, height));

        int chroma = width / 2;
        for (int block = 0; block < COLOURS.length; block++) {
            int[] c = COLOURS[block];
            double[] expected = Colours.yuv(c[0], c[1], c[2]);
            String colour = java.util.Arrays.toString(c);
            for (int y = 0; y < height; y++) {
                for (int x = 2 * block; x < 2 * block + 2; x++) {
                    assertEquals(expected[0], u8(yuv[y * width + x]), 2.0, "Y of " + colour);
                }
            }
            assertEquals(expected[1], u8(yuv[width * height + block]), 2.0, "U of " + colour);
            assertEquals(expected[2], u8(yuv[width * height + chroma + block]), 2.0, "V of " + colour);
        }

        byte[] back = filled(packed.length, 0x5a);
        assertEquals(0, YuvUtils.i420ToRgba(format, yuv, back, width, height));
        assertPixelsClose(format, packed, back, width * height);
    }

    @ParameterizedTest(name = "format {index}")
    @ValueSource(ints = {0, 1, 2, 3, 4, 5})
    void smoothImageRoundTripsWithinRounding(int formatIndex) {
        int format = FORMATS[formatIndex];
        int bpp = Colours.bytesPerPixel(format);
        int width = 16;
        int height = 8;
        byte[] packed = new byte[width * height * bpp];
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                // Constant over each 2 x 2 block, so that chroma subsampling loses nothing.
                int bx = x / 2;
                int by = y / 2;
                Colours.put(format, packed, (y * width + x) * bpp, 40 + 25 * bx, 60 + 40 * by, 200 - 20 * bx);
            }
        }
        byte[] yuv = new byte[YuvUtils.yuv420Size(width, height)];
        byte[] back = new byte[packed.length];
        assertEquals(0, YuvUtils.rgbaToI420(format, packed, yuv, width, height));
        assertEquals(0, YuvUtils.i420ToRgba(format, yuv, back, width, height));
        assertPixelsClose(format, packed, back, width * height);
    }

    /**
     * Within libyuv's fixed-point rounding (6-bit coefficients from YUV back to RGB: saturated blue comes
     * back as 251); RGB565 also loses the low bits of each channel.
     */
    private static void assertPixelsClose(int format, byte[] expected, byte[] actual, int pixels) {
        int bpp = Colours.bytesPerPixel(format);
        int tolerance = bpp == 2 ? 9 : 5;
        for (int i = 0; i < pixels; i++) {
            int[] e = Colours.get(format, expected, i * bpp);
            int[] a = Colours.get(format, actual, i * bpp);
            for (int c = 0; c < 3; c++) {
                assertTrue(Math.abs(e[c] - a[c]) <= tolerance,
                    "pixel " + i + " channel " + c + ": " + e[c] + " became " + a[c]);
            }
            assertEquals(255, a[3], "alpha of pixel " + i);
        }
    }

    @Test
    void bitmapOf640x480WritesExactly460800Bytes() {
        int width = 640;
        int height = 480;
        Bitmap bitmap = Bitmap.createBitmap(width, height, Bitmap.Config.ARGB_8888);
        byte[] red = new byte[width * height * 4];
        for (int i = 0; i < width * height; i++) {
            Colours.put(YuvUtils.FORMAT_ABGR, red, 4 * i, 255, 0, 0);
        }
        bitmap.copyPixelsFromBuffer(ByteBuffer.wrap(red));
        byte[] pixels = new byte[bitmap.getByteCount()];
        bitmap.copyPixelsToBuffer(ByteBuffer.wrap(pixels));

        byte[] yuv = filled(460800 + 16, 0x5a);
        assertEquals(0, YuvUtils.rgbaToI420(YuvUtils.FORMAT_ABGR, pixels, yuv, width, height));
        double[] expected = Colours.yuv(255, 0, 0);
        assertRange(yuv, 0, 307200, expected[0]);
        assertRange(yuv, 307200, 384000, expected[1]);
        assertRange(yuv, 384000, 460800, expected[2]);
        assertArrayEquals(filled(16, 0x5a), slice(yuv, 460800, 16), "nothing past the I420 frame");
    }

    private static void assertRange(byte[] bytes, int from, int to, double expected) {
        for (int i = from; i < to; i++) {
            assertEquals(expected, u8(bytes[i]), 2.0, "byte " + i);
        }
    }

    @Test
    void stridedPlanesLandWhereTheStridesPutThem() {
        int width = 4;
        int height = 4;
        int packedStride = width * 4 + 8;
        int yStride = 6;
        int uStride = 3;
        int vStride = 5;
        byte[] packed = filled(packedStride * height, 0x11);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                Colours.put(YuvUtils.FORMAT_ABGR, packed, y * packedStride + 4 * x, 0, 0, 255);
            }
        }
        int uAt = yStride * height;
        int vAt = uAt + uStride * height / 2;
        byte[] yuv = filled(vAt + vStride * height / 2, 0x5a);
        assertEquals(0, YuvUtils.rgbaToI420WithStride(YuvUtils.FORMAT_ABGR, packed, packedStride, yuv,
            yStride, uStride, vStride, width, height));

        double[] blue = Colours.yuv(0, 0, 255);
        for (int row = 0; row < height; row++) {
            assertRange(yuv, row * yStride, row * yStride + width, blue[0]);
            assertArrayEquals(filled(yStride - width, 0x5a), slice(yuv, row * yStride + width, yStride - width));
        }
        for (int row = 0; row < height / 2; row++) {
            assertRange(yuv, uAt + row * uStride, uAt + row * uStride + width / 2, blue[1]);
            assertEquals(0x5a, u8(yuv[uAt + row * uStride + width / 2]), "U row padding");
            assertRange(yuv, vAt + row * vStride, vAt + row * vStride + width / 2, blue[2]);
            assertArrayEquals(filled(vStride - width / 2, 0x5a), slice(yuv, vAt + row * vStride + width / 2,
                vStride - width / 2), "V row padding");
        }

        byte[] back = filled(packedStride * height, 0x22);
        assertEquals(0, YuvUtils.i420ToRgba(YuvUtils.FORMAT_ABGR, yuv, yStride, uStride, vStride, back,
            packedStride, width, height));
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                int[] rgba = Colours.get(YuvUtils.FORMAT_ABGR, back, y * packedStride + 4 * x);
                assertTrue(rgba[0] <= 5 && rgba[1] <= 5 && rgba[2] >= 250 && rgba[3] == 255,
                    "pixel " + x + "," + y + " " + java.util.Arrays.toString(rgba));
            }
            assertArrayEquals(filled(8, 0x22), slice(back, y * packedStride + width * 4, 8), "packed row padding");
        }
    }

    @Test
    void rgbaToNv21IsLibyuvArgbToNv12() {
        // Bytes B, G, R, A in; Y plane, then U, V pairs out.
        int width = 4;
        int height = 2;
        byte[] packed = new byte[width * height * 4];
        for (int i = 0; i < width * height; i++) {
            Colours.put(YuvUtils.FORMAT_ARGB, packed, 4 * i, i < 2 || (i >= 4 && i < 6) ? 200 : 30, 120, 40);
        }
        byte[] nv21 = filled(YuvUtils.yuv420Size(width, height) + 4, 0x5a);
        assertEquals(0, YuvUtils.rgbaToNV21(packed, nv21, width, height));
        double[] left = Colours.yuv(200, 120, 40);
        double[] right = Colours.yuv(30, 120, 40);
        assertEquals(left[0], u8(nv21[0]), 2.0);
        assertEquals(right[0], u8(nv21[3]), 2.0);
        int pairs = width * height;
        assertEquals(left[1], u8(nv21[pairs]), 2.0, "U first");
        assertEquals(left[2], u8(nv21[pairs + 1]), 2.0, "then V");
        assertEquals(right[1], u8(nv21[pairs + 2]), 2.0);
        assertEquals(right[2], u8(nv21[pairs + 3]), 2.0);
        assertArrayEquals(filled(4, 0x5a), slice(nv21, nv21.length - 4, 4));
    }
}
