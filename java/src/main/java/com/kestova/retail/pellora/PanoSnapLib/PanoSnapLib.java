package com.kestova.retail.pellora.PanoSnapLib;

/**
 * The snap stitcher, done natively by {@code libsnappano}: follows the live camera preview against the last
 * snapped picture, tells where that picture lies in the view (the hint box), snaps pictures into a panorama and
 * describes the stitch as a JSON document.
 *
 * <p>Every piece of work is one synchronous call of {@link #nativeRunInterface} with an input object (see
 * {@link SnapInput}) and an output object (see {@link SnapOutput}); the action is the input's
 * {@code isUnitImage}: {@link #ACTION_TRACK}, {@link #ACTION_SNAP}, {@link #ACTION_DELETE_LAST},
 * {@link #ACTION_RESET} or {@link #ACTION_STITCHING_INFO}. The objects are found by their field and method
 * names, so any classes with those members serve.
 *
 * <p>The natives are <b>instance</b> methods; the library keeps one process-wide stitcher whatever the number of
 * {@code PanoSnapLib} objects. Calls are serialised natively, so two threads cannot corrupt the stitcher, but
 * the stitch is one sequence of actions and is meant to be driven from one thread.
 */
public final class PanoSnapLib {

    static {
        System.loadLibrary("snappano");
    }

    /** Track a live preview frame: fills the hint box, overlap and status. */
    public static final int ACTION_TRACK = 0;
    /**
     * Snap the frame: the first snap starts the panorama. A further snap is matched against the last one by its
     * features, and the match is checked against what the tracking of the previews since that snap predicts: a
     * match that places the picture elsewhere is checked by an alignment refined from the tracking's
     * prediction: when that arrives at the match, the match holds (the prediction was rough); when it stays at
     * the prediction, it replaces the match (on a shelf of one product repeated, the features may match a
     * neighbouring facing); when it ends elsewhere or does not converge, the snap is refused with
     * {@link #RESULT_SNAP_OFF_TRACK}.
     */
    public static final int ACTION_SNAP = 1;
    /** Delete the last snapped picture. */
    public static final int ACTION_DELETE_LAST = 2;
    /** Forget everything: the next action starts afresh. */
    public static final int ACTION_RESET = 3;
    /** Put the stitching-info JSON document into the output's {@code stitchingInfo}. */
    public static final int ACTION_STITCHING_INFO = 4;

    /** Buffer format of NV21 camera frames (3 means the same). */
    public static final int FORMAT_NV21 = 2;

    public static final int RESULT_OK = 0;
    /** Buffer too small (below 11 pixels a side), too short for its sizes, odd sizes, sides above 8192 or in a
     *  ratio above 16, an unknown format or orientation, or input or output objects that lack a member. */
    public static final int RESULT_BAD_INPUT = -100;
    /** An unexpected failure inside the stitcher; the next call works. */
    public static final int RESULT_EXCEPTION = -1000;
    /** The live frame could not be tracked, or a snap could not be matched. */
    public static final int RESULT_TRACK_FAILED = -1001;
    /** A snap while the tracker holds fewer than two frames. */
    public static final int RESULT_TOO_FEW_FRAMES = -1002;
    /** An action code outside 0-4. */
    public static final int RESULT_UNKNOWN_ACTION = -1003;
    /** Delete-last with nothing to delete. */
    public static final int RESULT_NOTHING_TO_DELETE = -1005;
    /** The picture's outline in the panorama is implausible. */
    public static final int RESULT_STRANGE_POLYGON = -1006;
    /** The panorama would be too large. */
    public static final int RESULT_PANORAMA_TOO_LARGE = -1008;
    /** The pictures have no area. */
    public static final int RESULT_EMPTY_FRAMES = -1009;
    /** The rendered panorama is over the size limit. */
    public static final int RESULT_PANORAMA_OVERSIZE = -1010;
    /**
     * A snap whose match against the last snap disagrees with the tracking, and that could not be aligned from
     * the tracking's prediction either: nothing was added and the tracking goes on. Keep tracking and snap
     * again.
     */
    public static final int RESULT_SNAP_OFF_TRACK = -1011;

    /** A fixed greeting from the native library. */
    public native String stringFromJNI();

    /** Creates the process-wide stitcher if it does not exist yet; returns 1. */
    public native int initLib();

    /**
     * Runs one action.
     *
     * <p>The input object's fields are read first; then the output object's fields are written, allocating its
     * arrays through its {@code initPanoramaImageBuffer(int)} and {@code initPixelCorrespondance(int)} methods.
     * A null object, an object without one of the members listed in {@link SnapInput} and {@link SnapOutput}, or
     * a {@code currentHomography} that is null or shorter than 9 is refused with {@link #RESULT_BAD_INPUT} before
     * anything happens, the objects untouched. A null {@code imgbuffer}, or one shorter than the NV21 frame its
     * sizes describe, is refused the same way but the output object receives the values of a refused call. When
     * a callback throws, or leaves its array shorter than asked, the output stops there; the exception reaches
     * the caller. A call made from inside one of the callbacks is refused with {@link #RESULT_EXCEPTION}.
     *
     * @param input a {@link SnapInput} or any object with its fields
     * @param output a {@link SnapOutput} or any object with its fields and methods
     * @return one of the {@code RESULT_} codes
     */
    public native int nativeRunInterface(Object input, Object output);
}
