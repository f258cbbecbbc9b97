package com.kestova.retail.pellora.PanoSnapLib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The snap stitcher through its Java class: what each kind of call writes into the output object. */
class PanoSnapLibTest {

    private static final PanoSnapLib LIB = new PanoSnapLib();
    private static final int SENTINEL = 77;
    private static final int SCENE_WIDTH = 1600;
    private static final int[] SCENE = SnapFrames.scene(SCENE_WIDTH, 1200, 3);
    private static final float[] IDENTITY = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    /** An output object whose fields hold sentinels and that counts its callbacks. */
    static class CountingOutput extends SnapOutput {
        int panoramaCalls;
        int pointCalls;

        CountingOutput() {
            isUnitImage = SENTINEL;
            lastUnitImageFeaturesNum = SENTINEL;
            currentPanormaImageWidth = SENTINEL;
            currentPanoramaImageBufferCurrentSize = SENTINEL;
            currentOutputImageWidth = SENTINEL;
            currentOuputImageBufferCurrentSize = SENTINEL;
            isValidHintLines = SENTINEL;
            currentHintLinesWidth = SENTINEL;
            currentHintP1x = SENTINEL;
            currentHintOverlap = SENTINEL;
            currentBestPovIndex = SENTINEL;
            currentBestPovFrameIndex = SENTINEL;
            currentImageFrameIndex = SENTINEL;
            currentPixelCorrespondanceLen = SENTINEL;
            currentHomography = new float[] {7, 7, 7, 7, 7, 7, 7, 7, 7};
            stitchingInfo = "sentinel";
            currentLogInfo = "sentinel";
            currentPanoramaImage = new byte[] {7};
        }

        @Override
        public void initPanoramaImageBuffer(int size) {
            panoramaCalls++;
            super.initPanoramaImageBuffer(size);
        }

        @Override
        public void initPixelCorrespondance(int length) {
            pointCalls++;
            super.initPixelCorrespondance(length);
        }
    }

    private static byte[] view(int dx, int dy) {
        return SnapFrames.view(SCENE, SCENE_WIDTH, 500 + dx, 250 + dy);
    }

    private static int run(byte[] frame, int action, int index, SnapOutput out) {
        return LIB.nativeRunInterface(SnapFrames.input(frame, action, index), out);
    }

    /** The first snap at view(0, 0), then a zoomed preview the tracker keeps: the next snap can be registered. */
    private static void snapFirstAndTrack(SnapInput first) {
        assertEquals(PanoSnapLib.RESULT_OK, LIB.nativeRunInterface(first, new SnapOutput()));
        byte[] preview = SnapFrames.view(SCENE, SCENE_WIDTH, 520.0, 250.0, 1.012);
        assertEquals(PanoSnapLib.RESULT_OK,
            LIB.nativeRunInterface(SnapFrames.input(preview, PanoSnapLib.ACTION_TRACK, 100), new SnapOutput()));
    }

    private static double[] apply(float[] h, double x, double y) {
        double z = h[6] * x + h[7] * y + h[8];
        return new double[] {(h[0] * x + h[1] * y + h[2]) / z, (h[3] * x + h[4] * y + h[5]) / z};
    }

    /** A JSON string's text, its escapes (a backslash, then u and four hex digits, or one character) decoded. */
    private static String unescape(String json) {
        StringBuilder text = new StringBuilder();
        for (int i = 0; i < json.length(); i++) {
            char c = json.charAt(i);
            if (c != '\\') {
                text.append(c);
                continue;
            }
            char e = json.charAt(++i);
            if (e == 'u') {
                text.append((char) Integer.parseInt(json.substring(i + 1, i + 5), 16));
                i += 4;
            } else {
                text.append("\"\\/\b\f\n\r\t".charAt("\"\\/bfnrt".indexOf(e)));
            }
        }
        return text.toString();
    }

    @BeforeEach
    void reset() {
        assertEquals(PanoSnapLib.RESULT_OK, run(view(0, 0), PanoSnapLib.ACTION_RESET, 0, new SnapOutput()));
    }

    @Test
    void greetsAndInitialises() {
        assertTrue(LIB.stringFromJNI().contains("snappano"));
        assertEquals(1, LIB.initLib());
    }

    @Test
    void aRefusedBufferResetsTheFieldsEveryCallWrites() {
        CountingOutput out = new CountingOutput();
        SnapInput in = SnapFrames.input(new byte[150], PanoSnapLib.ACTION_SNAP, 4);
        in.bufferWidth = 10;
        in.bufferHeight = 10;
        assertEquals(PanoSnapLib.RESULT_BAD_INPUT, LIB.nativeRunInterface(in, out));
        assertEquals(0, out.isUnitImage);
        assertEquals(0, out.lastUnitImageFeaturesNum);
        assertEquals(0, out.currentPanormaImageWidth);
        assertEquals(0, out.currentPanoramaImageBufferCurrentSize);
        assertEquals(0, out.currentOutputImageWidth);
        assertEquals(0, out.currentOuputImageBufferCurrentSize);
        assertEquals(0, out.isValidHintLines);
        assertEquals(-1, out.currentImageFrameIndex);
        assertEquals("", out.currentLogInfo);
        // Written only by the calls they belong to.
        assertEquals("sentinel", out.stitchingInfo);
        assertArrayEquals(new byte[] {7}, out.currentPanoramaImage);
        assertEquals(7f, out.currentHomography[0]);
        assertEquals(SENTINEL, out.currentHintP1x);
        assertEquals(SENTINEL, out.currentBestPovIndex);
        assertEquals(0, out.panoramaCalls + out.pointCalls);
    }

    @Test
    void theFirstSnapGivesTheIdentityAndThePictureInRgb() {
        CountingOutput out = new CountingOutput();
        assertEquals(PanoSnapLib.RESULT_OK, run(SnapFrames.plain(0xff0000), PanoSnapLib.ACTION_SNAP, 9, out));
        assertEquals(1, out.isUnitImage);
        assertEquals(9, out.currentImageFrameIndex);
        assertEquals(9, out.currentBestPovFrameIndex);
        assertEquals(0, out.currentBestPovIndex);
        assertArrayEquals(IDENTITY, out.currentHomography);
        assertEquals(0, out.currentPixelCorrespondanceLen);
        assertEquals(0, out.pointCalls);
        assertEquals(1, out.panoramaCalls);
        assertEquals(SnapFrames.W, out.currentPanormaImageWidth);
        assertEquals(SnapFrames.H, out.currentPanormaImageHeight);
        assertEquals(SnapFrames.W * SnapFrames.H * 3, out.currentPanoramaImageBufferCurrentSize);
        assertTrue(out.currentPanoramaImageBufferMaxSize >= out.currentPanoramaImageBufferCurrentSize);
        int centre = (SnapFrames.H / 2 * SnapFrames.W + SnapFrames.W / 2) * 3;
        assertTrue((out.currentPanoramaImage[centre] & 0xff) >= 252, "red");
        assertTrue((out.currentPanoramaImage[centre + 1] & 0xff) <= 3, "green");
        assertTrue((out.currentPanoramaImage[centre + 2] & 0xff) <= 3, "blue");
        assertTrue((out.currentPanoramaImage[100 * 3 + 1] & 0xff) > 150, "the green outline along the top");
        assertEquals("", out.currentLogInfo);
        assertEquals("sentinel", out.stitchingInfo);
    }

    @Test
    void trackingWritesTheHintButNoSnapFields() {
        assertEquals(PanoSnapLib.RESULT_OK, run(view(0, 0), PanoSnapLib.ACTION_SNAP, 1, new SnapOutput()));
        CountingOutput out = new CountingOutput();
        assertEquals(PanoSnapLib.RESULT_OK, run(view(24, -10), PanoSnapLib.ACTION_TRACK, 2, out));
        assertEquals(0, out.isUnitImage);
        assertEquals(1, out.isValidHintLines);
        assertEquals(180, out.currentHintLinesWidth);
        assertEquals(320, out.currentHintLinesHeight);
        assertEquals(-12, out.currentHintP1x, 1);
        assertEquals(5, out.currentHintP1y, 1);
        assertEquals(0, out.currentHintStatus);
        assertEquals(-1, out.currentImageFrameIndex);
        assertEquals(0, out.currentPanoramaImageBufferCurrentSize);
        assertEquals(0, out.panoramaCalls + out.pointCalls);
        assertEquals(7f, out.currentHomography[0]);
        assertEquals(SENTINEL, out.currentPixelCorrespondanceLen);
        assertEquals(SENTINEL, out.currentBestPovIndex);
        assertEquals(SENTINEL, out.currentBestPovFrameIndex);
        assertEquals("sentinel", out.stitchingInfo);
    }

    @Test
    void trackingBeforeAnySnapGivesNoHint() {
        SnapOutput out = new SnapOutput();
        assertEquals(PanoSnapLib.RESULT_OK, run(view(0, 0), PanoSnapLib.ACTION_TRACK, 1, out));
        assertEquals(0, out.isValidHintLines);
    }

    @Test
    void anUnknownActionIsEchoedAndAnswered() {
        SnapOutput out = new SnapOutput();
        assertEquals(PanoSnapLib.RESULT_UNKNOWN_ACTION, run(view(0, 0), 7, 1, out));
        assertEquals(7, out.isUnitImage);
    }

    @Test
    void stitchingInfoBeforeAnySnapDescribesNoPanorama() {
        SnapOutput out = new SnapOutput();
        assertEquals(PanoSnapLib.RESULT_OK, run(view(0, 0), PanoSnapLib.ACTION_STITCHING_INFO, 1, out));
        assertEquals("{\n   \"bestPov\" : -1,\n   \"pair\" : [],\n   \"resize\" : 0.25\n}\n", out.stitchingInfo);
    }

    @Test
    void aThrowingCallbackStopsTheCopyAndTheNextCallWorks() {
        SnapOutput throwing = new SnapOutput() {
            @Override
            public void initPanoramaImageBuffer(int size) {
                throw new IllegalStateException("no room");
            }
        };
        throwing.currentLogInfo = "untouched";
        IllegalStateException e = assertThrows(IllegalStateException.class,
            () -> run(view(0, 0), PanoSnapLib.ACTION_SNAP, 1, throwing));
        assertEquals("no room", e.getMessage());
        assertEquals("untouched", throwing.currentLogInfo);

        SnapOutput out = new SnapOutput();
        assertEquals(PanoSnapLib.RESULT_OK, run(view(20, 0), PanoSnapLib.ACTION_TRACK, 2, out));
        assertEquals(1, out.isValidHintLines);
    }

    @Test
    void aCallbackThatAllocatesTooLittleStopsTheCopy() {
        SnapOutput shortArray = new SnapOutput() {
            @Override
            public void initPanoramaImageBuffer(int size) {
                currentPanoramaImage = new byte[size - 1];
            }
        };
        shortArray.currentLogInfo = "untouched";
        assertEquals(PanoSnapLib.RESULT_OK, run(view(0, 0), PanoSnapLib.ACTION_SNAP, 1, shortArray));
        assertEquals(SnapFrames.W * SnapFrames.H * 3 - 1, shortArray.currentPanoramaImage.length);
        assertEquals(0, shortArray.currentPanoramaImage[SnapFrames.W * 3 * 10]);
        assertEquals("untouched", shortArray.currentLogInfo);
        assertEquals(1, shortArray.isUnitImage);
    }

    @Test
    void aCallFromInsideACallbackIsRefused() {
        List<Integer> inner = new ArrayList<>();
        SnapOutput reentrant = new SnapOutput() {
            @Override
            public void initPanoramaImageBuffer(int size) {
                inner.add(run(view(0, 0), PanoSnapLib.ACTION_TRACK, 5, new SnapOutput()));
                super.initPanoramaImageBuffer(size);
            }
        };
        assertEquals(PanoSnapLib.RESULT_OK, run(view(0, 0), PanoSnapLib.ACTION_SNAP, 1, reentrant));
        assertEquals(List.of(PanoSnapLib.RESULT_EXCEPTION), inner);
        assertEquals(SnapFrames.W * SnapFrames.H * 3, reentrant.currentPanoramaImageBufferCurrentSize);
    }

    @Test
    void nullStringsReadAsEmpty() {
        SnapInput in = SnapFrames.input(view(0, 0), PanoSnapLib.ACTION_SNAP, 3);
        in.curIndexUUID = null;
        in.curTime = null;
        in.logPath = null;
        SnapOutput out = new SnapOutput();
        assertEquals(PanoSnapLib.RESULT_OK, LIB.nativeRunInterface(in, out));
        assertEquals(3, out.currentImageFrameIndex);
    }

    @Test
    void aSnapWithANegativeFrameIndexReportsThePictureItAdded() {
        snapFirstAndTrack(SnapFrames.input(view(0, 0), PanoSnapLib.ACTION_SNAP, -3));
        CountingOutput out = new CountingOutput();
        assertEquals(PanoSnapLib.RESULT_OK, run(view(40, 0), PanoSnapLib.ACTION_SNAP, -5, out));
        assertEquals(-5, out.currentImageFrameIndex);
        // The picture moved 40 pixels right: 20 working pixels.
        double[] centre = apply(out.currentHomography, 89.5, 159.5);
        assertEquals(109.5, centre[0], 1.0);
        assertEquals(159.5, centre[1], 1.0);
        assertEquals(1, out.pointCalls);
        assertTrue(out.currentPixelCorrespondanceLen > 0 && out.currentPixelCorrespondanceLen % 4 == 0);
        assertEquals(0, out.currentBestPovIndex);
        assertEquals(-3, out.currentBestPovFrameIndex);
    }

    @Test
    void identifiersReachTheStitchingInfoWithEveryCharacter() {
        String firstId = "first \uD83D\uDE00";
        String secondId = "a\u0000b \" \\ \u8D27\u67B6 \uD83D\uDCF7";
        SnapInput first = SnapFrames.input(view(0, 0), PanoSnapLib.ACTION_SNAP, 1);
        first.curIndexUUID = firstId;
        snapFirstAndTrack(first);
        SnapInput second = SnapFrames.input(view(40, 0), PanoSnapLib.ACTION_SNAP, 2);
        second.curIndexUUID = secondId;
        assertEquals(PanoSnapLib.RESULT_OK, LIB.nativeRunInterface(second, new SnapOutput()));

        SnapOutput info = new SnapOutput();
        assertEquals(PanoSnapLib.RESULT_OK, run(view(40, 0), PanoSnapLib.ACTION_STITCHING_INFO, 3, info));
        Matcher ids = Pattern.compile("\"image1UUID\" : \"((?:[^\"\\\\]|\\\\.)*)\",\\s*\"image2Index\" : 1,\\s*"
            + "\"image2UUID\" : \"((?:[^\"\\\\]|\\\\.)*)\"").matcher(info.stitchingInfo);
        assertTrue(ids.find(), info.stitchingInfo);
        assertEquals(firstId, unescape(ids.group(1)));
        assertEquals(secondId, unescape(ids.group(2)));
    }

    @Test
    void theLogGoesToTheFileJavaNamesWithTheTimeAsGiven(@TempDir Path dir) throws IOException {
        assumeTrue("UTF-8".equals(System.getProperty("sun.jnu.encoding")),
            "file names in UTF-8, as on Android (the JVM's locale is not UTF-8)");
        Path log = dir.resolve("\u65E5\u5FD7 \uD83D\uDE00.log");
        SnapInput in = SnapFrames.input(view(0, 0), PanoSnapLib.ACTION_SNAP, 1);
        in.logPath = log.toString();
        in.curTime = "\u00E9t\u00E9 \uD83D\uDD52";
        assertEquals(PanoSnapLib.RESULT_OK, LIB.nativeRunInterface(in, new SnapOutput()));
        assertTrue(Files.exists(log), "no " + log + " beside " + List.of(dir.toFile().list()));
        String text = new String(Files.readAllBytes(log), StandardCharsets.UTF_8);
        assertTrue(text.startsWith(in.curTime + " SDK_LOG ImagesStitchInterface action:1\n"), text);
    }

    @Test
    void callsFromTwoThreadsAreServedOneAtATime() throws InterruptedException {
        assertEquals(PanoSnapLib.RESULT_OK, run(view(0, 0), PanoSnapLib.ACTION_SNAP, 1, new SnapOutput()));
        byte[][] frames = {view(8, 0), view(16, 4)};
        int[][] results = new int[2][15];
        Thread[] threads = new Thread[2];
        for (int t = 0; t < 2; t++) {
            int which = t;
            threads[t] = new Thread(() -> {
                for (int i = 0; i < results[which].length; i++) {
                    SnapOutput out = new SnapOutput();
                    results[which][i] = run(frames[which], PanoSnapLib.ACTION_TRACK, i, out);
                    if (results[which][i] == PanoSnapLib.RESULT_OK && out.isValidHintLines != 1) {
                        results[which][i] = Integer.MIN_VALUE;
                    }
                }
            });
            threads[t].start();
        }
        for (Thread thread : threads) {
            thread.join();
        }
        for (int[] perThread : results) {
            for (int result : perThread) {
                assertEquals(PanoSnapLib.RESULT_OK, result);
            }
        }
    }

    @Test
    void snappingAgainBeforeTheChainGrowsIsTooFewFrames() {
        assertEquals(PanoSnapLib.RESULT_OK, run(view(0, 0), PanoSnapLib.ACTION_SNAP, 1, new SnapOutput()));
        SnapOutput out = new SnapOutput();
        assertEquals(PanoSnapLib.RESULT_TOO_FEW_FRAMES, run(view(0, 0), PanoSnapLib.ACTION_SNAP, 2, out));
        assertEquals(-1, out.currentImageFrameIndex);
        assertNull(out.currentPixelCorrespondance);
    }
}
