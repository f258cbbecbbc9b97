package com.kestova.demo;

/**
 * The libraries' Android log lines, and whatever the runtimes beneath them print on standard error, sent to a file
 * while the demo runs (through the demo's own small native library, libpanodemo.so). Standard error is the file
 * meanwhile: the demo's own messages go to standard output.
 */
final class EngineLog {

    static {
        System.loadLibrary("panodemo");
    }

    private EngineLog() {
    }

    /**
     * From now on every Android log line and standard error go to {@code path}, started afresh; with
     * {@code verbose} standard error stays on the console and the Android log lines show there as well.
     */
    static native void open(String path, boolean verbose);

    /** Gives standard error back to the console and returns the number of lines in the file. */
    static native long close();
}
