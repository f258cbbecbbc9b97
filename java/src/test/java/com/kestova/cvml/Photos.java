package com.kestova.cvml;

import android.graphics.Bitmap;
import java.nio.ByteBuffer;

/**
 * Synthetic RGBA photos for the generated test models: the detector stand-in reports mostly red cells, the
 * segmenter stand-in bright lines.
 */
final class Photos {

    private final int width;
    private final int height;
    private final byte[] rgba;

    Photos(int width, int height) {
        this.width = width;
        this.height = height;
        this.rgba = new byte[width * height * 4];
        fill(0, 0, width, height, 0, 0, 0);
    }

    Photos fill(int left, int top, int right, int bottom, int r, int g, int b) {
        for (int y = Math.max(0, top); y < Math.min(height, bottom); y++) {
            for (int x = Math.max(0, left); x < Math.min(width, right); x++) {
                set(x, y, r, g, b);
            }
        }
        return this;
    }

    /** A white line from (x1, y1) to (x2, y2): every pixel whose centre lies within thickness / 2 of it. */
    Photos line(double x1, double y1, double x2, double y2, double thickness) {
        double dx = x2 - x1;
        double dy = y2 - y1;
        double length2 = dx * dx + dy * dy;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                double px = x + 0.5 - x1;
                double py = y + 0.5 - y1;
                double along = Math.max(0, Math.min(1, (px * dx + py * dy) / length2));
                double ex = px - along * dx;
                double ey = py - along * dy;
                if (ex * ex + ey * ey <= thickness * thickness / 4) {
                    set(x, y, 255, 255, 255);
                }
            }
        }
        return this;
    }

    /** The photo as an ARGB_8888 bitmap whose rows carry {@code padding} extra bytes of value 0xFF. */
    Bitmap bitmap(int padding) {
        Bitmap bitmap = Bitmap.createWithRowPadding(width, height, Bitmap.Config.ARGB_8888, padding);
        ByteBuffer rows = ByteBuffer.allocate(bitmap.getByteCount());
        for (int y = 0; y < height; y++) {
            rows.put(rgba, y * width * 4, width * 4);
            for (int i = 0; i < padding; i++) {
                rows.put((byte) 0xff);
            }
        }
        rows.flip();
        bitmap.copyPixelsFromBuffer(rows);
        return bitmap;
    }

    Bitmap bitmap() {
        return bitmap(0);
    }

    private void set(int x, int y, int r, int g, int b) {
        int at = 4 * (y * width + x);
        rgba[at] = (byte) r;
        rgba[at + 1] = (byte) g;
        rgba[at + 2] = (byte) b;
        rgba[at + 3] = (byte) 255;
    }
}
