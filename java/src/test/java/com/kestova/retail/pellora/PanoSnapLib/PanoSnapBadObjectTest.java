package com.kestova.retail.pellora.PanoSnapLib;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Named.named;

import java.util.Arrays;
import java.util.function.BiFunction;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Snap calls whose objects do not fit: each is answered with RESULT_BAD_INPUT, no JNI warning (the test fails
 * on one), no state changed in the stitcher, and the next valid snap works as if the call never happened.
 */
class PanoSnapBadObjectTest {

    private static final PanoSnapLib LIB = new PanoSnapLib();
    private static final int SENTINEL = 77;

    /** An input without curTime. */
    public static class InputWithoutCurTime {
        public int bufferWidth = SnapFrames.W;
        public int bufferHeight = SnapFrames.H;
        public int orientation = 90;
        public byte[] imgbuffer = SnapFrames.plain(0x808080);
        public int bufferFormat = PanoSnapLib.FORMAT_NV21;
        public int isUnitImage = PanoSnapLib.ACTION_SNAP;
        public int curIndexFrame;
        public String curIndexUUID;
        public String logPath;
    }

    /** An input whose bufferWidth is a long. */
    public static class InputWithALongWidth {
        public long bufferWidth = SnapFrames.W;
        public int bufferHeight = SnapFrames.H;
        public int orientation = 90;
        public byte[] imgbuffer = SnapFrames.plain(0x808080);
        public int bufferFormat = PanoSnapLib.FORMAT_NV21;
        public int isUnitImage = PanoSnapLib.ACTION_SNAP;
        public int curIndexFrame;
        public String curIndexUUID;
        public String curTime;
        public String logPath;
    }

    /** An output with every field but without initPixelCorrespondance. */
    public static class OutputWithoutPointCallback {
        public int isUnitImage = SENTINEL;
        public int lastUnitImageFeaturesNum;
        public int currentPanormaImageWidth;
        public int currentPanormaImageHeight;
        public int currentPanoramaImageBufferMaxSize;
        public int currentPanoramaImageBufferCurrentSize;
        public byte[] currentPanoramaImage;
        public int currentOutputImageWidth;
        public int currentOutputImageHeight;
        public int currentOutputImageBufferMaxSize;
        public int currentOuputImageBufferCurrentSize;
        public int isValidHintLines;
        public int currentHintLinesWidth;
        public int currentHintLinesHeight;
        public int currentHintP1x;
        public int currentHintP1y;
        public int currentHintP2x;
        public int currentHintP2y;
        public int currentHintP3x;
        public int currentHintP3y;
        public int currentHintP4x;
        public int currentHintP4y;
        public int currentHintOverlap;
        public int currentHintStatus;
        public int currentBestPovIndex;
        public int currentImageFrameIndex;
        public float[] currentHomography = new float[9];
        public int currentPixelCorrespondanceLen;
        public int[] currentPixelCorrespondance;
        public String stitchingInfo;
        public int currentBestPovFrameIndex;
        public String currentLogInfo;

        public void initPanoramaImageBuffer(int size) {
            currentPanoramaImage = new byte[size];
        }
    }

    private static SnapInput snap() {
        return SnapFrames.input(SnapFrames.plain(0x808080), PanoSnapLib.ACTION_SNAP, 1);
    }

    private static SnapOutput output() {
        SnapOutput out = new SnapOutput();
        out.isUnitImage = SENTINEL;
        out.currentImageFrameIndex = SENTINEL;
        return out;
    }

    /** A call and whether the output object receives the values of a refused call. */
    private static Arguments refused(String name, boolean outputWritten, BiFunction<SnapInput, SnapOutput, Integer> call) {
        return Arguments.of(named(name, call), outputWritten);
    }

    static Stream<Arguments> badCalls() {
        return Stream.of(
            refused("null input", false, (in, out) -> LIB.nativeRunInterface(null, out)),
            refused("null output", false, (in, out) -> LIB.nativeRunInterface(in, null)),
            refused("null imgbuffer", true, (in, out) -> {
                in.imgbuffer = null;
                return LIB.nativeRunInterface(in, out);
            }),
            refused("imgbuffer one byte short", true, (in, out) -> {
                in.imgbuffer = Arrays.copyOf(in.imgbuffer, in.imgbuffer.length - 1);
                return LIB.nativeRunInterface(in, out);
            }),
            refused("input class without curTime", false,
                (in, out) -> LIB.nativeRunInterface(new InputWithoutCurTime(), out)),
            refused("input class with a long bufferWidth", false,
                (in, out) -> LIB.nativeRunInterface(new InputWithALongWidth(), out)),
            refused("output class without initPixelCorrespondance", false, (in, out) -> {
                OutputWithoutPointCallback other = new OutputWithoutPointCallback();
                int result = LIB.nativeRunInterface(in, other);
                assertEquals(SENTINEL, other.isUnitImage);
                return result;
            }),
            refused("currentHomography of 8", false, (in, out) -> {
                out.currentHomography = new float[8];
                return LIB.nativeRunInterface(in, out);
            }),
            refused("no currentHomography", false, (in, out) -> {
                out.currentHomography = null;
                return LIB.nativeRunInterface(in, out);
            }),
            refused("an input object of another class", false,
                (in, out) -> LIB.nativeRunInterface("not an input", out)));
    }

    @BeforeEach
    void reset() {
        assertEquals(PanoSnapLib.RESULT_OK,
            LIB.nativeRunInterface(SnapFrames.input(SnapFrames.plain(0), PanoSnapLib.ACTION_RESET, 0), new SnapOutput()));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("badCalls")
    void isRefusedWithoutAnEffect(BiFunction<SnapInput, SnapOutput, Integer> call, boolean outputWritten) {
        SnapOutput out = output();
        assertEquals(PanoSnapLib.RESULT_BAD_INPUT, call.apply(snap(), out));
        assertEquals(outputWritten ? 0 : SENTINEL, out.isUnitImage);
        assertEquals(outputWritten ? -1 : SENTINEL, out.currentImageFrameIndex);

        // Nothing was snapped: the stitching info describes no panorama.
        SnapOutput info = new SnapOutput();
        assertEquals(PanoSnapLib.RESULT_OK, LIB.nativeRunInterface(
            SnapFrames.input(SnapFrames.plain(0), PanoSnapLib.ACTION_STITCHING_INFO, 2), info));
        assertEquals("{\n   \"bestPov\" : -1,\n   \"pair\" : [],\n   \"resize\" : 0.25\n}\n", info.stitchingInfo);

        SnapOutput good = new SnapOutput();
        assertEquals(PanoSnapLib.RESULT_OK, LIB.nativeRunInterface(snap(), good));
        assertEquals(1, good.currentImageFrameIndex);
        assertEquals(0, good.currentBestPovIndex);
        assertEquals(SnapFrames.W * SnapFrames.H * 3, good.currentPanoramaImageBufferCurrentSize);
    }
}
