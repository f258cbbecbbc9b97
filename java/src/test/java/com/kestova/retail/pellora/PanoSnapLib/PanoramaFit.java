package com.kestova.retail.pellora.PanoSnapLib;

/**
 * How well a panorama matches a scene under the best fit of the form scene = offset + panorama / scale: both
 * pictures are turned grey and smoothed over 5 x 5 pixels (which evens out pixel noise and the resampling of
 * every step between them), then the fit is searched on a grid over sparse samples and refined to a quarter pixel
 * over denser ones.
 */
final class PanoramaFit {

    private static final int RADIUS = 2;
    /** Sample spacing of the grid search and of the refinement and the result. */
    private static final int COARSE_STEP = 10;
    private static final int STEP = 4;

    final double scale;
    final double offsetX;
    final double offsetY;
    /** Mean absolute grey difference at the best fit. */
    final double difference;

    private final double[] scene;
    private final int sceneWidth;
    private final int sceneHeight;
    private final double[] panorama;
    private final boolean[] content;
    private final int width;
    private final int height;

    /**
     * Fits `rgb` (packed R, G, B rows of a width x height panorama; black is no content) to `sceneRgb`
     * (0xRRGGBB), searching scales in [minScale, maxScale] and offsets within `reach` pixels of (x0, y0).
     */
    PanoramaFit(int[] sceneRgb, int sceneWidth, byte[] rgb, int width, int height, double x0, double y0, int reach,
            double minScale, double maxScale) {
        this.sceneWidth = sceneWidth;
        this.sceneHeight = sceneRgb.length / sceneWidth;
        this.width = width;
        this.height = height;
        double[] sceneGrey = new double[sceneRgb.length];
        for (int i = 0; i < sceneRgb.length; i++) {
            sceneGrey[i] = grey(sceneRgb[i] >> 16 & 0xff, sceneRgb[i] >> 8 & 0xff, sceneRgb[i] & 0xff);
        }
        scene = smooth(sceneGrey, sceneWidth, sceneHeight);
        double[] panoramaGrey = new double[width * height];
        double[] black = new double[width * height];
        for (int i = 0; i < width * height; i++) {
            int r = rgb[3 * i] & 0xff;
            int g = rgb[3 * i + 1] & 0xff;
            int b = rgb[3 * i + 2] & 0xff;
            panoramaGrey[i] = grey(r, g, b);
            black[i] = r + g + b == 0 ? 1 : 0;
        }
        panorama = smooth(panoramaGrey, width, height);
        double[] blackNear = smooth(black, width, height);
        content = new boolean[width * height];
        for (int i = 0; i < width * height; i++) {
            content[i] = blackNear[i] == 0;
        }

        double[] coarse = {Double.MAX_VALUE, 1, x0, y0};
        for (double s = minScale; s <= maxScale + 1e-9; s += 0.002) {
            for (int dy = -reach; dy <= reach; dy++) {
                for (int dx = -reach; dx <= reach; dx++) {
                    consider(coarse, COARSE_STEP, s, x0 + dx, y0 + dy);
                }
            }
        }
        double[] best = {Double.MAX_VALUE, coarse[1], coarse[2], coarse[3]};
        for (double s = coarse[1] - 0.001; s <= coarse[1] + 0.001 + 1e-9; s += 0.0005) {
            for (double dy = -0.75; dy <= 0.75; dy += 0.25) {
                for (double dx = -0.75; dx <= 0.75; dx += 0.25) {
                    consider(best, STEP, s, coarse[2] + dx, coarse[3] + dy);
                }
            }
        }
        difference = best[0];
        scale = best[1];
        offsetX = best[2];
        offsetY = best[3];
    }

    /** Mean absolute difference under the fit (scale, x, y); infinite when no sample falls inside the scene. */
    double differenceAt(double s, double x, double y) {
        return differenceAt(STEP, s, x, y);
    }

    private double differenceAt(int step, double s, double x, double y) {
        double sum = 0;
        int n = 0;
        for (int py = RADIUS; py < height - RADIUS; py += step) {
            for (int px = RADIUS; px < width - RADIUS; px += step) {
                if (!content[py * width + px]) {
                    continue;
                }
                double u = x + px / s;
                double v = y + py / s;
                if (u < RADIUS || v < RADIUS || u >= sceneWidth - RADIUS - 1 || v >= sceneHeight - RADIUS - 1) {
                    continue;
                }
                sum += Math.abs(panorama[py * width + px] - bilinear(u, v));
                n++;
            }
        }
        return n == 0 ? Double.POSITIVE_INFINITY : sum / n;
    }

    private void consider(double[] best, int step, double s, double x, double y) {
        double d = differenceAt(step, s, x, y);
        if (d < best[0]) {
            best[0] = d;
            best[1] = s;
            best[2] = x;
            best[3] = y;
        }
    }

    private double bilinear(double u, double v) {
        int ix = (int) u;
        int iy = (int) v;
        double fx = u - ix;
        double fy = v - iy;
        int at = iy * sceneWidth + ix;
        return (scene[at] * (1 - fx) + scene[at + 1] * fx) * (1 - fy)
            + (scene[at + sceneWidth] * (1 - fx) + scene[at + sceneWidth + 1] * fx) * fy;
    }

    private static double grey(int r, int g, int b) {
        return 0.299 * r + 0.587 * g + 0.114 * b;
    }

    /** The mean over the (2 RADIUS + 1)^2 block around each pixel (borders left as they are). */
    private static double[] smooth(double[] values, int width, int height) {
        double[] sums = new double[(width + 1) * (height + 1)];
        for (int y = 0; y < height; y++) {
            double row = 0;
            for (int x = 0; x < width; x++) {
                row += values[y * width + x];
                sums[(y + 1) * (width + 1) + x + 1] = sums[y * (width + 1) + x + 1] + row;
            }
        }
        double[] out = values.clone();
        int side = 2 * RADIUS + 1;
        for (int y = RADIUS; y < height - RADIUS; y++) {
            for (int x = RADIUS; x < width - RADIUS; x++) {
                int x0 = x - RADIUS;
                int y0 = y - RADIUS;
                int x1 = x0 + side;
                int y1 = y0 + side;
                out[y * width + x] = (sums[y1 * (width + 1) + x1] - sums[y0 * (width + 1) + x1]
                    - sums[y1 * (width + 1) + x0] + sums[y0 * (width + 1) + x0]) / (side * side);
            }
        }
        return out;
    }
}
