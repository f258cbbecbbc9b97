package com.kestova.retail.stitch.utils;

/**
 * Test frames built and taken apart in plain Java, independently of the bridge: planar and NV21 layouts,
 * clockwise rotation of a plane, and patterns in which every position can be told apart.
 */
final class Frames {

    private Frames() {
    }

    /** A w x h plane whose bytes encode their position. */
    static byte[] pattern(int width, int height, int seed) {
        byte[] plane = new byte[width * height];
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                plane[y * width + x] = (byte) (x * 7 + y * 13 + seed * 31 + (x * y) / 5);
            }
        }
        return plane;
    }

    static byte[] filled(int size, int value) {
        byte[] bytes = new byte[size];
        java.util.Arrays.fill(bytes, (byte) value);
        return bytes;
    }

    static byte[] concat(byte[]... parts) {
        int size = 0;
        for (byte[] part : parts) {
            size += part.length;
        }
        byte[] all = new byte[size];
        int at = 0;
        for (byte[] part : parts) {
            System.arraycopy(part, 0, all, at, part.length);
            at += part.length;
        }
        return all;
    }

    static byte[] slice(byte[] bytes, int from, int length) {
        return java.util.Arrays.copyOfRange(bytes, from, from + length);
    }

    /** Interleaves two chroma planes into pairs (first, second, first, second, ...). */
    static byte[] interleave(byte[] first, byte[] second) {
        byte[] pairs = new byte[first.length * 2];
        for (int i = 0; i < first.length; i++) {
            pairs[2 * i] = first[i];
            pairs[2 * i + 1] = second[i];
        }
        return pairs;
    }

    /** An NV21 frame: Y, then V/U pairs. */
    static byte[] nv21(byte[] y, byte[] u, byte[] v) {
        return concat(y, interleave(v, u));
    }

    /** A plane turned clockwise by 0, 90, 180 or 270 degrees; 90 and 270 give a height x width plane. */
    static byte[] rotate(byte[] plane, int width, int height, int degrees) {
        byte[] out = new byte[plane.length];
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                byte value = plane[y * width + x];
                switch (degrees) {
                    case 0:
                        out[y * width + x] = value;
                        break;
                    case 90: // column x becomes row x, read bottom to top
                        out[x * height + (height - 1 - y)] = value;
                        break;
                    case 180:
                        out[(height - 1 - y) * width + (width - 1 - x)] = value;
                        break;
                    case 270:
                        out[(width - 1 - x) * height + y] = value;
                        break;
                    default:
                        throw new IllegalArgumentException("degrees " + degrees);
                }
            }
        }
        return out;
    }

    /** Same turn for whole pixels of {@code bytesPerPixel} bytes. */
    static byte[] rotatePixels(byte[] pixels, int width, int height, int bytesPerPixel, int degrees) {
        byte[] out = new byte[pixels.length];
        for (int b = 0; b < bytesPerPixel; b++) {
            byte[] channel = new byte[width * height];
            for (int i = 0; i < channel.length; i++) {
                channel[i] = pixels[i * bytesPerPixel + b];
            }
            byte[] turned = rotate(channel, width, height, degrees);
            for (int i = 0; i < turned.length; i++) {
                out[i * bytesPerPixel + b] = turned[i];
            }
        }
        return out;
    }

    static int u8(byte value) {
        return value & 0xff;
    }
}
