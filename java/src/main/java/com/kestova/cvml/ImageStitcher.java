package com.kestova.cvml;

import android.graphics.Bitmap;

/**
 * Guided capture stitcher (libshelfsweep): follows the phone from camera preview frames and motion sensor
 * readings, tells the operator where to point and when to hold still, shoots automatically when the view has
 * been held on target, and stitches every shot into a panorama and a task folder.
 *
 * <h2>Life of a task</h2>
 *
 * {@link #init} (once per preview and panorama size) &rarr; {@link #start} (a task folder, free or guided mode)
 * &rarr; per preview frame {@link #track}, at sensor rate {@link #updateSensor} &rarr; when position 2 of
 * {@link #getTrackingStatus} is 1, {@link #stitch} &rarr; optionally {@link #deleteLastImage} &rarr; {@link #stop}
 * &rarr; {@link #start} again or {@link #free}.
 *
 * <p>The natives are instance methods, but the library keeps one engine for the whole process: every instance
 * shares it.
 *
 * <h2>Threads</h2>
 *
 * The lifecycle calls, {@code track}, {@code stitch}, {@code deleteLastImage}, {@code getTrackingStatus},
 * {@code getLastImagePath} and {@code evaluateFPS} are serialised by the library, so the camera thread may track
 * while the UI thread stitches and polls the status. {@code updateSensor} (sensor thread) and
 * {@code shootManually} take only small locks of their own and never wait for a frame being tracked;
 * {@code errorMessage} may be called at any time.
 *
 * <h2>Result codes</h2>
 *
 * Every {@code int} result is one of the codes below ({@link #errorMessage} gives its English or Chinese
 * message). Besides the engine's own outcomes, the library answers calls it cannot serve as follows; in each of
 * these cases nothing is changed and no array or bitmap is written:
 *
 * <table>
 * <caption>Refused calls</caption>
 * <tr><th>call</th><th>result</th></tr>
 * <tr><td>{@code track}, {@code stitch}, {@code deleteLastImage} without a successful {@code init} or without a
 * running task</td><td>{@link #SDK_NOT_INITIALIZED} (310)</td></tr>
 * <tr><td>{@code stitch} when {@code track} has reported no new shot (none yet, the same shot a second time, or
 * the report was voided by {@code deleteLastImage} or {@code start})</td><td>310, the task unchanged</td></tr>
 * <tr><td>{@code track} while the task holds its largest number of shots (100)</td>
 * <td>{@link #EXCEED_MAX_IMAGE_NUMBER} (200)</td></tr>
 * <tr><td>{@code track} with a null array or one shorter than one NV21 preview frame
 * (previewWidth &times; previewHeight &times; 3 / 2 bytes)</td><td>{@link #INVALID_PREVIEW_SIZE} (303)</td></tr>
 * <tr><td>{@code stitch}, {@code deleteLastImage} with a bitmap that is null, not ARGB_8888, not exactly
 * panoWidth &times; panoHeight, the same bitmap for both, or whose pixels cannot be locked</td>
 * <td>{@link #INVALID_PANORAMA_SIZE} (302)</td></tr>
 * <tr><td>any call that fails unexpectedly inside the library (logged, tag "ImageStitcher")</td>
 * <td>{@link #OUT_OF_MEMORY} (307) from the {@code int} methods, nothing from the {@code void} ones, null from
 * {@code getTrackingStatus}, {@code errorMessage} and {@code getLastImagePath}</td></tr>
 * </table>
 *
 * <p>{@code updateSensor} drops a reading that is null, shorter than the device's sensor gives (9 values of the
 * rotation matrix with a gyroscope, 3 of gravity without) or not finite. {@code getTrackingStatus} before the first
 * frame is an empty array; {@code getLastImagePath} without a shot in the running or stopped task is "". Null
 * strings are read as empty ({@code start} with a null folder answers {@link #INVALID_TASK_DIRECTORY}). Strings are
 * passed in JNI's modified UTF-8, which differs from UTF-8 only for characters outside the Basic Multilingual Plane:
 * do not use those in a task folder's path.
 *
 * <p>Two codes are never produced by the library: {@link #LOW_STITCHING_QUALITY} (201; a shot whose alignment
 * failed is placed by its pose instead) and 305, 306, 308, 309. {@link #RETURN_TO_LAST_LOCATION} (202) is both the
 * per-frame status after tracking has been lost for 3 s and the <em>success</em> result of
 * {@code deleteLastImage}: the operator should go back to where the now latest shot was taken.
 *
 * <h2>Guidance codes</h2>
 *
 * Each code names the turn that brings the view back within tolerance (guided mode, checked in this order):
 * {@link #TURN_RIGHT} (107) when the view has turned left of the shelf's square-on direction by more than 3&deg;,
 * {@link #TURN_LEFT} (108) when it has turned right; {@link #TURN_TOP} (109) when it points more than 10&deg; below
 * the row's first shot, {@link #TURN_BOTTOM} (110) above it; {@link #TURN_CLOCKWISE} (111) when the phone is
 * rolled counter-clockwise (as the operator sees it) by more than 3&deg;, {@link #TURN_COUNTER_CLOCKWISE} (112)
 * when it is rolled clockwise. {@link #TOO_FAR} (104) and {@link #TOO_CLOSE} (105) ask to step closer or back.
 */
public class ImageStitcher {

    public static final int OK = 0;
    public static final int INVALID_ORIENTATION = 100;
    public static final int TOO_FEW_FEATURES = 101;
    public static final int TOO_FEW_MATCHES = 102;
    public static final int OFF_THE_LINE = 103;
    public static final int TOO_FAR = 104;
    public static final int TOO_CLOSE = 105;
    public static final int DO_NOT_MOVE = 106;
    public static final int TURN_RIGHT = 107;
    public static final int TURN_LEFT = 108;
    public static final int TURN_TOP = 109;
    public static final int TURN_BOTTOM = 110;
    public static final int TURN_CLOCKWISE = 111;
    public static final int TURN_COUNTER_CLOCKWISE = 112;
    public static final int EXCEED_MAX_IMAGE_NUMBER = 200;
    public static final int LOW_STITCHING_QUALITY = 201;
    public static final int RETURN_TO_LAST_LOCATION = 202;
    public static final int CANNOT_DELETE_FIRST_IMAGE = 203;
    public static final int INVALID_TASK_DIRECTORY = 300;
    public static final int FAILED_TO_SAVE_IMAGE = 301;
    public static final int INVALID_PANORAMA_SIZE = 302;
    public static final int INVALID_PREVIEW_SIZE = 303;
    public static final int INVALID_PREVIEW_ASPECT_RATIO = 304;
    public static final int OUT_OF_MEMORY = 307;
    public static final int SDK_NOT_INITIALIZED = 310;
    public static final int FAILED_TO_INITIALIZE_LOGGER = 311;
    public static final int NO_GYROSCOPE = 312;
    public static final int NO_SENSOR = 313;

    static {
        System.loadLibrary("shelfsweep");
    }

    /**
     * Initialises the engine for a preview and panorama size, freeing a previous initialisation (and its task).
     *
     * @param s1 stored, not used (may be null)
     * @param hasGyroscope the device has a rotation-vector sensor: {@link #updateSensor} then takes its 3 &times; 3
     *     rotation matrix, and guided mode is possible
     * @param hasGravity the device has a gravity sensor (readings of 3 values when there is no gyroscope)
     * @param panoWidth width of the panorama bitmaps given to {@link #stitch}
     * @param previewWidth the preview frame's short side (rows of its landscape NV21 buffer); with previewHeight in
     *     the ratio 3 : 4 and both even, e.g. 960 &times; 1280
     * @return {@link #OK}, {@link #NO_SENSOR}, {@link #INVALID_PANORAMA_SIZE}, {@link #INVALID_PREVIEW_SIZE},
     *     {@link #INVALID_PREVIEW_ASPECT_RATIO} or {@link #OUT_OF_MEMORY}
     */
    public native int init(String s1, String s2, String s3, boolean hasGyroscope, boolean hasGravity, int panoWidth,
        int panoHeight, int previewWidth, int previewHeight);

    /** Ends a running task and releases the engine's buffers; safe in any state. */
    public native void free();

    /**
     * Starts a task in an existing folder, ending a running one.
     *
     * @param freeMode free (hand-held, no path) mode; false: guided rows and columns (needs a gyroscope)
     * @return {@link #OK}, {@link #SDK_NOT_INITIALIZED}, {@link #NO_GYROSCOPE} (a running task then goes on
     *     unchanged), {@link #INVALID_TASK_DIRECTORY} or {@link #FAILED_TO_INITIALIZE_LOGGER}
     */
    public native int start(String taskDir, boolean freeMode);

    /** Ends the task; its folder and the panorama stay as they are. */
    public native void stop();

    /**
     * Tracks one preview frame.
     *
     * @param nv21 the camera's landscape NV21 frame: previewWidth rows of previewHeight luma bytes, then the
     *     interleaved V/U plane
     * @return the frame's status: 0 or a guidance code; see {@link #getTrackingStatus} for whether it became a shot
     */
    public native int track(byte[] nv21);

    /**
     * Stitches the shot {@link #track} reported and redraws both bitmaps: the whole panorama into {@code pano},
     * the latest shot with its neighbours into {@code roi}. Both ARGB_8888, exactly panoWidth &times;
     * panoHeight; any row stride.
     *
     * @return {@link #OK}; {@link #FAILED_TO_SAVE_IMAGE} when the shot's JPEG cannot be written (the shot stays
     *     pending: call again) or when info.json or preview.jpg cannot (the shot is stitched; the next call
     *     rewrites both); or a refusal of the table above
     */
    public native int stitch(Bitmap pano, Bitmap roi);

    /**
     * Removes the latest shot and redraws both bitmaps.
     *
     * @return {@link #RETURN_TO_LAST_LOCATION} on success, {@link #CANNOT_DELETE_FIRST_IMAGE} with one shot,
     *     {@link #FAILED_TO_SAVE_IMAGE}, or a refusal of the table above
     */
    public native int deleteLastImage(Bitmap pano, Bitmap roi);

    /**
     * One sensor reading: the rotation-vector sensor's 3 &times; 3 rotation matrix (row-major, as
     * {@code SensorManager.getRotationMatrixFromVector} gives it) with a gyroscope, else the gravity vector.
     */
    public native void updateSensor(float[] values);

    /**
     * The overlay of the latest frame: [tracked (1/0), status, new shot (1/0), hold progress, width, height,
     * shootDistance, centre x, y, outline (4 points), guide outline (4 points), grid position of the latest shot,
     * target position (when there is a direction)], coordinates in pixels of the 240 &times; 320 tracking plane:
     * 1, 27 or 29 values; empty before the first frame.
     */
    public native float[] getTrackingStatus();

    /** The message of a result code, English or Chinese; unknown codes give "Unknown Error (code)". */
    public native String errorMessage(int code, boolean chinese);

    /**
     * Path of the latest shot's JPEG in the task folder, or "" without one. A stopped task keeps its shots: the path
     * stays until the next {@code start} or {@code free}.
     */
    public native String getLastImagePath();

    /** Frames per second of the tracking front end on the image at {@code imagePath}; 0 when it cannot be read. */
    public native double evaluateFPS(String imagePath);

    /**
     * Makes the next tracked frame's position the planned one, when it lies between 0.1 and 0.9 grid steps from
     * the latest shot: in free mode the next shot is wanted there, in guided mode (first row, moving right) the
     * rows end there.
     */
    public native void shootManually();
}
