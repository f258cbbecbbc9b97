package com.kestova.demo;

import com.kestova.retail.stitch.utils.YuvUtils;
import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.nio.file.Path;
import java.util.List;
import java.util.Locale;
import javax.imageio.ImageIO;

/**
 * A simulated camera sweep along the built-in shelf scene, the input every stitcher of the demo works on: the
 * scene with the true outline of every tenth frame, and frames of the sweep as the camera delivers them
 * (landscape NV21) turned upright through the YUV bridge.
 */
final class SweepSection implements DemoSection {

    private static final int THUMBNAIL_WIDTH = 1500;

    @Override
    public String title() {
        return "Simulated shelf sweep (pano-sweep)";
    }

    @Override
    public String description() {
        return "A phone held upright sweeps along a rendered shelf from left to right with hand tremor and sensor "
            + "noise; the camera delivers 640 x 480 landscape NV21 buffers at 10 frames per second. The scene shows "
            + "the true outline of every tenth frame; the frames are turned upright with YuvUtils.rotateNV21.";
    }

    @Override
    public void run(DemoContext context, HtmlReport.Section section) throws Exception {
        Path folder = context.out().resolve("sweep");
        context.runTool("pano-sweep", "--out", folder.toString(), "--size", "640x480", "--fps", "10", "--shake", "1",
            "--noise", "2", "--exposure-drift", "0.05", "--max-frames", context.small() ? "20" : "0");
        SweepFile sweep = new SweepFile(folder);
        List<SweepFile.Frame> frames = sweep.frames;

        BufferedImage scene = ImageIO.read(folder.resolve("scene.png").toFile());
        double scale = (double) THUMBNAIL_WIDTH / scene.getWidth();
        BufferedImage thumbnail = scaled(scene, scale);
        drawOutlines(thumbnail, sweep, scale);
        section.figure(context.writeImage("sweep-scene.png", thumbnail), String.format(
            "The built-in shelf scene (%d x %d pixels, shown at %d wide) with the true outline of every tenth of "
                + "the %d frames", scene.getWidth(), scene.getHeight(), THUMBNAIL_WIDTH, frames.size()));

        int[] shown = {0, frames.size() / 2, frames.size() - 1};
        for (int i : shown) {
            SweepFile.Frame frame = frames.get(i);
            byte[] upright = new byte[YuvUtils.yuv420Size(sweep.bufferWidth, sweep.bufferHeight)];
            YuvUtils.rotateNV21(sweep.readBuffer(frame), sweep.bufferWidth, sweep.bufferHeight, upright, 90);
            String name = String.format("sweep-frame-%03d.png", i);
            section.figure(context.writePng(name, Nv21.toRgba(upright, sweep.uprightWidth, sweep.uprightHeight),
                sweep.uprightWidth, sweep.uprightHeight), String.format("Frame %d at %d ms, turned upright: %d x %d",
                    i, frame.timestamp, sweep.uprightWidth, sweep.uprightHeight));
        }
        context.result(String.format(Locale.ROOT, "Simulated shelf sweep: %d frames of %d x %d NV21",
            frames.size(), sweep.bufferWidth, sweep.bufferHeight));
        section.note("The sweep (raw NV21 buffers and sweep.json with each frame's pose, ground-truth homography "
            + "and sensor readings) is in sweep/.");
    }

    private static BufferedImage scaled(BufferedImage image, double scale) {
        int width = (int) Math.round(image.getWidth() * scale);
        int height = (int) Math.round(image.getHeight() * scale);
        BufferedImage out = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = out.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
        g.drawImage(image, 0, 0, width, height, null);
        g.dispose();
        return out;
    }

    /** Every tenth frame's upright corners mapped by its homography, scaled to the thumbnail. */
    private static void drawOutlines(BufferedImage thumbnail, SweepFile sweep, double scale) {
        Graphics2D g = thumbnail.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
        g.setStroke(new BasicStroke(2f));
        double[][] corners = {{0, 0}, {sweep.uprightWidth, 0}, {sweep.uprightWidth, sweep.uprightHeight},
            {0, sweep.uprightHeight}};
        for (int i = 0; i < sweep.frames.size(); i += 10) {
            double[] h = sweep.frames.get(i).homography;
            int[] xs = new int[4];
            int[] ys = new int[4];
            for (int k = 0; k < 4; k++) {
                double x = corners[k][0];
                double y = corners[k][1];
                double w = h[6] * x + h[7] * y + h[8];
                xs[k] = (int) Math.round(scale * (h[0] * x + h[1] * y + h[2]) / w);
                ys[k] = (int) Math.round(scale * (h[3] * x + h[4] * y + h[5]) / w);
            }
            g.setColor(Color.getHSBColor(i / (float) sweep.frames.size(), 0.9f, 1f));
            g.drawPolygon(xs, ys, 4);
        }
        g.dispose();
    }
}
