package com.kestova.cvml;

import android.content.res.AssetManager;

/**
 * The streaming stitcher, done natively by {@code libstreampano}: takes a continuous stream of camera frames,
 * keeps keyframes chosen by their motion, matches each keyframe with the one before it on a background stitch
 * thread and, on {@link #stop}, assembles the panorama, writes it as "panorama.jpg" and reports it through the
 * result callback.
 *
 * <p><b>One engine per process.</b> Every method is static; {@link #init} creates the engine (replacing one that
 * exists) and {@link #release} destroys it. The three neural models (the unit detector, the learned keypoint model
 * and the learned matcher) are read once from the application's assets by the first {@code init} and kept until
 * {@code release}; "stream_pano_config.json" chooses the features ("SIFT" with brute-force matching "BF", or
 * "XFEATURE" with "LIGHTGLUE", which need the models "xfeat_2048_1280x720_fp16.onnx" and
 * "lighterglue_L3_fp16.onnx"; "best_int8.onnx" is the unit detector). A missing model asset is skipped.
 *
 * <p><b>Life.</b> {@code init} &rarr; {@code start} &rarr; {@code processFrame} for every camera frame &rarr;
 * {@code stop} (the result arrives through {@link OnResultCallback} before {@code stop} returns) or {@code reset}
 * (everything discarded, keyframe files deleted, no callback) &rarr; {@code start} again or {@code release}.
 * Keyframes are kept only between {@code start} and {@code stop}: a frame becomes one once the picture has moved
 * at least 10 pixels since the last keyframe (the frames' motions added up) and more than "key_frame_sep"
 * milliseconds have passed. After a stop, frames are still tracked and answered but never kept until the next
 * {@code start}, and after a reset they are ignored until the next {@code start}. A keyframe's files (named in {@link FrameDataOutput#localPath} and
 * {@link FrameDataOutput#compressedPath}) are written by the stitch thread after {@code processFrame} has named
 * them. {@code stop} keeps the keyframe files of the stitch; {@code reset} and {@code release} delete the files of
 * the keyframes still held.
 *
 * <p><b>Threads.</b> Calls are serialised natively: one lock guards the engine, and a call from another thread
 * waits for the current one. {@link OnErrorCallback#onError} arrives on the thread calling {@code processFrame}
 * (602: the frame could not be processed; 606: the keyframe store is full, stop the stitch) or on the stitch
 * thread (603: two keyframes could not be matched, the stitch is over, stop or reset; 604: stitching failed; 607:
 * nothing to assemble; 405: a file could not be written). {@link OnResultCallback#onResult} arrives on the stitch
 * thread while {@code stop} waits for it. The stitch thread is attached to the Java VM for each call and detached
 * afterwards.
 *
 * <p><b>What callbacks may do.</b> A callback on the application's thread (errors 602 and 606) may call
 * {@code stop}, {@code reset}, {@code start} or {@code processFrame}; it may not call {@code init} or
 * {@code release} (the engine is in use below it), which then return -1 or do nothing, with a log line. A callback
 * on the stitch thread may not use the engine at all, since {@code stop} and {@code reset} wait for that very
 * thread: {@code init}, {@code processFrame}, {@code start}, {@code stop}, {@code reset}, {@code release} and
 * {@code getUnitPrediction} called from there are refused (null, -1 or nothing) with a log line. An exception
 * thrown by a callback is printed and cleared; the engine carries on.
 *
 * <p><b>Refused input.</b> {@code processFrame} before {@code init} (logs "Stitcher instance is null"), with a null
 * object, a null {@code frameBuffer}, sides that are not positive or above 16384, odd sides for NV21 or NV12, or a
 * {@code frameBuffer} shorter than its format and sides need (width &times; height &times; 3 / 2 bytes for NV21 and
 * NV12, &times; 3 for BGR) returns null without touching the engine. A frame whose long side is more than 120 times
 * its short one (NV21 of 2 &times; 360, BGR of 3732 &times; 19) is refused by the engine before any work: motion
 * is measured on a copy whose long side is 240 pixels and that needs 2 pixels across; the frame is reported as 602,
 * logged "Error: a frame of W x H is too narrow for optical flow: ...", and answered with no keyframe.
 * {@code start}, {@code stop} and {@code reset} before {@code init} log "Stitcher instance is null" and do nothing
 * ({@code start} returns -1). {@code init} returns -1 for a null asset manager, callback or output directory, a
 * missing "stream_pano_config.json", an invalid configuration, and an output directory too long for the names of
 * the files written into it (more than 209 bytes in UTF-8); the reason is logged as "init failed: ...". No native
 * exception reaches Java.
 *
 * <p><b>Paths.</b> The output directory and the paths of the answers and the result cross in standard UTF-8, the
 * file system's encoding on Android: a folder named with any character (an emoji too) is the one {@link
 * java.io.File} names.
 */
public final class StreamPano {

    static {
        System.loadLibrary("streampano");
    }

    /** {@link FrameDataInput#bufferFormat} of an NV21 buffer (width &times; height &times; 3 / 2 bytes). */
    public static final int FORMAT_NV21 = 0;
    /** {@link FrameDataInput#bufferFormat} of an NV12 buffer. */
    public static final int FORMAT_NV12 = 1;
    /** {@link FrameDataInput#bufferFormat} of packed 8-bit B, G, R (width &times; height &times; 3 bytes). */
    public static final int FORMAT_BGR = 4;

    private StreamPano() {
    }

    /** A three-axis accelerometer reading (not read by the engine). */
    public static final class Accelerometer {
        public float x;
        public float y;
        public float z;
    }

    /** A three-axis gyroscope reading (not read by the engine). */
    public static final class Gyroscope {
        public float x;
        public float y;
        public float z;
    }

    /** One camera frame. The sensor members and {@code imuTimestamp} are not read. */
    public static final class FrameDataInput {
        public byte[] frameBuffer;
        /** {@link #FORMAT_NV21}, {@link #FORMAT_NV12} or {@link #FORMAT_BGR}; other formats are reported as 602. */
        public int bufferFormat;
        public int frameWidth;
        public int frameHeight;
        /** 90 when the frame must be turned clockwise to be upright (a phone held upright), else 0. */
        public int orientation;
        /** Milliseconds; keyframes are more than the configured "key_frame_sep" apart. */
        public long frameTimestamp;
        public Accelerometer accelerometer;
        public Gyroscope gyroscope;
        public long imuTimestamp;
    }

    /** A unit box as fractions of the upright frame: x and width of its width, y and height of its height. */
    public static final class Unit {
        public float x;
        public float y;
        public float width;
        public float height;

        public Unit() {
        }
    }

    /** The answer to one frame. */
    public static final class FrameDataOutput {
        /** The frame was kept as a keyframe; its files are named below. */
        public boolean isKeyframe;
        public int quality;
        /** 0 no movement, 1 the picture moved left, 2 right. */
        public int moveDirection;
        /** The keyframe's JPEG file ("" when not a keyframe). */
        public String localPath;
        /** Its reduced copy (a tenth of each side). */
        public String compressedPath;
        /** The shelf units found lately, carried along with the motion; null when there are none. */
        public Unit[] boxData;

        public FrameDataOutput() {
        }
    }

    /**
     * The assembled panorama. {@code homography} holds {@code numImages} row-major 3 &times; 3 matrices, one per
     * keyframe in order, mapping its upright full-resolution pixels into the panorama's layout; the written
     * picture is that layout moved to the top-left corner of the box around all mapped keyframe corners and, when
     * it was reduced to the configured limits, scaled by {@code panoWidth} over the box's width. {@code boxData} is
     * null.
     */
    public static final class StitchOutput {
        public int numImages;
        public float[] homography;
        public String panoPath;
        public int panoWidth;
        public int panoHeight;
        public float score;
        public int featureWidth;
        public int featureHeight;
        public Unit[] boxData;
    }

    /** Receives the panorama, on the stitch thread, while {@link #stop} waits. */
    public interface OnResultCallback {
        void onResult(StitchOutput output);
    }

    /** Receives error codes (see {@link #getErrorMessage}) on the thread that met them (see the class notes). */
    public interface OnErrorCallback {
        void onError(int code);
    }

    /** Never called by the engine. */
    public interface OnResetCallback {
        void onReset();
    }

    /**
     * Creates the engine from the assets of {@code assets}, writing keyframes and the panorama into
     * {@code outputDir} (created when missing). An engine that exists is released first (its stitch thread
     * joined, no result delivered). The three {@code reserved} arguments are not used.
     *
     * @return 0, or -1 (logged)
     */
    public static native int init(AssetManager assets, String outputDir, long reserved1, long reserved2, int reserved3,
            OnResultCallback resultCallback, OnErrorCallback errorCallback, OnResetCallback resetCallback);

    /**
     * Takes one camera frame.
     *
     * @return the answer, or null for a refused call (see the class notes)
     */
    public static native FrameDataOutput processFrame(FrameDataInput input);

    /**
     * Starts a stitch: resets first when one is running, then launches the stitch thread. The argument is not used.
     *
     * @return 0, or -1 (logged)
     */
    public static native int start(float reserved);

    /** Ends the stitch: the result (or an error) reaches its callback before this returns. */
    public static native void stop();

    /** Discards the stitch and deletes its keyframe files; no callback. */
    public static native void reset();

    /** Destroys the engine (deleting the files of the keyframes it holds) and releases the models. */
    public static native void release();

    /** "STREAM_PANO_SDK_V_0.0.2". */
    public static native String version();

    /** The message of an error code; "Unknown error code" for a code the library does not use. */
    public static native String getErrorMessage(int code);

    /**
     * The engine keeps no unit prediction for this query: an empty array, or null before {@link #init} or after
     * {@link #release} (logged "g_stitcherHandle is null").
     */
    public static native float[] getUnitPrediction();
}
