package com.kestova.demo;

import android.graphics.Bitmap;
import com.kestova.cvml.ImageQualityEvaluator;
import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.geom.AffineTransform;
import java.awt.image.BufferedImage;
import java.nio.ByteBuffer;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Locale;

/**
 * The shot quality evaluator as an application calls it: three synthetic 1080 x 1920 photos, each evaluated
 * through ImageQualityEvaluator with the generated stand-in models, shown with the verdict, the detections and
 * the segments the library returned.
 */
final class QualitySection implements DemoSection {

    private static final int W = 1080;
    private static final int H = 1920;
    private static final float ANGLE_THRESHOLD = 10;
    private static final float AREA_THRESHOLD = 0.3f;
    private static final String[] VERDICTS = {"0: good", "1: low coverage", "2: tilted"};

    @Override
    public String title() {
        return "Shot quality (libshotgrade, ImageQualityEvaluator)";
    }

    @Override
    public String description() {
        return String.format(Locale.ROOT, "Three synthetic 1080 x 1920 photos evaluated with angle threshold %.0f "
            + "degrees and area threshold %.1f. The models are the project's generated stand-ins, which answer colours "
            + "and bright lines, not products: the detector (64 x 64 input) reports every 8-pixel input cell (240 photo "
            + "pixels here) that is mostly red, the segmenter (256 x 256 input) marks bright pixels, whose straight runs "
            + "become segments. Drawn: detections in yellow, the box enclosing them dashed, segments "
            + "in green.", ANGLE_THRESHOLD, AREA_THRESHOLD);
    }

    @Override
    public void run(DemoContext context, HtmlReport.Section section) throws Exception {
        Path models = Paths.get(System.getProperty("shotgrade.models", "build/models/quality"));
        ImageQualityEvaluator evaluator = new ImageQualityEvaluator();
        if (!evaluator.init(models.resolve("yolo_test_64.onnx").toString(), "",
            models.resolve("unet_test_256.onnx").toString())) {
            throw new IllegalStateException("ImageQualityEvaluator.init failed on the test models in " + models);
        }
        String good = evaluate(context, section, evaluator, "quality-good.png",
            "A large block of products, level shelf edges", photo(new int[] {60, 240, 1020, 1680}, 0));
        String few = evaluate(context, section, evaluator, "quality-low-coverage.png",
            "A few products, level shelf edges", photo(new int[] {300, 720, 780, 960}, 0));
        String tilted = evaluate(context, section, evaluator, "quality-tilted.png",
            "A large block of products, shelf edges at 15 degrees", photo(new int[] {60, 240, 1020, 1680}, 15));
        context.result("Shot quality: verdicts " + good + " (many products), " + few + " (a few), " + tilted
            + " (tilted)");
        section.note("Green in a cell widens the stand-in detector's box, so cells crossed by a white shelf edge give "
            + "wider boxes, which suppression thins out. The verdict: 2 when a segment's angle or the spread of the "
            + "angles exceeds the angle threshold, else 1 when the box enclosing all detections covers less of the "
            + "photo than the area threshold, else 0.");
    }

    /** Evaluates one photo, shows it with what the library found and returns the verdict. */
    private static String evaluate(DemoContext context, HtmlReport.Section section, ImageQualityEvaluator evaluator,
        String name, String what, BufferedImage photo) throws Exception {
        long start = System.nanoTime();
        float[] result = evaluator.evaluate(toBitmap(photo), ANGLE_THRESHOLD, AREA_THRESHOLD);
        double millis = (System.nanoTime() - start) / 1e6;
        int quality = (int) result[0];
        if (quality < 0) {
            throw new IllegalStateException("evaluate failed on " + name);
        }
        int n = (int) result[1];
        int m = (int) result[2 + 5 * n];
        Findings findings = draw(photo, result, n, m);
        String verdict = VERDICTS[quality];
        context.step(String.format(Locale.ROOT, "%s: verdict %s, %d detections, %d segments (%.0f ms)", name,
            verdict, n, m, millis));
        section.figure(context.writeImage(name, scaled(photo, 0.5)), String.format(Locale.ROOT,
            "%s. Verdict %s: %d detections covering %.2f of the photo, %d segments, tilt %.1f degrees",
            what, verdict, n, findings.coverage, m, findings.tilt));
        return verdict;
    }

    /** A dark shelf with a block of red products and three white shelf edges turned by {@code degrees}. */
    private static BufferedImage photo(int[] products, double degrees) {
        BufferedImage image = new BufferedImage(W, H, BufferedImage.TYPE_INT_ARGB);
        Graphics2D g = image.createGraphics();
        // No green anywhere but in the shelf edges: green widens the stand-in detector's boxes.
        g.setColor(new Color(25, 0, 45));
        g.fillRect(0, 0, W, H);
        // Products: red packs with narrow gaps.
        for (int x = products[0]; x < products[2]; x += 120) {
            for (int y = products[1]; y < products[3]; y += 240) {
                g.setColor(new Color(215 + (x / 120 % 3) * 20, 0, 0));
                g.fillRect(x + 4, y + 6, Math.min(112, products[2] - x - 8), Math.min(228, products[3] - y - 12));
            }
        }
        g.setColor(Color.WHITE);
        g.setStroke(new BasicStroke(24));
        g.transform(AffineTransform.getRotateInstance(Math.toRadians(degrees), W / 2.0, H / 2.0));
        for (int y : new int[] {420, 1000, 1580}) {
            g.drawLine(-200, y, W + 200, y);
        }
        g.dispose();
        return image;
    }

    private static Bitmap toBitmap(BufferedImage image) {
        ByteBuffer rgba = ByteBuffer.allocate(image.getWidth() * image.getHeight() * 4);
        for (int y = 0; y < image.getHeight(); y++) {
            for (int x = 0; x < image.getWidth(); x++) {
                int argb = image.getRGB(x, y);
                rgba.put((byte) (argb >> 16)).put((byte) (argb >> 8)).put((byte) argb).put((byte) (argb >>> 24));
            }
        }
        rgba.flip();
        Bitmap bitmap = Bitmap.createBitmap(image.getWidth(), image.getHeight(), Bitmap.Config.ARGB_8888);
        bitmap.copyPixelsFromBuffer(rgba);
        return bitmap;
    }

    private static final class Findings {
        double coverage;
        double tilt;
    }

    /** Draws the findings on the photo; returns the coverage and tilt as the library judged them. */
    private static Findings draw(BufferedImage photo, float[] result, int n, int m) {
        Graphics2D g = photo.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
        double left = 1;
        double top = 1;
        double right = 0;
        double bottom = 0;
        g.setStroke(new BasicStroke(6));
        for (int i = 0; i < n; i++) {
            int at = 2 + 5 * i;
            left = Math.min(left, result[at + 1]);
            top = Math.min(top, result[at + 2]);
            right = Math.max(right, result[at + 3]);
            bottom = Math.max(bottom, result[at + 4]);
            int x = Math.round(result[at + 1] * W);
            int y = Math.round(result[at + 2] * H);
            g.setColor(Color.YELLOW);
            g.drawRect(x, y, Math.round((result[at + 3] - result[at + 1]) * W),
                Math.round((result[at + 4] - result[at + 2]) * H));
        }
        Findings findings = new Findings();
        if (left < right && top < bottom) {
            findings.coverage = (right - left) * (bottom - top);
            g.setColor(Color.CYAN);
            g.setStroke(new BasicStroke(8, BasicStroke.CAP_BUTT, BasicStroke.JOIN_MITER, 10, new float[] {30, 20}, 0));
            g.drawRect((int) Math.round(left * W) - 12, (int) Math.round(top * H) - 12,
                (int) Math.round((right - left) * W) + 24, (int) Math.round((bottom - top) * H) + 24);
        }
        double minAngle = 0;
        double maxAngle = 0;
        g.setColor(new Color(40, 230, 60));
        g.setStroke(new BasicStroke(8));
        for (int i = 0; i < m; i++) {
            int at = 3 + 5 * n + 5 * i;
            minAngle = i == 0 ? result[at] : Math.min(minAngle, result[at]);
            maxAngle = i == 0 ? result[at] : Math.max(maxAngle, result[at]);
            // Segment ends are fractions of the mask, which covers the whole photo.
            g.drawLine(Math.round(result[at + 1] * W), Math.round(result[at + 2] * H), Math.round(result[at + 3] * W),
                Math.round(result[at + 4] * H));
        }
        findings.tilt = Math.max(Math.max(Math.abs(minAngle), Math.abs(maxAngle)), maxAngle - minAngle);
        g.dispose();
        return findings;
    }

    private static BufferedImage scaled(BufferedImage image, double scale) {
        BufferedImage out = new BufferedImage((int) Math.round(image.getWidth() * scale),
            (int) Math.round(image.getHeight() * scale), BufferedImage.TYPE_INT_ARGB);
        Graphics2D g = out.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
        g.drawImage(image, 0, 0, out.getWidth(), out.getHeight(), null);
        g.dispose();
        return out;
    }
}
