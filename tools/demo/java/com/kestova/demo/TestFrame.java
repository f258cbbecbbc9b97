package com.kestova.demo;

import java.util.Random;

/**
 * A synthetic camera frame in R, G, B, A bytes: colour bars across the top, a hue and brightness gradient in
 * the middle, and a shelf edge with price labels (text-like dark stripes) at the bottom. An orange marker in
 * the top-left corner shows which way the frame has been turned.
 */
final class TestFrame {

    private static final int[][] BARS = {
        {235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
        {235, 16, 235}, {235, 16, 16}, {16, 16, 235}, {16, 16, 16},
    };

    private final int width;
    private final int height;
    private final byte[] rgba;

    private TestFrame(int width, int height) {
        this.width = width;
        this.height = height;
        this.rgba = new byte[width * height * 4];
    }

    /** A frame of the given size; both should be multiples of 8. */
    static byte[] make(int width, int height) {
        TestFrame frame = new TestFrame(width, height);
        frame.paint();
        return frame.rgba;
    }

    private void paint() {
        int barsEnd = height * 3 / 8;
        int gradientEnd = height * 5 / 8;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                if (y < barsEnd) {
                    int[] c = BARS[x * BARS.length / width];
                    set(x, y, c[0], c[1], c[2]);
                } else if (y < gradientEnd) {
                    float brightness = 0.35f + 0.65f * (y - barsEnd) / (gradientEnd - barsEnd);
                    set(x, y, hsv((float) x / width, 0.85f, brightness));
                } else {
                    set(x, y, 92, 64, 40); // shelf wood
                }
            }
        }
        fill(0, gradientEnd, width, height / 48 + 2, 200, 200, 205); // shelf edge
        paintLabels(gradientEnd + height / 16);
        fill(0, 0, width / 8, height / 8, 0, 0, 0);
        fill(2, 2, width / 8 - 4, height / 8 - 4, 255, 140, 0);
    }

    /** White price labels with lines of dark "text" and a red price bar. */
    private void paintLabels(int top) {
        Random random = new Random(42);
        int labelWidth = width / 5;
        int labelHeight = (height - top) * 3 / 4;
        for (int left = width / 40; left + labelWidth < width; left += labelWidth + width / 20) {
            fill(left, top, labelWidth, labelHeight, 250, 250, 245);
            int lineHeight = Math.max(2, labelHeight / 14);
            for (int line = 0; line < 5; line++) {
                int y = top + lineHeight * (1 + 2 * line);
                int x = left + labelWidth / 12;
                int end = left + labelWidth - labelWidth / 12 - random.nextInt(labelWidth / 3);
                while (x < end) {
                    int word = Math.min(end - x, 3 + random.nextInt(labelWidth / 6));
                    fill(x, y, word, lineHeight, 30, 30, 40);
                    x += word + 3;
                }
            }
            fill(left + labelWidth / 2, top + labelHeight - 3 * lineHeight, labelWidth / 2 - labelWidth / 12,
                2 * lineHeight, 210, 20, 30);
        }
    }

    private void fill(int left, int top, int w, int h, int r, int g, int b) {
        for (int y = Math.max(0, top); y < Math.min(height, top + h); y++) {
            for (int x = Math.max(0, left); x < Math.min(width, left + w); x++) {
                set(x, y, r, g, b);
            }
        }
    }

    private void set(int x, int y, int[] c) {
        set(x, y, c[0], c[1], c[2]);
    }

    private void set(int x, int y, int r, int g, int b) {
        int at = 4 * (y * width + x);
        rgba[at] = (byte) r;
        rgba[at + 1] = (byte) g;
        rgba[at + 2] = (byte) b;
        rgba[at + 3] = (byte) 255;
    }

    private static int[] hsv(float hue, float saturation, float value) {
        float h = (hue - (float) Math.floor(hue)) * 6;
        int sector = (int) h;
        float f = h - sector;
        float p = value * (1 - saturation);
        float q = value * (1 - saturation * f);
        float t = value * (1 - saturation * (1 - f));
        float[][] rgb = {{value, t, p}, {q, value, p}, {p, value, t}, {p, q, value}, {t, p, value}, {value, p, q}};
        float[] c = rgb[sector % 6];
        return new int[] {Math.round(c[0] * 255), Math.round(c[1] * 255), Math.round(c[2] * 255)};
    }
}
