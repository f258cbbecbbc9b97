package com.kestova.platform;

import java.util.Arrays;
import java.util.List;

/**
 * Records what the libraries write to the Android log while a test runs. The log is process-wide, so the
 * messages of every library loaded in the JVM are seen.
 */
public final class LogProbe {
    static {
        System.loadLibrary("platformprobe");
    }

    private LogProbe() {
    }

    /** Starts recording, dropping anything recorded before. */
    public static native void start();

    /** Stops recording and returns the messages as "P/tag: message" lines (P: V, D, I, W, E or F). */
    public static List<String> stop() {
        return Arrays.asList(stopRecording());
    }

    private static native String[] stopRecording();
}
