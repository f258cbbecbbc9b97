package com.kestova.cvml;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kestova.platform.LogProbe;
import java.nio.file.Paths;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The evaluator before any successful init. The models are process-wide, so this runs in a JVM of its own (one
 * per test class) and in one test method.
 */
class ImageQualityEvaluatorBeforeInitTest {

    @Test
    void evaluateBeforeASuccessfulInitGivesMinusOne() {
        ImageQualityEvaluator evaluator = new ImageQualityEvaluator();
        LogProbe.start();
        float[] early = evaluator.evaluate(new Photos(64, 64).bitmap(), 10, 0.3f);
        assertFalse(evaluator.init(Paths.get(System.getProperty("shotgrade.models"), "missing.onnx").toString(), "", ""));
        float[] afterFailure = evaluator.evaluate(new Photos(64, 64).bitmap(), 10, 0.3f);
        List<String> log = LogProbe.stop();

        assertArrayEquals(new float[] {-1}, early);
        assertArrayEquals(new float[] {-1}, afterFailure);
        assertTrue(log.contains("E/ImageQuality: Failed to run YOLO: BaseModel::infer(): model not initialized"), log::toString);
        assertTrue(log.contains("E/ImageQuality: Failed to init YOLO: YOLOv5::loadModel(): createFromFile() failed"),
            log::toString);
    }
}
