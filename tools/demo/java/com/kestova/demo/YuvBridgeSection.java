package com.kestova.demo;

import com.kestova.retail.stitch.utils.YuvUtils;
import java.util.Locale;

/**
 * The YUV bridge as a camera layer uses it: a synthetic frame goes from RGBA to I420 to NV21, is turned and
 * scaled as NV21, and comes back to RGBA; every step is a YuvUtils call, every result is shown.
 */
final class YuvBridgeSection implements DemoSection {

    private static final int W = 640;
    private static final int H = 360;

    @Override
    public String title() {
        return "YUV bridge (libyuvbridge, YuvUtils)";
    }

    @Override
    public String description() {
        return "A synthetic 640 x 360 camera frame through YuvUtils: RGBA to I420 to NV21, rotateNV21 by 90 degrees, "
            + "nV21Scale to half size, argbRotate by 90 degrees. NV21 and I420 results are shown after converting "
            + "them back to RGBA with the bridge itself.";
    }

    @Override
    public void run(DemoContext context, HtmlReport.Section section) throws Exception {
        byte[] source = TestFrame.make(W, H);
        section.figure(context.writePng("yuv-1-source.png", source, W, H),
            "1. Synthetic frame, 640 x 360 RGBA: colour bars, gradient, shelf labels; orange marker top left");

        byte[] i420 = new byte[YuvUtils.yuv420Size(W, H)];
        check("rgbaToI420", YuvUtils.rgbaToI420(YuvUtils.FORMAT_ABGR, source, i420, W, H));
        section.figure(context.writePng("yuv-2-i420-bytes.png", grey(i420), W, H * 3 / 2),
            "2. rgbaToI420: the I420 buffer's bytes, 640 wide: the Y plane, then U and V (two half rows per line)");

        byte[] nv21 = new byte[i420.length];
        YuvUtils.i420ToNV21(i420, nv21, W, H, false);
        byte[] shown = Nv21.toRgba(nv21, W, H);
        section.figure(context.writePng("yuv-3-nv21.png", shown, W, H), String.format(Locale.ROOT,
            "3. i420ToNV21, shown through nV21ToI420 and i420ToRgba: %.1f dB PSNR against the source frame",
            psnr(source, shown)));

        byte[] turned = new byte[nv21.length];
        YuvUtils.rotateNV21(nv21, W, H, turned, 90);
        section.figure(context.writePng("yuv-4-rotated.png", Nv21.toRgba(turned, H, W), H, W),
            "4. rotateNV21 by 90 degrees: a 360 x 640 NV21 frame (marker now top right)");

        byte[] half = new byte[YuvUtils.yuv420Size(H / 2, W / 2)];
        YuvUtils.nV21Scale(turned, H, W, half, H / 2, W / 2, YuvUtils.FILTER_BILINEAR);
        byte[] halfRgba = Nv21.toRgba(half, H / 2, W / 2);
        section.figure(context.writePng("yuv-5-half.png", halfRgba, H / 2, W / 2),
            "5. nV21Scale to half size, bilinear: 180 x 320 NV21");

        byte[] back = new byte[halfRgba.length];
        check("argbRotate", YuvUtils.argbRotate(halfRgba, back, H / 2, W / 2, 90));
        section.figure(context.writePng("yuv-6-argb-rotated.png", back, W / 2, H / 2),
            "6. argbRotate by 90 degrees of the RGBA result: 320 x 180, upside down after two quarter turns");

        int refused = YuvUtils.rgbaToI420(YuvUtils.FORMAT_ABGR, source, new byte[i420.length - 1], W, H);
        section.note("A call whose destination is one byte short is refused before any pixel is touched: "
            + "rgbaToI420 returned " + refused + ".");
        context.result("YUV bridge: six conversions shown; a call whose destination is one byte short returned "
            + refused);
    }

    /** Bytes shown as grey pixels. */
    private static byte[] grey(byte[] bytes) {
        byte[] rgba = new byte[bytes.length * 4];
        for (int i = 0; i < bytes.length; i++) {
            rgba[4 * i] = bytes[i];
            rgba[4 * i + 1] = bytes[i];
            rgba[4 * i + 2] = bytes[i];
            rgba[4 * i + 3] = (byte) 255;
        }
        return rgba;
    }

    /** Peak signal-to-noise ratio over the colour channels of two R, G, B, A images. */
    private static double psnr(byte[] a, byte[] b) {
        double squares = 0;
        long count = 0;
        for (int i = 0; i < a.length; i++) {
            if (i % 4 != 3) {
                double d = (a[i] & 0xff) - (b[i] & 0xff);
                squares += d * d;
                count++;
            }
        }
        return squares == 0 ? Double.POSITIVE_INFINITY : 10 * Math.log10(255.0 * 255.0 * count / squares);
    }

    private static void check(String call, int status) {
        if (status != 0) {
            throw new IllegalStateException(call + " refused the call (" + status + ")");
        }
    }
}
