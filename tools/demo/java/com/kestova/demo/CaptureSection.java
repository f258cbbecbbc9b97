package com.kestova.demo;

import android.graphics.Bitmap;
import com.kestova.cvml.ImageStitcher;
import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.TimeUnit;

/**
 * The guided capture stitcher as an application drives it: an operator sweeps a shelf stopping at every third
 * of a frame width; every frame goes with its rotation-vector reading to track, and whenever the status array
 * reports a shot (position 2) the application stitches it. The frames are paced in real time, since the
 * stitcher shoots when the view has been held still for 500 ms of the wall clock. Once in free mode along one
 * row, once in guided mode as a snake over two rows.
 */
final class CaptureSection implements DemoSection {

    private static final int PANO_WIDTH = 1200;
    private static final int PANO_HEIGHT = 600;

    @Override
    public String title() {
        return "Guided capture stitcher: stop and go (libshelfsweep, ImageStitcher)";
    }

    @Override
    public String description() {
        return "A phone held upright sweeps a rendered shelf, stopping for 0.8 s at every third of a frame width "
            + "(640 x 480 landscape NV21 previews at 30 frames per second, as a phone camera gives them, hand "
            + "tremor, sensor noise). Each preview "
            + "goes to ImageStitcher.track after its rotation-vector reading (updateSensor), paced in real time; "
            + "whenever position 2 of getTrackingStatus() reports a shot, stitch() redraws the panorama bitmap and "
            + "the close-up and writes the shot, info.json and preview.jpg into the task folder. The timeline "
            + "shows the status code of every frame, with the shots marked.";
    }

    @Override
    public void run(DemoContext context, HtmlReport.Section section) throws Exception {
        sweep(context, section, "capture-free", true, "--scene-size", "2400x1200");
        sweep(context, section, "capture-guided", false, "--scene-size", "1900x1200", "--path", "snake", "--rows",
            "2", "--row-overlap", "0.75");
    }

    private void sweep(DemoContext context, HtmlReport.Section section, String name, boolean freeMode,
        String... path) throws Exception {
        Path folder = context.out().resolve(name + "-sweep");
        List<String> args = new ArrayList<>(List.of("--out", folder.toString(), "--size", "640x480", "--fps", "30",
            "--shake", "1", "--noise", "2", "--exposure-drift", "0.05", "--stop-and-go", "3"));
        if (context.small()) {
            args.addAll(List.of("--max-frames", "75"));
        }
        args.addAll(List.of(path));
        context.runTool("pano-sweep", args.toArray(new String[0]));
        SweepFile sweep = new SweepFile(folder);
        Path task = Files.createDirectories(context.out().resolve(name + "-task"));

        ImageStitcher stitcher = new ImageStitcher();
        check("init", stitcher.init("", "", "", true, true, PANO_WIDTH, PANO_HEIGHT, sweep.uprightWidth,
            sweep.uprightHeight));
        check("start", stitcher.start(task.toString(), freeMode));
        Bitmap pano = Bitmap.createBitmap(PANO_WIDTH, PANO_HEIGHT, Bitmap.Config.ARGB_8888);
        Bitmap roi = Bitmap.createBitmap(PANO_WIDTH, PANO_HEIGHT, Bitmap.Config.ARGB_8888);
        int[] codes = new int[sweep.frames.size()];
        List<Integer> shots = new ArrayList<>();
        int stops = 0;
        String modeName = freeMode ? "free" : "guided";
        long start = System.nanoTime();
        for (int i = 0; i < codes.length; i++) {
            SweepFile.Frame frame = sweep.frames.get(i);
            stops = Math.max(stops, frame.hold + 1);
            byte[] preview = sweep.readBuffer(frame);
            long wait = start + frame.timestamp * 1_000_000L - System.nanoTime();
            if (wait > 0) {
                TimeUnit.NANOSECONDS.sleep(wait);
            }
            context.step(String.format(Locale.ROOT, "%s mode, in real time: frame %d of %d, %d shots", modeName, i + 1,
                codes.length, shots.size()));
            stitcher.updateSensor(frame.rotation);
            codes[i] = stitcher.track(preview);
            float[] status = stitcher.getTrackingStatus();
            if (status.length > 2 && status[2] == 1) {
                int result = stitcher.stitch(pano, roi);
                shots.add(i);
                if (result != ImageStitcher.OK) {
                    context.result(String.format(Locale.ROOT, "Guided capture, %s mode: shot %d at frame %d: stitch "
                        + "%d (%s)", modeName, shots.size(), i, result, stitcher.errorMessage(result, false)));
                }
            }
        }
        stitcher.stop();
        stitcher.free();

        String mode = freeMode ? "Free mode" : "Guided mode";
        section.figure(context.writePng(name + "-panorama.png", pixels(pano), PANO_WIDTH, PANO_HEIGHT),
            String.format(Locale.ROOT, "%s: the panorama bitmap after the last stitch, %d shots at %d stops",
                mode, shots.size(), stops));
        section.figure(context.writePng(name + "-closeup.png", pixels(roi), PANO_WIDTH, PANO_HEIGHT),
            mode + ": the close-up bitmap, the latest shot (green outline) among its neighbours");
        if (Files.exists(task.resolve("preview.jpg"))) {
            Files.copy(task.resolve("preview.jpg"), context.out().resolve(name + "-preview.jpg"),
                StandardCopyOption.REPLACE_EXISTING);
            section.figure(name + "-preview.jpg", mode + ": preview.jpg, written by the stitcher into the task folder");
        }
        section.figure(context.writeImage(name + "-timeline.png", timeline(codes, shots)), mode
            + ": status per frame (green 0, yellow 106 hold still, red tracking lost, orange off the line, purple "
            + "turn, blue too far or close, grey others); white ticks are shots");
        Map<Integer, Integer> counts = new TreeMap<>();
        for (int code : codes) {
            counts.merge(code, 1, Integer::sum);
        }
        StringBuilder codeText = new StringBuilder();
        for (Map.Entry<Integer, Integer> e : counts.entrySet()) {
            codeText.append(codeText.length() == 0 ? "" : "; ").append(e.getKey()).append(" \"")
                .append(new ImageStitcher().errorMessage(e.getKey(), false)).append("\": ").append(e.getValue());
        }
        context.result(String.format(Locale.ROOT, "Guided capture, %s mode: %d shots at %d stops", modeName,
            shots.size(), stops));
        section.note(String.format(Locale.ROOT, "%s: %d shots at %d stops; frames by status: %s. The task folder "
            + "is %s-task/ (one JPEG per shot named by its MD5, info.json, preview.jpg, Stitcher.log.txt).", mode,
            shots.size(), stops, codeText, name));
        deleteFrames(folder);
    }

    /** One column per frame, coloured by its status, with a tick above each shot. */
    private static BufferedImage timeline(int[] codes, List<Integer> shots) {
        int width = 2 * codes.length;
        BufferedImage image = new BufferedImage(width, 48, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = image.createGraphics();
        g.setColor(Color.DARK_GRAY);
        g.fillRect(0, 0, width, 48);
        for (int i = 0; i < codes.length; i++) {
            g.setColor(colour(codes[i]));
            g.fillRect(2 * i, 12, 2, 36);
        }
        g.setColor(Color.WHITE);
        for (int shot : shots) {
            g.fillRect(2 * shot, 0, 2, 10);
        }
        g.dispose();
        return image;
    }

    private static Color colour(int code) {
        if (code == ImageStitcher.OK) {
            return new Color(40, 200, 60);
        } else if (code == ImageStitcher.DO_NOT_MOVE) {
            return new Color(240, 210, 40);
        } else if (code == ImageStitcher.TOO_FEW_FEATURES || code == ImageStitcher.TOO_FEW_MATCHES
            || code == ImageStitcher.RETURN_TO_LAST_LOCATION) {
            return new Color(230, 40, 40);
        } else if (code == ImageStitcher.OFF_THE_LINE) {
            return new Color(250, 140, 20);
        } else if (code >= ImageStitcher.TURN_RIGHT && code <= ImageStitcher.TURN_COUNTER_CLOCKWISE) {
            return new Color(160, 60, 200);
        } else if (code == ImageStitcher.TOO_FAR || code == ImageStitcher.TOO_CLOSE) {
            return new Color(60, 110, 230);
        }
        return Color.GRAY;
    }

    private static byte[] pixels(Bitmap bitmap) {
        byte[] bytes = new byte[bitmap.getByteCount()];
        bitmap.copyPixelsToBuffer(ByteBuffer.wrap(bytes));
        return bytes;
    }

    /** The raw frames are large; the scene and sweep.json stay. */
    private static void deleteFrames(Path folder) throws IOException {
        try (DirectoryStream<Path> frames = Files.newDirectoryStream(folder, "frame_*")) {
            for (Path frame : frames) {
                Files.delete(frame);
            }
        }
    }

    private static void check(String call, int result) {
        if (result != ImageStitcher.OK) {
            throw new IllegalStateException(call + " returned " + result);
        }
    }
}
