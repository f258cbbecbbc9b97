package com.kestova.demo;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The parts of a simulated sweep (the folder pano-sweep writes) that the demo shows: the buffer and upright
 * sizes, and per frame its raw buffer file, ground-truth homography (upright frame pixels to scene pixels),
 * rotation-vector reading and stop.
 * sweep.json holds one top-level key per line and one frame per line, so each is read with a pattern.
 */
final class SweepFile {

    /** One frame of the sweep. */
    static final class Frame {
        final String file;
        final long timestamp;
        final double[] homography;
        final float[] rotation; // the rotation-vector sensor's matrix, row-major
        final int hold; // the stop the phone is held at, -1 while moving

        Frame(String file, long timestamp, double[] homography, float[] rotation, int hold) {
            this.file = file;
            this.timestamp = timestamp;
            this.homography = homography;
            this.rotation = rotation;
            this.hold = hold;
        }
    }

    final Path folder;
    final int bufferWidth;
    final int bufferHeight;
    final int uprightWidth;
    final int uprightHeight;
    final List<Frame> frames = new ArrayList<>();

    SweepFile(Path folder) throws IOException {
        this.folder = folder;
        String buffer = null;
        String upright = null;
        for (String line : Files.readAllLines(folder.resolve("sweep.json"), StandardCharsets.UTF_8)) {
            String trimmed = line.trim();
            if (trimmed.startsWith("\"buffer\"")) {
                buffer = trimmed;
            } else if (trimmed.startsWith("\"upright\"")) {
                upright = trimmed;
            } else if (trimmed.startsWith("{\"file\"")) {
                double[] rotation = numbers(trimmed, "rotationMatrix");
                float[] values = new float[rotation.length];
                for (int k = 0; k < rotation.length; k++) {
                    values[k] = (float) rotation[k];
                }
                frames.add(new Frame(text(trimmed, "file"), (long) number(trimmed, "timestamp"),
                    numbers(trimmed, "homography"), values, (int) number(trimmed, "hold")));
            }
        }
        if (buffer == null || upright == null || !"nv21".equals(text(buffer, "format"))) {
            throw new IOException("not a sweep of NV21 buffers: " + folder);
        }
        bufferWidth = (int) number(buffer, "width");
        bufferHeight = (int) number(buffer, "height");
        uprightWidth = (int) number(upright, "width");
        uprightHeight = (int) number(upright, "height");
    }

    byte[] readBuffer(Frame frame) throws IOException {
        return Files.readAllBytes(folder.resolve(frame.file));
    }

    private static String text(String line, String key) throws IOException {
        return find(line, "\"" + key + "\":\"([^\"]*)\"");
    }

    private static double number(String line, String key) throws IOException {
        return Double.parseDouble(find(line, "\"" + key + "\":(-?[0-9.eE+-]+)"));
    }

    private static double[] numbers(String line, String key) throws IOException {
        String[] parts = find(line, "\"" + key + "\":\\[([^\\]]*)\\]").split(",");
        double[] values = new double[parts.length];
        for (int i = 0; i < parts.length; i++) {
            values[i] = Double.parseDouble(parts[i]);
        }
        return values;
    }

    private static String find(String line, String regex) throws IOException {
        Matcher m = Pattern.compile(regex).matcher(line);
        if (!m.find()) {
            throw new IOException("sweep.json: no match for " + regex);
        }
        return m.group(1);
    }
}
