package com.kestova.retail.stitch.utils;

import static com.kestova.retail.stitch.utils.Frames.filled;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Named.named;

import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Calls that must be refused before any byte is read or written: the int methods return -1, and no method
 * changes its destination. Sizes are 4 x 2 unless a case says otherwise (12 YUV bytes, 32 packed bytes).
 */
class YuvBadInputTest {

    private static final int W = 4;
    private static final int H = 2;
    private static final int YUV = 12;
    private static final int PACKED = 32;
    private static final int NO_RESULT = Integer.MIN_VALUE;
    private static final int ABGR = YuvUtils.FORMAT_ABGR;
    private static final int MAX = Integer.MAX_VALUE;

    /** One call on a destination the test owns; returns the method's result, or NO_RESULT for void ones. */
    interface Call {
        int run(byte[] dst);
    }

    private static Arguments refused(String name, int dstSize, Call call) {
        return Arguments.of(named(name, call), dstSize);
    }

    private static Call voidCall(java.util.function.Consumer<byte[]> call) {
        return dst -> {
            call.accept(dst);
            return NO_RESULT;
        };
    }

    private static byte[] src(int size) {
        return filled(size, 0x33);
    }

    static Stream<Arguments> refusedCalls() {
        return Stream.of(
            // rgbaToI420WithStride(format, packed, packedStride, yuv, yStride, uStride, vStride, w, h)
            refused("withStride: no packed array", YUV, d -> YuvUtils.rgbaToI420WithStride(ABGR, null, 16, d, 4, 2, 2, W, H)),
            refused("withStride: no yuv array", YUV, d -> YuvUtils.rgbaToI420WithStride(ABGR, src(PACKED), 16, null, 4, 2, 2, W, H)),
            refused("withStride: packed one byte short", YUV, d -> YuvUtils.rgbaToI420WithStride(ABGR, src(PACKED - 1), 16, d, 4, 2, 2, W, H)),
            refused("withStride: yuv one byte short", YUV - 1, d -> YuvUtils.rgbaToI420WithStride(ABGR, src(PACKED), 16, d, 4, 2, 2, W, H)),
            refused("withStride: 4 x 4 with padded V rows, one byte short", 29, d -> YuvUtils.rgbaToI420WithStride(ABGR, src(64), 16, d, 4, 2, 8, W, 4)),
            refused("withStride: packed stride below a row", 64, d -> YuvUtils.rgbaToI420WithStride(ABGR, src(PACKED), 15, d, 4, 2, 2, W, H)),
            refused("withStride: negative packed stride", 64, d -> YuvUtils.rgbaToI420WithStride(ABGR, src(PACKED), -16, d, 4, 2, 2, W, H)),
            refused("withStride: Y stride below a row", 64, d -> YuvUtils.rgbaToI420WithStride(ABGR, src(PACKED), 16, d, 3, 2, 2, W, H)),
            refused("withStride: U stride below a row", 64, d -> YuvUtils.rgbaToI420WithStride(ABGR, src(PACKED), 16, d, 4, 1, 2, W, H)),
            refused("withStride: negative V stride", 64, d -> YuvUtils.rgbaToI420WithStride(ABGR, src(PACKED), 16, d, 4, 2, -2, W, H)),
            refused("withStride: huge Y stride", 64, d -> YuvUtils.rgbaToI420WithStride(ABGR, src(PACKED), 16, d, MAX, 2, 2, W, H)),
            refused("withStride: huge packed stride", 64, d -> YuvUtils.rgbaToI420WithStride(ABGR, src(PACKED), MAX, d, 4, 2, 2, W, H)),
            refused("withStride: odd width", 64, d -> YuvUtils.rgbaToI420WithStride(ABGR, src(PACKED), 16, d, 4, 2, 2, 3, H)),
            refused("withStride: format index 6", 64, d -> YuvUtils.rgbaToI420WithStride(0x46, src(PACKED), 16, d, 4, 2, 2, W, H)),
            // rgbaToI420(format, packed, yuv, w, h)
            refused("rgbaToI420: no packed array", YUV, d -> YuvUtils.rgbaToI420(ABGR, null, d, W, H)),
            refused("rgbaToI420: packed one byte short", YUV, d -> YuvUtils.rgbaToI420(ABGR, src(PACKED - 1), d, W, H)),
            refused("rgbaToI420: yuv one byte short", YUV - 1, d -> YuvUtils.rgbaToI420(ABGR, src(PACKED), d, W, H)),
            refused("rgbaToI420: odd height", 64, d -> YuvUtils.rgbaToI420(ABGR, src(PACKED), d, W, 3)),
            refused("rgbaToI420: zero width", 64, d -> YuvUtils.rgbaToI420(ABGR, src(PACKED), d, 0, H)),
            refused("rgbaToI420: negative height", 64, d -> YuvUtils.rgbaToI420(ABGR, src(PACKED), d, W, -2)),
            refused("rgbaToI420: huge width", 64, d -> YuvUtils.rgbaToI420(ABGR, src(PACKED), d, 0x7ffffffe, H)),
            refused("rgbaToI420: format index 15", 64, d -> YuvUtils.rgbaToI420(0x4f, src(PACKED), d, W, H)),
            refused("rgbaToI420: ABGR said to have 3 bytes", 64, d -> YuvUtils.rgbaToI420(0x30, src(PACKED), d, W, H)),
            refused("rgbaToI420: RGB24 said to have 4 bytes", 64, d -> YuvUtils.rgbaToI420(0x44, src(PACKED), d, W, H)),
            refused("rgbaToI420: RGB565 without bytes per pixel", 64, d -> YuvUtils.rgbaToI420(0x05, src(PACKED), d, W, H)),
            // rgbaToNV21(packed, nv21, w, h)
            refused("rgbaToNV21: no nv21 array", YUV, d -> YuvUtils.rgbaToNV21(src(PACKED), null, W, H)),
            refused("rgbaToNV21: packed one byte short", YUV, d -> YuvUtils.rgbaToNV21(src(PACKED - 1), d, W, H)),
            refused("rgbaToNV21: nv21 one byte short", YUV - 1, d -> YuvUtils.rgbaToNV21(src(PACKED), d, W, H)),
            refused("rgbaToNV21: odd width", 64, d -> YuvUtils.rgbaToNV21(src(PACKED), d, 3, H)),
            // argbRotate(src, dst, w, h, degrees)
            refused("argbRotate: no src array", PACKED, d -> YuvUtils.argbRotate(null, d, W, H, 90)),
            refused("argbRotate: src one byte short", PACKED, d -> YuvUtils.argbRotate(src(PACKED - 1), d, W, H, 90)),
            refused("argbRotate: dst one byte short", PACKED - 1, d -> YuvUtils.argbRotate(src(PACKED), d, W, H, 90)),
            refused("argbRotate: zero height", PACKED, d -> YuvUtils.argbRotate(src(PACKED), d, W, 0, 90)),
            refused("argbRotate: sizes whose product overflows", PACKED, d -> YuvUtils.argbRotate(src(PACKED), d, 65536, 65536, 0)),
            // i420ToRgba(format, yuv, yStride, uStride, vStride, packed, packedStride, w, h)
            refused("i420ToRgba strided: no yuv array", PACKED, d -> YuvUtils.i420ToRgba(ABGR, null, 4, 2, 2, d, 16, W, H)),
            refused("i420ToRgba strided: yuv one byte short", PACKED, d -> YuvUtils.i420ToRgba(ABGR, src(YUV - 1), 4, 2, 2, d, 16, W, H)),
            refused("i420ToRgba strided: packed one byte short", PACKED - 1, d -> YuvUtils.i420ToRgba(ABGR, src(YUV), 4, 2, 2, d, 16, W, H)),
            refused("i420ToRgba strided: packed stride below a row", 64, d -> YuvUtils.i420ToRgba(ABGR, src(YUV), 4, 2, 2, d, 12, W, H)),
            refused("i420ToRgba strided: negative U stride", 64, d -> YuvUtils.i420ToRgba(ABGR, src(64), 4, -2, 2, d, 16, W, H)),
            refused("i420ToRgba strided: format index 9", 64, d -> YuvUtils.i420ToRgba(0x49, src(YUV), 4, 2, 2, d, 16, W, H)),
            // i420ToRgba(format, yuv, packed, w, h)
            refused("i420ToRgba: packed one byte short", PACKED - 1, d -> YuvUtils.i420ToRgba(ABGR, src(YUV), d, W, H)),
            refused("i420ToRgba: RGB565 said to have 4 bytes", PACKED, d -> YuvUtils.i420ToRgba(0x45, src(YUV), d, W, H)),
            refused("i420ToRgba: odd width", 64, d -> YuvUtils.i420ToRgba(ABGR, src(64), d, 3, H)),
            // i420ToNV21(i420, nv21, w, h, swapUV)
            refused("i420ToNV21: no i420 array", YUV, voidCall(d -> YuvUtils.i420ToNV21(null, d, W, H, false))),
            refused("i420ToNV21: i420 one byte short", YUV, voidCall(d -> YuvUtils.i420ToNV21(src(YUV - 1), d, W, H, false))),
            refused("i420ToNV21: nv21 one byte short", YUV - 1, voidCall(d -> YuvUtils.i420ToNV21(src(YUV), d, W, H, true))),
            refused("i420ToNV21: odd height", 64, voidCall(d -> YuvUtils.i420ToNV21(src(64), d, W, 3, false))),
            // nV21ToI420(i420, nv21, w, h, swapUV): destination first
            refused("nV21ToI420: no nv21 array", YUV, voidCall(d -> YuvUtils.nV21ToI420(d, null, W, H, false))),
            refused("nV21ToI420: nv21 one byte short", YUV, voidCall(d -> YuvUtils.nV21ToI420(d, src(YUV - 1), W, H, false))),
            refused("nV21ToI420: i420 one byte short", YUV - 1, voidCall(d -> YuvUtils.nV21ToI420(d, src(YUV), W, H, true))),
            refused("nV21ToI420: odd width", 64, voidCall(d -> YuvUtils.nV21ToI420(d, src(64), 5, H, false))),
            refused("nV21ToI420: negative width", 64, voidCall(d -> YuvUtils.nV21ToI420(d, src(64), -4, H, false))),
            // nV21Scale(src, sw, sh, dst, dw, dh, filter)
            refused("nV21Scale: no src array", YUV, voidCall(d -> YuvUtils.nV21Scale(null, W, H, d, W, H, 0))),
            refused("nV21Scale: src one byte short", YUV, voidCall(d -> YuvUtils.nV21Scale(src(YUV - 1), W, H, d, W, H, 0))),
            refused("nV21Scale: dst one byte short", YUV - 1, voidCall(d -> YuvUtils.nV21Scale(src(YUV), W, H, d, W, H, 0))),
            refused("nV21Scale: odd dst width", 64, voidCall(d -> YuvUtils.nV21Scale(src(YUV), W, H, d, 3, H, 0))),
            refused("nV21Scale: zero dst height", 64, voidCall(d -> YuvUtils.nV21Scale(src(YUV), W, H, d, W, 0, 0))),
            refused("nV21Scale: filter 4", 64, voidCall(d -> YuvUtils.nV21Scale(src(YUV), W, H, d, W, H, 4))),
            // i420Scale(src, sw, sh, dst, dw, dh, filter, swapUV)
            refused("i420Scale: src one byte short", YUV, voidCall(d -> YuvUtils.i420Scale(src(YUV - 1), W, H, d, W, H, 1, false))),
            refused("i420Scale: dst one byte short", YUV - 1, voidCall(d -> YuvUtils.i420Scale(src(YUV), W, H, d, W, H, 1, true))),
            refused("i420Scale: odd src height", 64, voidCall(d -> YuvUtils.i420Scale(src(64), W, 3, d, W, H, 1, false))),
            refused("i420Scale: negative filter", 64, voidCall(d -> YuvUtils.i420Scale(src(YUV), W, H, d, W, H, -1, false))),
            // rgbaScale(format, src, sw, sh, dst, dw, dh, filter)
            refused("rgbaScale: no dst array", PACKED, voidCall(d -> YuvUtils.rgbaScale(ABGR, src(PACKED), W, H, null, W, H, 2))),
            refused("rgbaScale: src one byte short", PACKED, voidCall(d -> YuvUtils.rgbaScale(ABGR, src(PACKED - 1), W, H, d, W, H, 2))),
            refused("rgbaScale: dst one byte short", PACKED - 1, voidCall(d -> YuvUtils.rgbaScale(ABGR, src(PACKED), W, H, d, W, H, 2))),
            refused("rgbaScale: RGB24 pixels", PACKED, voidCall(d -> YuvUtils.rgbaScale(YuvUtils.FORMAT_RGB24, src(PACKED), W, H, d, W, H, 2))),
            refused("rgbaScale: no bytes per pixel in bits 24-27", PACKED, voidCall(d -> YuvUtils.rgbaScale(0x40, src(PACKED), W, H, d, W, H, 2))),
            refused("rgbaScale: zero dst width", PACKED, voidCall(d -> YuvUtils.rgbaScale(ABGR, src(PACKED), W, H, d, 0, H, 2))),
            refused("rgbaScale: filter 7", PACKED, voidCall(d -> YuvUtils.rgbaScale(ABGR, src(PACKED), W, H, d, W, H, 7))),
            // nV21ToI420Rotate(nv21, w, h, i420, rotation, swapUV)
            refused("nV21ToI420Rotate: no nv21 array", YUV, voidCall(d -> YuvUtils.nV21ToI420Rotate(null, W, H, d, 0, false))),
            refused("nV21ToI420Rotate: nv21 one byte short", YUV, voidCall(d -> YuvUtils.nV21ToI420Rotate(src(YUV - 1), W, H, d, 0, false))),
            refused("nV21ToI420Rotate: i420 one byte short", YUV - 1, voidCall(d -> YuvUtils.nV21ToI420Rotate(src(YUV), W, H, d, 1, false))),
            refused("nV21ToI420Rotate: odd width", 64, voidCall(d -> YuvUtils.nV21ToI420Rotate(src(64), 3, H, d, 0, false))),
            refused("nV21ToI420Rotate: rotation index 3", YUV, voidCall(d -> YuvUtils.nV21ToI420Rotate(src(YUV), W, H, d, 3, false))),
            refused("nV21ToI420Rotate: rotation index -1", YUV, voidCall(d -> YuvUtils.nV21ToI420Rotate(src(YUV), W, H, d, -1, true))),
            // rotateNV21(src, w, h, dst, degrees)
            refused("rotateNV21: no src array", YUV, voidCall(d -> YuvUtils.rotateNV21(null, W, H, d, 90))),
            refused("rotateNV21: no dst array", YUV, voidCall(d -> YuvUtils.rotateNV21(src(YUV), W, H, null, 90))),
            refused("rotateNV21: src one byte short", YUV, voidCall(d -> YuvUtils.rotateNV21(src(YUV - 1), W, H, d, 90))),
            refused("rotateNV21: dst one byte short", YUV - 1, voidCall(d -> YuvUtils.rotateNV21(src(YUV), W, H, d, 90))),
            refused("rotateNV21: odd height", 64, voidCall(d -> YuvUtils.rotateNV21(src(64), W, 3, d, 90))),
            refused("rotateNV21: zero width", 64, voidCall(d -> YuvUtils.rotateNV21(src(64), 0, H, d, 90))),
            refused("rotateNV21: 45 degrees", YUV, voidCall(d -> YuvUtils.rotateNV21(src(YUV), W, H, d, 45))),
            refused("rotateNV21: -90 degrees", YUV, voidCall(d -> YuvUtils.rotateNV21(src(YUV), W, H, d, -90))),
            refused("rotateNV21: 360 degrees", YUV, voidCall(d -> YuvUtils.rotateNV21(src(YUV), W, H, d, 360))));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refusedCalls")
    void isRefusedAndLeavesTheDestinationAlone(Call call, int dstSize) {
        byte[] dst = filled(dstSize, 0x5a);
        int result = call.run(dst);
        if (result != NO_RESULT) {
            assertEquals(-1, result);
        }
        assertArrayEquals(filled(dstSize, 0x5a), dst);
    }
}
