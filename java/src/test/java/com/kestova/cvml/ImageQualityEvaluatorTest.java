package com.kestova.cvml;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import com.kestova.platform.LogProbe;
import java.nio.file.Paths;
import java.util.List;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** ImageQualityEvaluator as the application calls it, with the generated test models or simulating. */
class ImageQualityEvaluatorTest {

    private static final float[] SIMULATED = {0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0.5f, 1, 0.5f};
    private static final float ANGLE = 10;
    private static final float AREA = 0.3f;

    private final ImageQualityEvaluator evaluator = new ImageQualityEvaluator();

    private static String model(String name) {
        return Paths.get(System.getProperty("shotgrade.models"), name).toString();
    }

    private void initTestModels() {
        assertTrue(evaluator.init(model("yolo_test_64.onnx"), "", model("unet_test_256.onnx")));
    }

    @Test
    void emptyModelPathsGiveTheSimulatedGoodShotForAnyBitmap() {
        assertTrue(evaluator.init("", "", ""));
        assertArrayEquals(SIMULATED, evaluator.evaluate(new Photos(1, 1).bitmap(), 0, 1));
        assertArrayEquals(SIMULATED, evaluator.evaluate(new Photos(640, 480).bitmap(), 45, 0.5f));
        assertArrayEquals(SIMULATED, evaluator.evaluate(new Photos(33, 17).bitmap(12), 0, 0));
    }

    static Stream<Arguments> unreadableBitmaps() {
        Supplier<Bitmap> recycled = () -> {
            Bitmap bitmap = Bitmap.createBitmap(8, 8, Bitmap.Config.ARGB_8888);
            bitmap.recycle();
            return bitmap;
        };
        return Stream.of(
            Arguments.of("RGB_565", (Supplier<Bitmap>) () -> Bitmap.createBitmap(8, 8, Bitmap.Config.RGB_565),
                "E/ImageQuality: Failed to evaluate: invalid image format 4"),
            Arguments.of("ALPHA_8", (Supplier<Bitmap>) () -> Bitmap.createBitmap(8, 8, Bitmap.Config.ALPHA_8),
                "E/ImageQuality: Failed to evaluate: invalid image format 8"),
            Arguments.of("null", (Supplier<Bitmap>) () -> null,
                "E/ImageQuality: Failed to evaluate: cannot read the bitmap (-1)"),
            Arguments.of("recycled", recycled, "E/ImageQuality: Failed to evaluate: cannot lock the pixels (-1)"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("unreadableBitmaps")
    void aBitmapThatCannotBeReadAsRgbaGivesMinusOne(String what, Supplier<Bitmap> bitmap, String logLine) {
        assertTrue(evaluator.init("", "", ""));
        LogProbe.start();
        float[] result = evaluator.evaluate(bitmap.get(), ANGLE, AREA);
        List<String> log = LogProbe.stop();
        assertArrayEquals(new float[] {-1}, result);
        assertEquals(List.of(logLine, "I/ImageQuality: Evaluation result: -1.000000"), log);
    }

    @Test
    void nullPathsAreRefusedAndLogged() {
        LogProbe.start();
        assertFalse(evaluator.init(null, "", ""));
        assertFalse(evaluator.init("", null, ""));
        assertFalse(evaluator.init("", "", null));
        List<String> log = LogProbe.stop();
        assertEquals(3, log.size());
        for (String line : log) {
            assertEquals("E/ImageQuality: Failed to init: a model or configuration path is null", line);
        }
    }

    private static Photos goodShot() {
        return new Photos(240, 320).fill(40, 40, 200, 280, 255, 0, 0).line(10, 100, 230, 100, 4)
            .line(10, 220, 230, 220, 4);
    }

    private static Photos smallBox() {
        return new Photos(240, 320).fill(80, 120, 160, 200, 255, 0, 0).line(10, 100, 230, 100, 4);
    }

    /** 240 pixels across, 64 down: 14.9 degrees. */
    private static Photos tilt(Photos photo) {
        return photo.line(0, 300, 240, 236, 4);
    }

    static Stream<Arguments> shots() {
        return Stream.of(
            Arguments.of("large box and level lines", goodShot(), ImageQualityEvaluator.GOOD),
            Arguments.of("large box, no lines", new Photos(240, 320).fill(40, 40, 200, 280, 255, 0, 0),
                ImageQualityEvaluator.GOOD),
            Arguments.of("small box", smallBox(), ImageQualityEvaluator.LOW_COVERAGE),
            Arguments.of("nothing at all", new Photos(240, 320), ImageQualityEvaluator.LOW_COVERAGE),
            Arguments.of("large box and a 15 degree line", tilt(goodShot()), ImageQualityEvaluator.TILTED),
            Arguments.of("small box and a 15 degree line: tilt first", tilt(smallBox()), ImageQualityEvaluator.TILTED));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("shots")
    void theTestModelsGiveTheVerdict(String what, Photos photo, int quality) {
        initTestModels();
        float[] result = evaluator.evaluate(photo.bitmap(), ANGLE, AREA);
        assertEquals(quality, result[0], what);
    }

    @Test
    void theLargeBoxIsFoundCellByCellAndTheLinesAreLevel() {
        initTestModels();
        float[] result = evaluator.evaluate(goodShot().bitmap(), ANGLE, AREA);
        int n = (int) result[1];
        assertEquals(24, n); // 4 x 6 cells of 40 photo pixels
        int m = (int) result[2 + 5 * n];
        assertTrue(m >= 2, "segments: " + m);
        assertEquals(3 + 5 * n + 5 * m, result.length);
        for (int i = 0; i < m; i++) {
            float angle = result[3 + 5 * n + 5 * i];
            assertTrue(Math.abs(angle) <= 3, "angle " + angle);
        }
    }

    @Test
    void rowPaddingIsSkipped() {
        initTestModels();
        float[] packed = evaluator.evaluate(tilt(goodShot()).bitmap(), ANGLE, AREA);
        float[] padded = evaluator.evaluate(tilt(goodShot()).bitmap(36), ANGLE, AREA);
        assertEquals(ImageQualityEvaluator.TILTED, packed[0]);
        assertArrayEquals(packed, padded);
    }
}
