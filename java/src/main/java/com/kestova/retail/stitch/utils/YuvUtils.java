package com.kestova.retail.stitch.utils;

/**
 * Conversion, scaling and rotation of camera buffers, done natively by {@code libyuvbridge} over libyuv.
 *
 * <p>Every method works on plain {@code byte[]} buffers that the caller allocates and keeps; nothing is
 * retained between calls and no method allocates a Java object. The methods are stateless and may be
 * called from any thread, as long as two calls do not write the same array at the same time.
 *
 * <h2>YUV 4:2:0 layouts</h2>
 * For a {@code width x height} frame (both <b>even</b>) the three layouts take
 * {@link #yuv420Size(int, int) width * height * 3 / 2} bytes, planes packed one after the other:
 * <ul>
 *   <li><b>I420</b>: Y ({@code w*h}), U ({@code w*h/4}), V ({@code w*h/4}); strides {@code w, w/2, w/2}.</li>
 *   <li><b>YV12</b>: Y, V, U; otherwise as I420. Methods with a {@code swapUV} flag read or write YV12 when
 *       it is {@code true}.</li>
 *   <li><b>NV21</b> (Android's camera preview format): Y ({@code w*h}), then interleaved V, U pairs
 *       ({@code w*h/2}); strides {@code w, w}.</li>
 * </ul>
 *
 * <h2>Packed formats</h2>
 * The {@code format} argument of the packed conversions is one of the {@code FORMAT_*} constants: bits 0-3
 * select the format, bits 4-7 give its bytes per pixel (used where the packed stride is derived from the
 * width), bits 24-27 the bytes per pixel read by {@link #rgbaScale}. Both must state the format's own pixel
 * size, as the constants do; a value built by hand that states another size is refused (a larger one would
 * describe padded rows, which these calls do not take through {@code format}: use the stride variants). The names are libyuv's, which name a
 * 32-bit word from its high byte, so {@link #FORMAT_ABGR} is the byte order R, G, B, A of an Android
 * {@code ARGB_8888} bitmap buffer.
 *
 * <h2>Rejected calls</h2>
 * Every method checks its arguments before it reads or writes a pixel: arrays present and long enough for the
 * sizes and strides given, sizes positive (and even for YUV 4:2:0 images), strides at least one row wide, and
 * the format, filter, rotation or degrees one of those listed here. A rejected call returns {@code -1} (the
 * methods returning {@code int}) or simply returns (the {@code void} methods) and leaves every array as it was.
 * Arrays may be longer than needed; only the leading bytes are used. A successful {@code int} method returns 0.
 */
public final class YuvUtils {

    static {
        System.loadLibrary("yuvbridge");
    }

    private static int packedFormat(int index, int bytesPerPixel) {
        return index | bytesPerPixel << 4 | bytesPerPixel << 24;
    }

    /** Bytes R, G, B, A in memory: the pixels of an Android {@code ARGB_8888} bitmap. 4 bytes per pixel. */
    public static final int FORMAT_ABGR = packedFormat(0, 4);
    /** Bytes A, B, G, R in memory. 4 bytes per pixel. */
    public static final int FORMAT_RGBA = packedFormat(1, 4);
    /** Bytes B, G, R, A in memory (libyuv's ARGB, Windows' BGRA). 4 bytes per pixel. */
    public static final int FORMAT_ARGB = packedFormat(2, 4);
    /** Bytes A, R, G, B in memory. 4 bytes per pixel. */
    public static final int FORMAT_BGRA = packedFormat(3, 4);
    /** Bytes B, G, R in memory. 3 bytes per pixel. Not accepted by {@link #rgbaScale}. */
    public static final int FORMAT_RGB24 = packedFormat(4, 3);
    /** 16-bit little-endian words, red in the top 5 bits, blue in the low 5 (Android's {@code RGB_565}).
     *  Not accepted by {@link #rgbaScale}. */
    public static final int FORMAT_RGB565 = packedFormat(5, 2);

    /** Scaling filter: nearest pixel, fastest. */
    public static final int FILTER_NONE = 0;
    /** Scaling filter: interpolation along rows only. */
    public static final int FILTER_LINEAR = 1;
    /** Scaling filter: bilinear interpolation. */
    public static final int FILTER_BILINEAR = 2;
    /** Scaling filter: box averaging, best for large reductions. */
    public static final int FILTER_BOX = 3;

    /** {@link #nV21ToI420Rotate} rotation index: 90 degrees clockwise. */
    public static final int ROTATE_90 = 0;
    /** {@link #nV21ToI420Rotate} rotation index: 180 degrees. */
    public static final int ROTATE_180 = 1;
    /** {@link #nV21ToI420Rotate} rotation index: 270 degrees clockwise (90 counter-clockwise). */
    public static final int ROTATE_270 = 2;

    private YuvUtils() {
    }

    /**
     * Bytes of an I420, YV12 or NV21 frame: {@code width * height * 3 / 2}.
     *
     * @throws ArithmeticException when the size does not fit an {@code int}
     */
    public static int yuv420Size(int width, int height) {
        return Math.toIntExact((long) width * height * 3 / 2);
    }

    /**
     * Packed image to I420 with explicit strides.
     *
     * @param format       a {@code FORMAT_*} constant (bits 4-7 are not used: the stride is given)
     * @param packed       source pixels, {@code packedStride} bytes per row, {@code height} rows
     * @param packedStride bytes from one packed row to the next, at least {@code width} times the pixel size
     * @param yuv          destination: Y plane at byte 0, U plane at {@code yStride * height}, V plane
     *                     {@code uStride * height / 2} bytes after U
     * @param yStride      Y row stride, at least {@code width}
     * @param uStride      U row stride, at least {@code width / 2}
     * @param vStride      V row stride, at least {@code width / 2}
     * @param width        even, positive
     * @param height       even, positive
     * @return 0, or -1 when the call is rejected
     */
    public static native int rgbaToI420WithStride(int format, byte[] packed, int packedStride, byte[] yuv,
                                                  int yStride, int uStride, int vStride, int width, int height);

    /**
     * Packed image ({@code width * bytesPerPixel} bytes per row) to a tightly packed I420 frame of
     * {@link #yuv420Size} bytes. For an Android bitmap's pixels use {@link #FORMAT_ABGR}.
     *
     * @param format a {@code FORMAT_*} constant; its bits 4-7 must give the format's own pixel size
     * @return 0, or -1 when the call is rejected
     */
    public static native int rgbaToI420(int format, byte[] packed, byte[] yuv, int width, int height);

    /**
     * Packed 4-byte pixels to a Y plane followed by interleaved chroma pairs, by libyuv's ARGB to NV12
     * conversion and nothing else: the pixels are read as B, G, R, A bytes ({@link #FORMAT_ARGB}) and each
     * chroma pair is written U first (NV12 order). Given an Android bitmap's R, G, B, A bytes instead, red and
     * blue trade places and the result reads as an approximate NV21 frame: the pairs come out V first, but
     * luma and chroma are computed with the weights of red and blue exchanged, so colours are shifted.
     * Convert exactly with {@link #rgbaToI420} and {@link #i420ToNV21}.
     *
     * @param packed {@code width * height * 4} bytes
     * @param nv21   {@link #yuv420Size} bytes
     * @return 0, or -1 when the call is rejected (sizes must be even)
     */
    public static native int rgbaToNV21(byte[] packed, byte[] nv21, int width, int height);

    /**
     * Turns 4-byte pixels clockwise. With 90 or 270 degrees the result is {@code height} pixels wide and
     * {@code width} high; with 180 it keeps the size; any other value of {@code degrees} copies the image
     * unrotated.
     *
     * @param src {@code width * height * 4} bytes
     * @param dst {@code width * height * 4} bytes, distinct from {@code src}
     * @return 0, or -1 when the call is rejected
     */
    public static native int argbRotate(byte[] src, byte[] dst, int width, int height, int degrees);

    /**
     * I420 with explicit strides (planes laid out as in {@link #rgbaToI420WithStride}) to a packed image.
     *
     * @param format a {@code FORMAT_*} constant (bits 4-7 are not used: the stride is given)
     * @return 0, or -1 when the call is rejected
     */
    public static native int i420ToRgba(int format, byte[] yuv, int yStride, int uStride, int vStride,
                                        byte[] packed, int packedStride, int width, int height);

    /**
     * Tightly packed I420 frame to a packed image of {@code width * bytesPerPixel} bytes per row.
     *
     * @param format a {@code FORMAT_*} constant; its bits 4-7 must give the format's own pixel size
     * @return 0, or -1 when the call is rejected
     */
    public static native int i420ToRgba(int format, byte[] yuv, byte[] packed, int width, int height);

    /**
     * I420 (or YV12 when {@code swapUV}) to NV21. Both arrays hold {@link #yuv420Size} bytes; sizes even.
     * A rejected call leaves {@code nv21} unchanged.
     */
    public static native void i420ToNV21(byte[] i420, byte[] nv21, int width, int height, boolean swapUV);

    /**
     * NV21 to I420 (or YV12 when {@code swapUV}). Note the order: the <b>destination comes first</b>.
     * Both arrays hold {@link #yuv420Size} bytes; sizes even. A rejected call leaves {@code i420} unchanged.
     */
    public static native void nV21ToI420(byte[] i420, byte[] nv21, int width, int height, boolean swapUV);

    /**
     * Scales an NV21 frame. All four sizes even and positive; {@code filter} one of the {@code FILTER_*}
     * constants. A rejected call leaves {@code dst} unchanged.
     */
    public static native void nV21Scale(byte[] src, int srcWidth, int srcHeight, byte[] dst, int dstWidth,
                                        int dstHeight, int filter);

    /**
     * Scales an I420 frame into I420, or into YV12 when {@code swapUV} (V plane first). All four sizes even
     * and positive; {@code filter} one of the {@code FILTER_*} constants. A rejected call leaves {@code dst}
     * unchanged.
     */
    public static native void i420Scale(byte[] src, int srcWidth, int srcHeight, byte[] dst, int dstWidth,
                                        int dstHeight, int filter, boolean swapUV);

    /**
     * Scales 4-byte pixels of any channel order ({@link #FORMAT_ABGR}, {@link #FORMAT_RGBA},
     * {@link #FORMAT_ARGB}, {@link #FORMAT_BGRA}: bits 24-27 of {@code format} must say 4 bytes per pixel).
     * {@code filter} is one of the {@code FILTER_*} constants. A rejected call leaves {@code dst} unchanged.
     */
    public static native void rgbaScale(int format, byte[] src, int srcWidth, int srcHeight, byte[] dst,
                                        int dstWidth, int dstHeight, int filter);

    /**
     * Turns an NV21 frame clockwise into a planar frame: {@link #ROTATE_90} and {@link #ROTATE_270} give
     * {@code height} columns and {@code width} rows, {@link #ROTATE_180} keeps the size. The chroma planes
     * come out <b>V first (YV12 order)</b> when {@code swapUV} is false and U first (I420) when it is true.
     * Both arrays hold {@link #yuv420Size} bytes; sizes even. A rejected call leaves {@code i420} unchanged.
     */
    public static native void nV21ToI420Rotate(byte[] nv21, int width, int height, byte[] i420, int rotation,
                                               boolean swapUV);

    /**
     * Turns an NV21 frame clockwise by 0, 90, 180 or 270 degrees into {@code dst}, again NV21. With 90 and 270
     * the result is {@code height} pixels wide and {@code width} high; with 0 and 180 it keeps
     * {@code width x height}. Both arrays hold {@link #yuv420Size} bytes; sizes even. Any other
     * {@code degrees}, or a rejected call, leaves {@code dst} unchanged.
     */
    public static native void rotateNV21(byte[] src, int width, int height, byte[] dst, int degrees);
}
