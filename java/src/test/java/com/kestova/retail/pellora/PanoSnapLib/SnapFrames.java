package com.kestova.retail.pellora.PanoSnapLib;

import java.util.Random;

/**
 * Camera frames for the snap tests: views of a textured scene, delivered as a phone held upright delivers them
 * (landscape NV21 buffers, orientation 90, sizes given upright).
 */
final class SnapFrames {

    /** The upright picture; the stitcher works on it at 180 x 320. */
    static final int W = 360;
    static final int H = 640;

    private SnapFrames() {
    }

    /** A scene of random rectangles over a noisy background, 0xRRGGBB per pixel; the same seed, the same scene. */
    static int[] scene(int width, int height, long seed) {
        Random random = new Random(seed);
        int[] pixels = new int[width * height];
        for (int i = 0; i < pixels.length; i++) {
            int grey = 140 + random.nextInt(30);
            pixels[i] = grey << 16 | grey << 8 | grey;
        }
        for (int n = 0; n < width * height / 1200; n++) {
            int w = 6 + random.nextInt(50);
            int h = 6 + random.nextInt(50);
            int x0 = random.nextInt(width - w);
            int y0 = random.nextInt(height - h);
            int colour = random.nextInt(0x1000000);
            for (int y = y0; y < y0 + h; y++) {
                for (int x = x0; x < x0 + w; x++) {
                    pixels[y * width + x] = colour;
                }
            }
        }
        return pixels;
    }

    /** The W x H view whose top-left pixel shows scene pixel (x0, y0), as a landscape NV21 buffer. */
    static byte[] view(int[] scene, int sceneWidth, int x0, int y0) {
        return nv21((x, y) -> scene[(y0 + y) * sceneWidth + x0 + x], W, H);
    }

    /**
     * The W x H view whose pixel p shows scene point (x0, y0) + c + (p - c) / scale, c the view's centre: the
     * view at (x0, y0) zoomed by `scale` about its centre. Bilinear.
     */
    static byte[] view(int[] scene, int sceneWidth, double x0, double y0, double scale) {
        double cx = (W - 1) / 2.0;
        double cy = (H - 1) / 2.0;
        return nv21((x, y) -> bilinear(scene, sceneWidth, x0 + cx + (x - cx) / scale, y0 + cy + (y - cy) / scale), W, H);
    }

    private static int bilinear(int[] scene, int sceneWidth, double x, double y) {
        int ix = (int) Math.floor(x);
        int iy = (int) Math.floor(y);
        double fx = x - ix;
        double fy = y - iy;
        int rgb = 0;
        for (int shift = 16; shift >= 0; shift -= 8) {
            double value = 0;
            for (int k = 0; k < 4; k++) {
                int p = scene[(iy + k / 2) * sceneWidth + ix + k % 2];
                value += (p >> shift & 0xff) * (k % 2 == 0 ? 1 - fx : fx) * (k / 2 == 0 ? 1 - fy : fy);
            }
            rgb |= clamp(value) << shift;
        }
        return rgb;
    }

    /** A W x H picture of one colour (0xRRGGBB). */
    static byte[] plain(int rgb) {
        return nv21((x, y) -> rgb, W, H);
    }

    /** Upright pixel (x, y) of a picture. */
    interface Picture {
        int rgb(int x, int y);
    }

    /**
     * The landscape NV21 buffer (h pixels wide, w rows) whose quarter turn clockwise is the upright w x h picture:
     * buffer pixel (bx, by) is upright pixel (w - 1 - by, bx). BT.601 studio range, as Android cameras give it.
     */
    static byte[] nv21(Picture picture, int w, int h) {
        int bw = h;
        int bh = w;
        byte[] out = new byte[bw * bh * 3 / 2];
        for (int by = 0; by < bh; by++) {
            for (int bx = 0; bx < bw; bx++) {
                int rgb = picture.rgb(w - 1 - by, bx);
                out[by * bw + bx] = (byte) luma(rgb);
            }
        }
        for (int by = 0; by < bh; by += 2) {
            for (int bx = 0; bx < bw; bx += 2) {
                double u = 0;
                double v = 0;
                for (int k = 0; k < 4; k++) {
                    int rgb = picture.rgb(w - 1 - (by + k / 2), bx + k % 2);
                    int r = rgb >> 16 & 0xff;
                    int g = rgb >> 8 & 0xff;
                    int b = rgb & 0xff;
                    u += 128 - 0.148 * r - 0.291 * g + 0.439 * b;
                    v += 128 + 0.439 * r - 0.368 * g - 0.071 * b;
                }
                int at = bw * bh + (by / 2) * bw + bx;
                out[at] = (byte) clamp(v / 4);
                out[at + 1] = (byte) clamp(u / 4);
            }
        }
        return out;
    }

    private static int luma(int rgb) {
        return clamp(16 + 0.257 * (rgb >> 16 & 0xff) + 0.504 * (rgb >> 8 & 0xff) + 0.098 * (rgb & 0xff));
    }

    private static int clamp(double value) {
        return (int) Math.max(0, Math.min(255, Math.round(value)));
    }

    /** An input object for `buffer` (upright W x H, orientation 90). */
    static SnapInput input(byte[] buffer, int action, int frameIndex) {
        SnapInput in = new SnapInput();
        in.bufferWidth = W;
        in.bufferHeight = H;
        in.orientation = 90;
        in.imgbuffer = buffer;
        in.bufferFormat = PanoSnapLib.FORMAT_NV21;
        in.isUnitImage = action;
        in.curIndexFrame = frameIndex;
        in.curIndexUUID = "frame-" + frameIndex;
        in.curTime = "t" + frameIndex;
        in.logPath = "";
        return in;
    }
}
