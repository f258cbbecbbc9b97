package com.kestova.cvml;

import java.util.Random;

/**
 * A camera sweeping right along a flat grey scene, delivered as a phone held upright delivers its frames:
 * landscape NV21 buffers of {@link #BUFFER_WIDTH} x {@link #BUFFER_HEIGHT} at orientation 90, whose upright
 * picture ({@link #WIDTH} x {@link #HEIGHT}) is the scene's window starting {@link #STEP} pixels further right at
 * each frame, 33 ms apart. The scene is grey, so that NV21 holds it exactly: luma only, chroma at 128.
 */
final class ShelfSweep {

    static final int WIDTH = 360;
    static final int HEIGHT = 640;
    static final int BUFFER_WIDTH = HEIGHT;
    static final int BUFFER_HEIGHT = WIDTH;
    static final int STEP = 12;
    static final long FRAME_MS = 33;

    final int frames;
    final int sceneWidth;
    /** Grey levels, row by row. */
    final int[] scene;

    /** A sweep of {@code frames} frames over a scene of blocks of random grey levels with a fine grain. */
    ShelfSweep(int frames, long seed) {
        this.frames = frames;
        this.sceneWidth = WIDTH + STEP * frames;
        this.scene = new int[sceneWidth * HEIGHT];
        Random random = new Random(seed);
        int block = 24;
        int columns = sceneWidth / block + 1;
        int[] levels = new int[columns * (HEIGHT / block + 1)];
        for (int i = 0; i < levels.length; i++) {
            levels[i] = 30 + random.nextInt(196);
        }
        for (int y = 0; y < HEIGHT; y++) {
            for (int x = 0; x < sceneWidth; x++) {
                int grain = random.nextInt(9) - 4;
                scene[y * sceneWidth + x] = Math.max(0, Math.min(255, levels[(y / block) * columns + x / block] + grain));
            }
        }
    }

    /** Where frame {@code index}'s upright picture starts in the scene. */
    static int offset(int index) {
        return STEP * index;
    }

    /** The scene's grey level at (x, y). */
    int grey(int x, int y) {
        return scene[y * sceneWidth + x];
    }

    /** Frame {@code index} as the camera delivers it. */
    StreamPano.FrameDataInput frame(int index) {
        StreamPano.FrameDataInput input = new StreamPano.FrameDataInput();
        input.frameBuffer = nv21(index);
        input.bufferFormat = StreamPano.FORMAT_NV21;
        input.frameWidth = BUFFER_WIDTH;
        input.frameHeight = BUFFER_HEIGHT;
        input.orientation = 90;
        input.frameTimestamp = 1000 + FRAME_MS * index;
        return input;
    }

    /**
     * The landscape buffer whose content, turned 90 degrees clockwise, is the upright window: buffer pixel (x, y)
     * shows upright pixel (BUFFER_HEIGHT - 1 - y, x). Luma in the video range OpenCV's NV21 decoding expects.
     */
    private byte[] nv21(int index) {
        byte[] buffer = new byte[BUFFER_WIDTH * BUFFER_HEIGHT * 3 / 2];
        int x0 = offset(index);
        for (int y = 0; y < BUFFER_HEIGHT; y++) {
            for (int x = 0; x < BUFFER_WIDTH; x++) {
                int level = grey(x0 + BUFFER_HEIGHT - 1 - y, x);
                buffer[y * BUFFER_WIDTH + x] = (byte) Math.round(16 + level * 219 / 255.0);
            }
        }
        java.util.Arrays.fill(buffer, BUFFER_WIDTH * BUFFER_HEIGHT, buffer.length, (byte) 128);
        return buffer;
    }
}
