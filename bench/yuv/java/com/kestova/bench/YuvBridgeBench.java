package com.kestova.bench;

import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.HashMap;
import java.util.Locale;
import java.util.Map;

/**
 * Times every YuvUtils call through Java and prints it beside the native benchmark's figures for the same
 * work (libyuv called directly, and OpenCV), read from that benchmark's CSV output, with the ratios
 * Java / direct (the cost of crossing JNI, copying the arrays and checking the arguments) and OpenCV / direct.
 * Times are CPU time of the calling thread, which other work on a shared machine disturbs less than wall time.
 *
 * <p>Usage: {@code YuvBridgeBench <native benchmark CSV>}
 */
public final class YuvBridgeBench {

    private static final int[][] SIZES = {{1280, 720}, {1920, 1080}};
    private static final double MIN_SECONDS = 0.3;
    private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();

    private YuvBridgeBench() {
    }

    public static void main(String[] args) throws IOException {
        if (args.length != 1) {
            System.err.println("usage: YuvBridgeBench <native benchmark CSV>");
            System.exit(2);
        }
        Map<String, Double> nativeMicros = readCsv(Paths.get(args[0]));
        System.out.println();
        System.out.println("YUV bridge: mean CPU time per call in microseconds (OpenCV on one thread, like libyuv)");
        System.out.printf(Locale.ROOT, "%-22s %-10s %10s %10s %10s %12s %14s%n",
            "call", "size", "java", "direct", "opencv", "java/direct", "opencv/direct");
        for (int[] size : SIZES) {
            String sizeName = size[0] + "x" + size[1];
            for (Map.Entry<String, Runnable> call : new BridgeCalls(size[0], size[1]).byName().entrySet()) {
                double java = microsPerCall(call.getValue());
                Double direct = nativeMicros.get(call.getKey() + "/direct/" + sizeName);
                Double opencv = nativeMicros.get(call.getKey() + "/opencv/" + sizeName);
                System.out.printf(Locale.ROOT, "%-22s %-10s %10.1f %10s %10s %12s %14s%n", call.getKey(), sizeName,
                    java, format(direct, "%.1f"), format(opencv, "%.1f"), ratio(java, direct),
                    opencv == null ? "-" : ratio(opencv, direct));
            }
        }
    }

    /** Mean CPU time of one call after a warm-up, over at least MIN_SECONDS. */
    private static double microsPerCall(Runnable call) {
        for (int i = 0; i < 20; i++) {
            call.run();
        }
        long calls = 0;
        long start = THREADS.getCurrentThreadCpuTime();
        long elapsed;
        do {
            for (int i = 0; i < 10; i++) {
                call.run();
            }
            calls += 10;
            elapsed = THREADS.getCurrentThreadCpuTime() - start;
        } while (elapsed < MIN_SECONDS * 1e9);
        return elapsed / 1e3 / calls;
    }

    private static String format(Double value, String pattern) {
        return value == null ? "-" : String.format(Locale.ROOT, pattern, value);
    }

    private static String ratio(double value, Double base) {
        return base == null || base <= 0 ? "-" : String.format(Locale.ROOT, "%.2f", value / base);
    }

    /** Google Benchmark CSV: name, iterations, real_time, cpu_time, time_unit, ... after one header line. */
    private static Map<String, Double> readCsv(Path csv) throws IOException {
        Map<String, Double> micros = new HashMap<>();
        boolean header = true;
        for (String line : Files.readAllLines(csv, StandardCharsets.UTF_8)) {
            if (header) {
                header = !line.startsWith("name,");
                continue;
            }
            String[] fields = line.split(",");
            if (fields.length < 5 || fields[3].isEmpty()) {
                continue;
            }
            double scale = unitToMicros(fields[4]);
            micros.put(fields[0].replace("\"", ""), Double.parseDouble(fields[3]) * scale);
        }
        return micros;
    }

    private static double unitToMicros(String unit) {
        switch (unit) {
            case "ns":
                return 1e-3;
            case "ms":
                return 1e3;
            case "s":
                return 1e6;
            default:
                return 1;
        }
    }
}
