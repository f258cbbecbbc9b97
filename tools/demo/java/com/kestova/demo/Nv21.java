package com.kestova.demo;

import com.kestova.retail.stitch.utils.YuvUtils;

/** NV21 buffers shown as pictures, converted by the YUV bridge itself. */
final class Nv21 {

    private Nv21() {
    }

    /** NV21 to R, G, B, A bytes (an Android bitmap's layout). */
    static byte[] toRgba(byte[] nv21, int width, int height) {
        byte[] i420 = new byte[YuvUtils.yuv420Size(width, height)];
        YuvUtils.nV21ToI420(i420, nv21, width, height, false);
        byte[] rgba = new byte[width * height * 4];
        int status = YuvUtils.i420ToRgba(YuvUtils.FORMAT_ABGR, i420, rgba, width, height);
        if (status != 0) {
            throw new IllegalStateException("i420ToRgba refused the call (" + status + ")");
        }
        return rgba;
    }
}
