package com.kestova.bench;

import com.kestova.cvml.ImageStitcher;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * ImageStitcher.track through Java on the sweep the native harness tracked, printed beside its figures: the cost
 * of crossing JNI and pinning the 1.8 MB preview array. Same calls as the native run: free mode, a rotation
 * reading before every frame, three passes, each track call timed as wall time.
 *
 * <p>Usage: {@code CaptureTrackBench <sweep folder> <native results file>}
 */
public final class CaptureTrackBench {

    private static final Pattern ROTATION = Pattern.compile("\"rotationMatrix\":\\[([^\\]]*)\\]");

    private CaptureTrackBench() {
    }

    public static void main(String[] args) throws IOException {
        if (args.length != 2) {
            System.err.println("usage: CaptureTrackBench <sweep folder> <native results file>");
            System.exit(2);
        }
        Path folder = Paths.get(args[0]);
        Map<String, Double> nativeFigures = NativeFigures.read(Paths.get(args[1]));
        List<float[]> readings = new ArrayList<>();
        for (String line : Files.readAllLines(folder.resolve("sweep.json"), StandardCharsets.UTF_8)) {
            Matcher m = ROTATION.matcher(line);
            if (m.find()) {
                String[] parts = m.group(1).split(",");
                float[] values = new float[parts.length];
                for (int k = 0; k < parts.length; k++) {
                    values[k] = Float.parseFloat(parts[k]);
                }
                readings.add(values);
            }
        }
        List<byte[]> frames = new ArrayList<>();
        for (int i = 0; i < readings.size(); i++) {
            frames.add(Files.readAllBytes(folder.resolve(String.format(Locale.ROOT, "frame_%05d.nv21", i))));
        }
        Path task = Files.createTempDirectory("capture-track-bench");
        ImageStitcher stitcher = new ImageStitcher();
        stitcher.init("", "", "", true, true, 1200, 800, 960, 1280);
        stitcher.start(task.toString(), true);
        List<Double> ms = new ArrayList<>();
        for (int pass = 0; pass < 3; pass++) {
            for (int i = 0; i < frames.size(); i++) {
                stitcher.updateSensor(readings.get(i));
                long start = System.nanoTime();
                stitcher.track(frames.get(i));
                ms.add((System.nanoTime() - start) / 1e6);
            }
        }
        stitcher.free();
        double[] sorted = ms.stream().mapToDouble(Double::doubleValue).sorted().toArray();
        double median = sorted[sorted.length / 2];
        double p99 = sorted[Math.min(sorted.length - 1, (int) (0.99 * sorted.length))];
        System.out.printf(Locale.ROOT, "%-34s %8.3f %8.3f %7d%n", "Java", median, p99, sorted.length);
        System.out.printf(Locale.ROOT, "Java - C++: median %+.3f ms, p99 %+.3f ms (goal: at most +0.4 ms)%n",
            median - nativeFigures.get("cppMedian"), p99 - nativeFigures.get("cppP99"));
        try (var files = Files.walk(task)) {
            files.sorted((a, b) -> b.compareTo(a)).forEach(p -> p.toFile().delete());
        }
    }
}
