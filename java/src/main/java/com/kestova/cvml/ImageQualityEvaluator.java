package com.kestova.cvml;

import android.graphics.Bitmap;

/**
 * Shot quality evaluator (libshotgrade): runs a YOLOv5 detector and a U-Net segmenter on a photo and judges
 * whether the shot is usable.
 *
 * <p>The natives are instance methods, but the library keeps one detector and one segmenter for the whole
 * process: every instance shares them. Calls are serialised by the library.
 */
public class ImageQualityEvaluator {

    /** Quality values, at position 0 of {@link #evaluate}'s result. */
    public static final int GOOD = 0;
    public static final int LOW_COVERAGE = 1;
    public static final int TILTED = 2;
    public static final int FAILED = -1;

    static {
        System.loadLibrary("shotgrade");
    }

    /**
     * Loads the two models. An empty model path leaves that model simulating (a detection covering the whole
     * photo, a level segment). Once loaded, a model keeps its file: later calls with a path change nothing.
     *
     * @return true on success; false when a model cannot be loaded or a path is null (logged, tag
     *     "ImageQuality")
     */
    public native boolean init(String yoloModelPath, String yoloConfigPath, String unetModelPath);

    /**
     * Evaluates an ARGB_8888 bitmap.
     *
     * @return [quality, n, n x (score, l, t, r, b), m, m x (angle, x1, y1, x2, y2)]: the quality value
     *     ({@link #GOOD}: level and covered, {@link #LOW_COVERAGE}: the box enclosing every detection covers less of
     *     the photo than {@code areaThreshold}, {@link #TILTED}: a segment's angle in degrees or the spread of the
     *     angles exceeds {@code angleThreshold}), then the detections (fractions of the photo) and the segments
     *     (fractions of the mask). {@link #FAILED} with what was found so far when the bitmap cannot be read or a
     *     model fails (logged); null only when the library failed unexpectedly (logged).
     */
    public native float[] evaluate(Bitmap bitmap, float angleThreshold, float areaThreshold);
}
