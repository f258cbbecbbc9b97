package com.kestova.demo;

import com.kestova.retail.pellora.PanoSnapLib.PanoSnapLib;
import com.kestova.retail.pellora.PanoSnapLib.SnapInput;
import com.kestova.retail.pellora.PanoSnapLib.SnapOutput;
import com.kestova.retail.stitch.utils.YuvUtils;
import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * The snap stitcher as an application drives it along a simulated sweep: the first preview is snapped, every
 * following one tracked, with the hint box (where the last snapped picture lies in the live view) drawn on it with
 * its overlap and status, and snapped when the hint is acceptable and the overlap in a band; the last snap is
 * deleted once; the panoramas and the stitching info are shown.
 */
final class SnapSection implements DemoSection {

    private static final int SHOWN_WIDTH = 360;
    private static final Color ACCEPTABLE = new Color(40, 200, 60);
    private static final Color NOT_ACCEPTABLE = new Color(230, 40, 40);
    private static final Color SNAPPED = new Color(40, 90, 230);
    /** A preview is snapped when the last snap covers this much of it, in percent. */
    private static final int BAND_LOW = 35;
    private static final int BAND_HIGH = 55;

    @Override
    public String title() {
        return "Snap stitcher: live hint, automatic snaps, delete last and stitching info (libsnappano, PanoSnapLib)";
    }

    @Override
    public String description() {
        return "A hand-held sweep of 1280 x 720 landscape NV21 previews at 15 frames per second, moving right by half "
            + "a frame width per second, driven as an application drives the snap stitcher. Preview 0 is snapped "
            + "(action 1) and starts the panorama. Every later preview is tracked (action 0): the hint box it returns, "
            + "the last snapped picture's corners in the live view, is drawn in green while a snap there would be "
            + "acceptable (status 0) and in red otherwise; below 15 % overlap there is no hint. Whenever the status "
            + "is 0 and the overlap lies between " + BAND_LOW + " and " + BAND_HIGH + " %, the preview is snapped. "
            + "After the third snap the last snap is deleted once (action 2) and the sweep goes on. At the end the "
            + "stitching info (action 4) describes how the snapped pictures chain together.";
    }

    @Override
    public void run(DemoContext context, HtmlReport.Section section) throws Exception {
        Path folder = context.out().resolve("snap-sweep");
        context.runTool("pano-sweep", "--out", folder.toString(), "--size", "1280x720", "--fps", "15", "--speed",
            "0.5", "--shake", "1", "--noise", "2", "--seed", "5", "--max-frames", context.small() ? "40" : "0");
        SweepFile sweep = new SweepFile(folder);
        PanoSnapLib lib = new PanoSnapLib();
        context.step(lib.stringFromJNI() + ", initLib " + lib.initLib());
        check("reset", lib.nativeRunInterface(input(sweep, null, PanoSnapLib.ACTION_RESET, 0), new SnapOutput()));

        SweepFile.Frame first = sweep.frames.get(0);
        SnapOutput snap = new SnapOutput();
        check("snap", lib.nativeRunInterface(input(sweep, sweep.readBuffer(first), PanoSnapLib.ACTION_SNAP, 0), snap));
        panoramaFigure(context, section, "snap-panorama-1.png", snap, String.format(Locale.ROOT,
            "The panorama after the first snap: preview 0 with its green outline; homography %s",
            matrix(snap.currentHomography)));

        List<String> rows = new ArrayList<>();
        List<String> snaps = new ArrayList<>(List.of("0: first snap"));
        int[] overlaps = new int[sweep.frames.size()];
        int[] statuses = new int[sweep.frames.size()];
        boolean[] snapped = new boolean[sweep.frames.size()];
        snapped[0] = true;
        int pictures = 1;
        boolean deleted = false;
        SnapOutput panorama = snap;
        int shownEvery = 16;
        for (int i = 1; i < sweep.frames.size(); i++) {
            context.step(String.format(Locale.ROOT, "preview %d of %d, %d pictures", i + 1, sweep.frames.size(),
                pictures));
            byte[] buffer = sweep.readBuffer(sweep.frames.get(i));
            SnapOutput out = new SnapOutput();
            int result = lib.nativeRunInterface(input(sweep, buffer, PanoSnapLib.ACTION_TRACK, i), out);
            boolean hint = result == PanoSnapLib.RESULT_OK && out.isValidHintLines == 1;
            overlaps[i] = hint ? out.currentHintOverlap : -1;
            statuses[i] = out.currentHintStatus;
            rows.add(hint ? String.format(Locale.ROOT, "%d: %d%% %s", i, out.currentHintOverlap,
                out.currentHintStatus == 0 ? "ok" : "not ok") : i + ": " + (result == 0 ? "no hint" : "result " + result));
            if (i % shownEvery == 0) {
                String name = String.format("snap-track-%03d.png", i);
                section.figure(context.writeImage(name, withHint(sweep, buffer, hint ? out : null)), hint
                    ? String.format(Locale.ROOT, "Preview %d: overlap %d %%, status %d (%s)", i, out.currentHintOverlap,
                        out.currentHintStatus, out.currentHintStatus == 0 ? "a snap here is acceptable" : "not acceptable")
                    : String.format("Preview %d: no hint (result %d)", i, result));
            }
            if (!hint || out.currentHintStatus != 0 || out.currentHintOverlap < BAND_LOW
                || out.currentHintOverlap > BAND_HIGH) {
                continue;
            }
            snap = new SnapOutput();
            result = lib.nativeRunInterface(input(sweep, buffer, PanoSnapLib.ACTION_SNAP, i), snap);
            if (result != PanoSnapLib.RESULT_OK) {
                snaps.add(i + ": refused (" + result + ")");
                continue;
            }
            snapped[i] = true;
            pictures++;
            panorama = snap;
            snaps.add(String.format(Locale.ROOT, "%d: %d matches, homography %s, best point of view: picture %d "
                + "(preview %d)", i, snap.currentPixelCorrespondanceLen / 4, matrix(snap.currentHomography),
                snap.currentBestPovIndex, snap.currentBestPovFrameIndex));
            if (pictures == 3 && !deleted) {
                panoramaFigure(context, section, "snap-panorama-3.png", snap, "The panorama of three snaps, the "
                    + "newest (preview " + i + ") outlined in green");
                SnapOutput after = new SnapOutput();
                check("delete last", lib.nativeRunInterface(input(sweep, buffer, PanoSnapLib.ACTION_DELETE_LAST, i),
                    after));
                panoramaFigure(context, section, "snap-panorama-deleted.png", after, "After delete-last (action 2): "
                    + "the panorama of the first two snaps. The following previews are tracked against the second "
                    + "snap again, which lies further back: until the tracker's occasional fallback to feature "
                    + "matching finds it, they are not tracked");
                snaps.add(i + ": deleted again");
                snapped[i] = false;
                pictures--;
                panorama = after;
                deleted = true;
            }
        }
        panoramaFigure(context, section, "snap-panorama.png", panorama, String.format(Locale.ROOT,
            "The panorama of all %d snapped pictures (%d x %d bytes from Java), drawn from the point of view of the "
                + "picture in whose plane it is smallest", pictures, panorama.currentPanormaImageWidth,
            panorama.currentPanormaImageHeight));
        section.figure(context.writeImage("snap-overlap.png", overlapChart(overlaps, statuses, snapped)),
            "Overlap of the hint box with each preview (bars: green status 0, red status 1; none: no hint; blue: "
                + "snapped); the grey lines are 15 % and the snapping band");
        section.note("Snaps (preview: outcome): " + String.join("; ", snaps) + ".");
        section.note("Tracked previews (index: overlap, status): " + String.join("; ", rows) + ".");

        SnapOutput info = new SnapOutput();
        check("stitching info", lib.nativeRunInterface(input(sweep, null, PanoSnapLib.ACTION_STITCHING_INFO, 0), info));
        section.note("The stitching info (action 4): the relative homography of each pair of consecutive snapped "
            + "pictures, in working pixels (the pictures scaled to 180 columns).");
        section.code(info.stitchingInfo);
        check("reset", lib.nativeRunInterface(input(sweep, null, PanoSnapLib.ACTION_RESET, 0), new SnapOutput()));
        context.result(String.format(Locale.ROOT, "Snap stitcher: %d pictures in the panorama (%d x %d)%s", pictures,
            panorama.currentPanormaImageWidth, panorama.currentPanormaImageHeight,
            deleted ? ", one more snapped and deleted" : ""));
    }

    private static void panoramaFigure(DemoContext context, HtmlReport.Section section, String name, SnapOutput out,
            String caption) throws Exception {
        section.figure(context.writePng(name, rgba(out.currentPanoramaImage, out.currentPanormaImageWidth,
            out.currentPanormaImageHeight), out.currentPanormaImageWidth, out.currentPanormaImageHeight), caption);
    }

    /** An input for a sweep buffer (orientation 90, sizes upright); a reset needs no real frame, only a valid one. */
    private static SnapInput input(SweepFile sweep, byte[] buffer, int action, int index) {
        SnapInput in = new SnapInput();
        in.bufferWidth = sweep.uprightWidth;
        in.bufferHeight = sweep.uprightHeight;
        in.orientation = 90;
        in.imgbuffer = buffer != null ? buffer : new byte[YuvUtils.yuv420Size(sweep.bufferWidth, sweep.bufferHeight)];
        in.bufferFormat = PanoSnapLib.FORMAT_NV21;
        in.isUnitImage = action;
        in.curIndexFrame = index;
        in.curIndexUUID = "preview-" + index;
        in.curTime = Integer.toString(index);
        in.logPath = "";
        return in;
    }

    /** The preview upright at SHOWN_WIDTH columns with the hint box drawn on it. */
    private static BufferedImage withHint(SweepFile sweep, byte[] buffer, SnapOutput hint) {
        byte[] upright = new byte[buffer.length];
        YuvUtils.rotateNV21(buffer, sweep.bufferWidth, sweep.bufferHeight, upright, 90);
        byte[] rgba = Nv21.toRgba(upright, sweep.uprightWidth, sweep.uprightHeight);
        BufferedImage full = new BufferedImage(sweep.uprightWidth, sweep.uprightHeight, BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < sweep.uprightHeight; y++) {
            for (int x = 0; x < sweep.uprightWidth; x++) {
                int at = 4 * (y * sweep.uprightWidth + x);
                full.setRGB(x, y, (rgba[at] & 0xff) << 16 | (rgba[at + 1] & 0xff) << 8 | (rgba[at + 2] & 0xff));
            }
        }
        int shownHeight = sweep.uprightHeight * SHOWN_WIDTH / sweep.uprightWidth;
        BufferedImage shown = new BufferedImage(SHOWN_WIDTH, shownHeight, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = shown.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
        g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
        g.drawImage(full, 0, 0, SHOWN_WIDTH, shownHeight, null);
        if (hint != null) {
            double scale = (double) SHOWN_WIDTH / hint.currentHintLinesWidth;
            int[] xs = {hint.currentHintP1x, hint.currentHintP2x, hint.currentHintP3x, hint.currentHintP4x};
            int[] ys = {hint.currentHintP1y, hint.currentHintP2y, hint.currentHintP3y, hint.currentHintP4y};
            for (int k = 0; k < 4; k++) {
                xs[k] = (int) Math.round(xs[k] * scale);
                ys[k] = (int) Math.round(ys[k] * scale);
            }
            g.setStroke(new BasicStroke(3f));
            g.setColor(hint.currentHintStatus == 0 ? ACCEPTABLE : NOT_ACCEPTABLE);
            g.drawPolygon(xs, ys, 4);
        }
        g.dispose();
        return shown;
    }

    private static BufferedImage overlapChart(int[] overlaps, int[] statuses, boolean[] snapped) {
        int barWidth = 10;
        int height = 200;
        BufferedImage chart = new BufferedImage(barWidth * overlaps.length, height, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = chart.createGraphics();
        g.setColor(Color.WHITE);
        g.fillRect(0, 0, chart.getWidth(), height);
        for (int i = 0; i < overlaps.length; i++) {
            if (overlaps[i] < 0) {
                continue;
            }
            int bar = overlaps[i] * (height - 10) / 100;
            g.setColor(statuses[i] == 0 ? ACCEPTABLE : NOT_ACCEPTABLE);
            g.fillRect(i * barWidth + 1, height - bar, barWidth - 2, bar);
        }
        g.setColor(SNAPPED);
        for (int i = 0; i < snapped.length; i++) {
            if (snapped[i]) {
                g.fillRect(i * barWidth + 1, 0, barWidth - 2, 8);
            }
        }
        g.setColor(Color.GRAY);
        for (int percent : new int[] {15, BAND_LOW, BAND_HIGH}) {
            int line = height - percent * (height - 10) / 100;
            g.drawLine(0, line, chart.getWidth(), line);
        }
        g.dispose();
        return chart;
    }

    private static byte[] rgba(byte[] rgb, int width, int height) {
        byte[] out = new byte[width * height * 4];
        for (int i = 0; i < width * height; i++) {
            out[4 * i] = rgb[3 * i];
            out[4 * i + 1] = rgb[3 * i + 1];
            out[4 * i + 2] = rgb[3 * i + 2];
            out[4 * i + 3] = (byte) 255;
        }
        return out;
    }

    private static String matrix(float[] h) {
        StringBuilder text = new StringBuilder("[");
        for (int i = 0; i < 9; i++) {
            text.append(i == 0 ? "" : i % 3 == 0 ? "; " : ", ").append(String.format(Locale.ROOT, "%g", h[i]));
        }
        return text.append("]").toString();
    }

    private static void check(String call, int result) {
        if (result != PanoSnapLib.RESULT_OK) {
            throw new IllegalStateException(call + " returned " + result);
        }
    }
}
