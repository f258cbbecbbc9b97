package com.kestova.demo;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import javax.imageio.ImageIO;

/**
 * What every section gets: the output folder, the project's tools, image writing, and the console: a progress
 * line for what a section does now and lines of their own for its results.
 */
final class DemoContext {

    private final Path out;
    private final Path tools;
    private final boolean small;
    private final ProgressLine line;
    private String stage = "";

    DemoContext(Path out, boolean small, ProgressLine line) {
        this.out = out;
        this.tools = Paths.get(System.getProperty("pano.bin", "build/bin"));
        this.small = small;
        this.line = line;
    }

    Path out() {
        return out;
    }

    /** True when the sections run on small inputs (short sweeps), to make the report quickly. */
    boolean small() {
        return small;
    }

    /** Section {@code index} (from 1) of {@code count} starts: the progress line names it from now on. */
    void section(int index, int count, String title) {
        stage = String.format(Locale.ROOT, "%d/%d %s", index, count, title.split("[:(]")[0].trim());
        step("starting");
    }

    /** What the section does now, on the progress line. */
    void step(String what) {
        line.update(String.format(Locale.ROOT, "[%s, %.0f s] %s", stage, line.elapsed(), what));
    }

    /** A result worth keeping: a line of its own on the console. */
    void result(String text) {
        line.print(text);
    }

    /** Writes R, G, B, A pixels as {@code name} in the output folder and returns the name. */
    String writePng(String name, byte[] rgba, int width, int height) throws IOException {
        Png.write(out.resolve(name), rgba, width, height);
        step("wrote " + name + " (" + width + " x " + height + ")");
        return name;
    }

    /** Writes a picture as PNG {@code name} in the output folder and returns the name. */
    String writeImage(String name, BufferedImage image) throws IOException {
        if (!ImageIO.write(image, "png", out.resolve(name).toFile())) {
            throw new IOException("no PNG writer for " + name);
        }
        step("wrote " + name + " (" + image.getWidth() + " x " + image.getHeight() + ")");
        return name;
    }

    /** Runs one of the project's command-line tools; fails with what it printed when it fails. */
    void runTool(String tool, String... args) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>();
        command.add(tools.resolve(tool).toString());
        command.addAll(List.of(args));
        step("running " + tool);
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        String output = new String(process.getInputStream().readAllBytes()).trim();
        if (process.waitFor() != 0) {
            throw new IOException(String.join(" ", command) + " failed: " + output);
        }
    }
}
