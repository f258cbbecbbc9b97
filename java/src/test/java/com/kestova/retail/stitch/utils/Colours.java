package com.kestova.retail.stitch.utils;

/**
 * Reference colour arithmetic for the tests: BT.601 limited-range YUV (the video range camera frames use),
 * and the byte layout of each packed format, written from their definitions.
 */
final class Colours {

    private Colours() {
    }

    /** Y, U, V of an R, G, B colour, unrounded. */
    static double[] yuv(int r, int g, int b) {
        double y = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
        double u = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
        double v = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
        return new double[] {y, u, v};
    }

    /** Bytes per pixel of a format constant, from its definition. */
    static int bytesPerPixel(int format) {
        switch (format & 0xf) {
            case 4:
                return 3;
            case 5:
                return 2;
            default:
                return 4;
        }
    }

    /** Writes one opaque pixel at {@code at} in the byte order of {@code format}. */
    static void put(int format, byte[] pixels, int at, int r, int g, int b) {
        final int a = 255;
        int[] bytes;
        switch (format & 0xf) {
            case 0:
                bytes = new int[] {r, g, b, a};
                break;
            case 1:
                bytes = new int[] {a, b, g, r};
                break;
            case 2:
                bytes = new int[] {b, g, r, a};
                break;
            case 3:
                bytes = new int[] {a, r, g, b};
                break;
            case 4:
                bytes = new int[] {b, g, r};
                break;
            case 5: {
                int word = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
                bytes = new int[] {word & 0xff, word >> 8};
                break;
            }
            default:
                throw new IllegalArgumentException("format " + format);
        }
        for (int i = 0; i < bytes.length; i++) {
            pixels[at + i] = (byte) bytes[i];
        }
    }

    /** R, G, B (and alpha, 255 where the format has none) of the pixel at {@code at}. */
    static int[] get(int format, byte[] pixels, int at) {
        int[] p = new int[4];
        for (int i = 0; i < Math.min(4, bytesPerPixel(format)); i++) {
            p[i] = pixels[at + i] & 0xff;
        }
        switch (format & 0xf) {
            case 0:
                return new int[] {p[0], p[1], p[2], p[3]};
            case 1:
                return new int[] {p[3], p[2], p[1], p[0]};
            case 2:
                return new int[] {p[2], p[1], p[0], p[3]};
            case 3:
                return new int[] {p[1], p[2], p[3], p[0]};
            case 4:
                return new int[] {p[2], p[1], p[0], 255};
            case 5: {
                int word = p[0] | p[1] << 8;
                int r = word >> 11 & 0x1f;
                int g = word >> 5 & 0x3f;
                int b = word & 0x1f;
                return new int[] {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2, 255};
            }
            default:
                throw new IllegalArgumentException("format " + format);
        }
    }
}
