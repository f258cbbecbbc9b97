package com.kestova.bench;

import com.kestova.retail.pellora.PanoSnapLib.PanoSnapLib;
import com.kestova.retail.pellora.PanoSnapLib.SnapInput;
import com.kestova.retail.pellora.PanoSnapLib.SnapOutput;
import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * Tracking (action 0) of the snap stitcher through Java on the sweep the native benchmark timed, printed beside
 * the native figures (read from its results file): the cost of crossing JNI, copying the camera buffer in and
 * writing the output object. Passes as the native run: reset, snap frame 0, track every later frame. Each
 * nativeRunInterface call is timed as wall time; the CPU time of the whole process (the native library's worker
 * threads included, the JVM's own threads adding a little) is read around all tracking calls together, since the
 * JVM reports it in coarse steps, and given as a mean per call.
 *
 * <p>Usage: {@code SnapTrackBench <sweep folder> <native results file>}
 */
public final class SnapTrackBench {

    private static final int PASSES = 4;
    private static final com.sun.management.OperatingSystemMXBean OS =
        (com.sun.management.OperatingSystemMXBean) ManagementFactory.getOperatingSystemMXBean();

    private SnapTrackBench() {
    }

    public static void main(String[] args) throws IOException {
        if (args.length != 2) {
            System.err.println("usage: SnapTrackBench <sweep folder> <native results file>");
            System.exit(2);
        }
        Path folder = Paths.get(args[0]);
        Map<String, Double> nativeFigures = NativeFigures.read(Paths.get(args[1]));
        List<byte[]> frames = new ArrayList<>();
        for (int i = 0; Files.exists(frameFile(folder, i)); i++) {
            frames.add(Files.readAllBytes(frameFile(folder, i)));
        }
        int width = nativeFigures.get("uprightWidth").intValue();
        int height = nativeFigures.get("uprightHeight").intValue();

        PanoSnapLib lib = new PanoSnapLib();
        lib.initLib();
        List<Double> wall = new ArrayList<>();
        long cpuNanos = 0;
        int failures = 0;
        for (int pass = 0; pass < PASSES; pass++) {
            run(lib, input(frames.get(0), width, height, PanoSnapLib.ACTION_RESET, 0));
            if (run(lib, input(frames.get(0), width, height, PanoSnapLib.ACTION_SNAP, 0)) != PanoSnapLib.RESULT_OK) {
                throw new IllegalStateException("the first snap failed");
            }
            long cpuStart = OS.getProcessCpuTime();
            for (int i = 1; i < frames.size(); i++) {
                SnapInput in = input(frames.get(i), width, height, PanoSnapLib.ACTION_TRACK, i);
                SnapOutput out = new SnapOutput();
                long start = System.nanoTime();
                int result = lib.nativeRunInterface(in, out);
                wall.add((System.nanoTime() - start) / 1e6);
                failures += result == PanoSnapLib.RESULT_OK ? 0 : 1;
            }
            cpuNanos += OS.getProcessCpuTime() - cpuStart;
        }
        double[] w = print("Java, wall", wall);
        double cpuMean = cpuNanos / 1e6 / wall.size();
        System.out.printf(Locale.ROOT, "%-34s %44.2f%n", "Java, process CPU (mean only)", cpuMean);
        System.out.printf(Locale.ROOT, "Java / facade: wall median %.2f, p95 %.2f; CPU mean %.2f%n",
            w[0] / nativeFigures.get("facadeMedian"), w[1] / nativeFigures.get("facadeP95"),
            cpuMean / nativeFigures.get("facadeCpuMean"));
        System.out.printf(Locale.ROOT, "Java / chain: wall median %.2f, p95 %.2f; CPU mean %.2f; tracking failures "
            + "%d of %d%n", w[0] / nativeFigures.get("chainMedian"), w[1] / nativeFigures.get("chainP95"),
            cpuMean / nativeFigures.get("chainCpuMean"), failures, wall.size());
    }

    /** Prints median, p95, p99, mean of the milliseconds; returns median and p95. */
    private static double[] print(String name, List<Double> millis) {
        double[] sorted = millis.stream().mapToDouble(Double::doubleValue).sorted().toArray();
        double median = sorted[sorted.length / 2];
        double p95 = percentile(sorted, 0.95);
        System.out.printf(Locale.ROOT, "%-34s %8.2f %8.2f %8.2f %8.2f %7d%n", name, median, p95,
            percentile(sorted, 0.99), Arrays.stream(sorted).average().orElse(0), sorted.length);
        return new double[] {median, p95};
    }

    private static Path frameFile(Path folder, int index) {
        return folder.resolve(String.format(Locale.ROOT, "frame_%05d.nv21", index));
    }

    private static int run(PanoSnapLib lib, SnapInput in) {
        return lib.nativeRunInterface(in, new SnapOutput());
    }

    private static SnapInput input(byte[] frame, int width, int height, int action, int index) {
        SnapInput in = new SnapInput();
        in.bufferWidth = width;
        in.bufferHeight = height;
        in.orientation = 90;
        in.imgbuffer = frame;
        in.isUnitImage = action;
        in.curIndexFrame = index;
        in.curIndexUUID = "";
        in.curTime = Integer.toString(index);
        in.logPath = "";
        return in;
    }

    private static double percentile(double[] sorted, double q) {
        return sorted[Math.min(sorted.length - 1, (int) Math.ceil(q * sorted.length) - 1)];
    }
}
