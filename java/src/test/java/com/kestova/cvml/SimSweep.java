package com.kestova.cvml;

/**
 * A simulated stop-and-go sweep over a rendered shelf (test-only library "shelfsweepsim"): the previews a phone
 * held upright delivers (640 &times; 480 landscape NV21, the engine's previewWidth 480, previewHeight 640), the
 * rotation-vector readings of each frame, and the ground truth a finished task is scored against.
 */
final class SimSweep implements AutoCloseable {

    static final int PREVIEW_WIDTH = 480;
    static final int PREVIEW_HEIGHT = 640;

    static {
        System.loadLibrary("shelfsweepsim");
    }

    private long handle;

    /** Straight along one row ({@code rows} 1) or a snake over {@code rows} rows of a shelf of the given size. */
    SimSweep(int rows, int sceneWidth, int sceneHeight, int maxFrames) {
        handle = create(rows, sceneWidth, sceneHeight, maxFrames);
        if (handle == 0) {
            throw new IllegalStateException("the sweep could not be made");
        }
    }

    int frameCount() {
        return frameCount(handle);
    }

    long timestampMs(int index) {
        return timestampMs(handle, index);
    }

    /** The stop the frame is held at (numbered in path order), -1 while moving. */
    int hold(int index) {
        return hold(handle, index);
    }

    /** Number of stops of the sweep: the shots an operator waiting at each would get. */
    int stops() {
        int stops = 0;
        for (int i = 0; i < frameCount(); i++) {
            stops = Math.max(stops, hold(i) + 1);
        }
        return stops;
    }

    float[] rotation(int index) {
        return rotation(handle, index);
    }

    byte[] frame(int index) {
        return frame(handle, index);
    }

    /**
     * Scores a task: {shots listed in info.json, shots placed, mean and max corner error as fractions of a frame's
     * width, mean absolute difference of the panorama bitmap (R, G, B, A rows of {@code stride} bytes) and the
     * scene where it has content}.
     */
    double[] score(String infoJson, int[] shotFrames, byte[] rgba, int width, int height, int stride) {
        return score(handle, infoJson, shotFrames, rgba, width, height, stride);
    }

    @Override
    public void close() {
        if (handle != 0) {
            destroy(handle);
            handle = 0;
        }
    }

    private static native long create(int rows, int sceneWidth, int sceneHeight, int maxFrames);

    private static native void destroy(long handle);

    private static native int frameCount(long handle);

    private static native long timestampMs(long handle, int index);

    private static native int hold(long handle, int index);

    private static native float[] rotation(long handle, int index);

    private static native byte[] frame(long handle, int index);

    private static native double[] score(long handle, String infoJson, int[] shotFrames, byte[] rgba, int width,
        int height, int stride);
}
