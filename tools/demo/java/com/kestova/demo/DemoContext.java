package com.kestova.demo;

import java.io.IOException;
import java.nio.file.Path;

/** What every section gets: the output folder, image writing and progress printing. */
final class DemoContext {

    private final Path out;
    private final long start = System.nanoTime();

    DemoContext(Path out) {
        this.out = out;
    }

    /** Writes R, G, B, A pixels as {@code name} in the output folder and returns the name. */
    String writePng(String name, byte[] rgba, int width, int height) throws IOException {
        Png.write(out.resolve(name), rgba, width, height);
        progress("  " + name + " (" + width + " x " + height + ")");
        return name;
    }

    void progress(String message) {
        System.out.printf("[%6.2f s] %s%n", (System.nanoTime() - start) / 1e9, message);
    }
}
