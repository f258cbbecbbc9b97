package com.kestova.demo;

import java.io.PrintStream;

/**
 * The console's progress line. On a terminal one line rewritten in place (at most ten times a second), with the
 * lines given to {@link #print} above it; elsewhere the same text as a plain line at most once every ten seconds
 * since the last line written, so that a log keeps a trace without a line per step.
 */
final class ProgressLine {

    private static final long TERMINAL_PERIOD_NANOS = 100_000_000L;
    private static final long PLAIN_PERIOD_NANOS = 10_000_000_000L;

    private final PrintStream out;
    private final boolean terminal;
    private final long start = System.nanoTime();
    private long lastWritten = start;
    private boolean drawnOnce;
    private boolean shown;
    private String text = "";

    ProgressLine(PrintStream out, boolean terminal) {
        this.out = out;
        this.terminal = terminal;
    }

    /** Seconds since the line was made. */
    double elapsed() {
        return (System.nanoTime() - start) / 1e9;
    }

    /** Shows {@code line} when the rate allows. */
    void update(String line) {
        text = line;
        long now = System.nanoTime();
        long period = terminal ? TERMINAL_PERIOD_NANOS : PLAIN_PERIOD_NANOS;
        if ((terminal && !drawnOnce) || now - lastWritten >= period) {
            draw();
        }
    }

    /** Writes {@code line} as a line of its own; on a terminal the progress line is drawn again below it. */
    void print(String line) {
        if (terminal && shown) {
            out.print("\r\033[K");
        }
        out.println(line);
        shown = false;
        lastWritten = System.nanoTime();
        if (terminal && !text.isEmpty()) {
            draw();
        }
        out.flush();
    }

    /** Takes the progress line off a terminal. */
    void clear() {
        if (terminal && shown) {
            out.print("\r\033[K");
            out.flush();
        }
        shown = false;
        text = "";
    }

    private void draw() {
        if (terminal) {
            out.print("\r" + (text.length() > 79 ? text.substring(0, 79) : text) + "\033[K");
            shown = true;
        } else {
            out.println(text);
        }
        out.flush();
        drawnOnce = true;
        lastWritten = System.nanoTime();
    }
}
