package com.kestova.demo;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import javax.imageio.ImageIO;

/** What every section gets: the output folder, the project's tools, image writing and progress printing. */
final class DemoContext {

    private final Path out;
    private final Path tools;
    private final long start = System.nanoTime();

    DemoContext(Path out) {
        this.out = out;
        this.tools = Paths.get(System.getProperty("pano.bin", "build/bin"));
    }

    Path out() {
        return out;
    }

    /** Writes R, G, B, A pixels as {@code name} in the output folder and returns the name. */
    String writePng(String name, byte[] rgba, int width, int height) throws IOException {
        Png.write(out.resolve(name), rgba, width, height);
        progress("  " + name + " (" + width + " x " + height + ")");
        return name;
    }

    /** Writes a picture as PNG {@code name} in the output folder and returns the name. */
    String writeImage(String name, BufferedImage image) throws IOException {
        if (!ImageIO.write(image, "png", out.resolve(name).toFile())) {
            throw new IOException("no PNG writer for " + name);
        }
        progress("  " + name + " (" + image.getWidth() + " x " + image.getHeight() + ")");
        return name;
    }

    /** Runs one of the project's command-line tools, its output shown as progress; fails when it fails. */
    void runTool(String tool, String... args) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>();
        command.add(tools.resolve(tool).toString());
        command.addAll(List.of(args));
        progress("  " + String.join(" ", command));
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        String output = new String(process.getInputStream().readAllBytes()).trim();
        if (process.waitFor() != 0) {
            throw new IOException(tool + " failed: " + output);
        }
        String[] lines = output.split("\r?\n|\r");
        progress("  " + lines[lines.length - 1]);
    }

    void progress(String message) {
        System.out.printf("[%6.2f s] %s%n", (System.nanoTime() - start) / 1e9, message);
    }
}
