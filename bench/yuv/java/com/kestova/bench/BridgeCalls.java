package com.kestova.bench;

import com.kestova.retail.stitch.utils.YuvUtils;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.Random;

/**
 * Each YuvUtils call on one frame size, with the arrays an application would keep between frames. Names and
 * work match the native benchmark: packed pixels as Android's R, G, B, A bytes, scaling to half size with the
 * bilinear filter, rotation by 90 degrees.
 */
final class BridgeCalls {

    private final int w;
    private final int h;
    private final byte[] rgba;
    private final byte[] rgbaOut;
    private final byte[] i420;
    private final byte[] i420Out;
    private final byte[] nv21;
    private final byte[] nv21Out;
    private final byte[] half;
    private final byte[] halfRgba;

    BridgeCalls(int width, int height) {
        w = width;
        h = height;
        int yuv = YuvUtils.yuv420Size(w, h);
        rgba = noise(w * h * 4);
        rgbaOut = new byte[w * h * 4];
        i420 = noise(yuv);
        i420Out = new byte[yuv];
        nv21 = noise(yuv);
        nv21Out = new byte[yuv];
        half = new byte[YuvUtils.yuv420Size(w / 2, h / 2)];
        halfRgba = new byte[w * h];
    }

    private static byte[] noise(int size) {
        byte[] bytes = new byte[size];
        new Random(1).nextBytes(bytes);
        return bytes;
    }

    /** The calls by name, in the order of the JNI registration table. */
    Map<String, Runnable> byName() {
        final int abgr = YuvUtils.FORMAT_ABGR;
        final int bilinear = YuvUtils.FILTER_BILINEAR;
        Map<String, Runnable> calls = new LinkedHashMap<>();
        calls.put("rgbaToI420WithStride",
            () -> YuvUtils.rgbaToI420WithStride(abgr, rgba, w * 4, i420Out, w, w / 2, w / 2, w, h));
        calls.put("rgbaToI420", () -> YuvUtils.rgbaToI420(abgr, rgba, i420Out, w, h));
        calls.put("rgbaToNV21", () -> YuvUtils.rgbaToNV21(rgba, nv21Out, w, h));
        calls.put("argbRotate", () -> YuvUtils.argbRotate(rgba, rgbaOut, w, h, 90));
        calls.put("i420ToRgbaWithStride",
            () -> YuvUtils.i420ToRgba(abgr, i420, w, w / 2, w / 2, rgbaOut, w * 4, w, h));
        calls.put("i420ToRgba", () -> YuvUtils.i420ToRgba(abgr, i420, rgbaOut, w, h));
        calls.put("i420ToNV21", () -> YuvUtils.i420ToNV21(i420, nv21Out, w, h, false));
        calls.put("nV21ToI420", () -> YuvUtils.nV21ToI420(i420Out, nv21, w, h, false));
        calls.put("nV21Scale", () -> YuvUtils.nV21Scale(nv21, w, h, half, w / 2, h / 2, bilinear));
        calls.put("i420Scale", () -> YuvUtils.i420Scale(i420, w, h, half, w / 2, h / 2, bilinear, false));
        calls.put("rgbaScale", () -> YuvUtils.rgbaScale(abgr, rgba, w, h, halfRgba, w / 2, h / 2, bilinear));
        calls.put("nV21ToI420Rotate", () -> YuvUtils.nV21ToI420Rotate(nv21, w, h, i420Out, YuvUtils.ROTATE_90, false));
        calls.put("rotateNV21", () -> YuvUtils.rotateNV21(nv21, w, h, nv21Out, 90));
        return calls;
    }
}
