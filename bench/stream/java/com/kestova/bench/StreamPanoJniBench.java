package com.kestova.bench;

import android.content.res.AssetManager;
import com.kestova.cvml.StreamPano;
import java.io.File;
import java.util.Arrays;
import java.util.Locale;
import java.util.Random;

/**
 * The cost of StreamPano.processFrame above the engine's own work, per 1280 x 720 NV21 frame: after a reset the
 * engine returns from its processFrame at once (intake ignores frames until the next start), so a call then is
 * all that the binding does around the C call (reading the Java object, checking the sizes, one copy of the 1.4 MB
 * buffer into a pooled record, building the answer object). Beside it a full call on an engine that is not started
 * (intake's conversion, flow and keyframe decision, no stitch thread). Wall-clock per call, median and 95th
 * percentile.
 *
 * <p>Usage: {@code StreamPanoJniBench <assets folder>}
 */
public final class StreamPanoJniBench {

    private static final int WIDTH = 1280;
    private static final int HEIGHT = 720;
    private static final int CALLS = 400;

    private StreamPanoJniBench() {
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 1) {
            System.err.println("usage: StreamPanoJniBench <assets folder>");
            System.exit(2);
        }
        File out = File.createTempFile("stream-jni-bench", "");
        if (!out.delete()) {
            throw new IllegalStateException("cannot use " + out);
        }
        int init = StreamPano.init(new AssetManager(new File(args[0])), out.getPath(), 0, 0, 0, result -> { },
            code -> { }, () -> { });
        if (init != 0) {
            throw new IllegalStateException("StreamPano.init returned " + init);
        }
        StreamPano.FrameDataInput[] frames = new StreamPano.FrameDataInput[8];
        Random random = new Random(3);
        for (int i = 0; i < frames.length; i++) {
            frames[i] = new StreamPano.FrameDataInput();
            frames[i].frameBuffer = new byte[WIDTH * HEIGHT * 3 / 2];
            random.nextBytes(frames[i].frameBuffer);
            frames[i].bufferFormat = StreamPano.FORMAT_NV21;
            frames[i].frameWidth = WIDTH;
            frames[i].frameHeight = HEIGHT;
            frames[i].orientation = 90;
        }
        double[] full = time(frames);
        StreamPano.start(0f);
        StreamPano.reset();
        double[] binding = time(frames);
        StreamPano.release();
        System.out.printf(Locale.ROOT, "StreamPano.processFrame, %d x %d NV21 at orientation 90, %d calls each%n",
            WIDTH, HEIGHT, CALLS);
        print("binding alone (engine after reset)", binding, "goal <= 1 ms above the C call");
        print("whole call (engine not started)", full, "");
    }

    private static double[] time(StreamPano.FrameDataInput[] frames) {
        double[] ms = new double[CALLS];
        for (int i = 0; i < CALLS + 50; i++) {
            StreamPano.FrameDataInput frame = frames[i % frames.length];
            frame.frameTimestamp = 33L * i;
            long start = System.nanoTime();
            StreamPano.processFrame(frame);
            long elapsed = System.nanoTime() - start;
            if (i >= 50) {
                ms[i - 50] = elapsed / 1e6;
            }
        }
        Arrays.sort(ms);
        return ms;
    }

    private static void print(String label, double[] sorted, String goal) {
        System.out.printf(Locale.ROOT, "%-38s median %6.3f ms  p95 %6.3f ms   %s%n", label, sorted[sorted.length / 2],
            sorted[(int) Math.ceil(0.95 * sorted.length) - 1], goal);
    }
}
