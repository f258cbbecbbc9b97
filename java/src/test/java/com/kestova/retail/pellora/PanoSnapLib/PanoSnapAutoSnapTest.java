package com.kestova.retail.pellora.PanoSnapLib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;

/**
 * An application's snap loop along a hand-held sweep: every preview is tracked, and a preview is snapped when its
 * hint is acceptable and the last snap covers at most 55 % of it. Each snap's homography and correspondences agree
 * with the true motion, the stitching info describes the snaps, the panorama is the scene, and delete-last takes
 * the newest picture out again.
 */
class PanoSnapAutoSnapTest {

    private static final PanoSnapLib LIB = new PanoSnapLib();
    private static final int SCENE_WIDTH = 2000;
    private static final int[] SCENE = SnapFrames.scene(SCENE_WIDTH, 1000, 23);
    private static final int MAX_OVERLAP = 55;

    /** Where the view of one preview lies: its top-left scene pixel and its zoom about its centre. */
    private static final class Pose {
        final int index;
        final double x;
        final double y;
        final double scale;

        Pose(int index) {
            this.index = index;
            x = 100 + 10 * index;
            y = 180 + 4 * Math.sin(0.5 * index);
            scale = 1 + 0.004 * Math.sin(1.3 * index);
        }
    }

    private static int run(Pose pose, int action, SnapOutput out) {
        byte[] frame = SnapFrames.view(SCENE, SCENE_WIDTH, pose.x, pose.y, pose.scale);
        return LIB.nativeRunInterface(SnapFrames.input(frame, action, pose.index), out);
    }

    private static double[] apply(float[] h, double x, double y) {
        double z = h[6] * x + h[7] * y + h[8];
        return new double[] {(h[0] * x + h[1] * y + h[2]) / z, (h[3] * x + h[4] * y + h[5]) / z};
    }

    @Test
    void snapsAlongASweepIntoThePanoramaOfTheScene() {
        Pose first = new Pose(0);
        assertEquals(PanoSnapLib.RESULT_OK, run(first, PanoSnapLib.ACTION_RESET, new SnapOutput()));
        SnapOutput out = new SnapOutput();
        assertEquals(PanoSnapLib.RESULT_OK, run(first, PanoSnapLib.ACTION_SNAP, out));
        List<Pose> snapped = new ArrayList<>(List.of(first));
        List<float[]> homographies = new ArrayList<>();

        for (int i = 1; i <= 110; i++) {
            Pose pose = new Pose(i);
            SnapOutput hint = new SnapOutput();
            int tracked = run(pose, PanoSnapLib.ACTION_TRACK, hint);
            if (tracked != PanoSnapLib.RESULT_OK || hint.isValidHintLines != 1 || hint.currentHintStatus != 0
                || hint.currentHintOverlap > MAX_OVERLAP) {
                continue;
            }
            PanoSnapLibTest.CountingOutput snap = new PanoSnapLibTest.CountingOutput();
            assertEquals(PanoSnapLib.RESULT_OK, run(pose, PanoSnapLib.ACTION_SNAP, snap), "snap of preview " + i);
            String what = "snap of preview " + i;
            assertEquals(i, snap.currentImageFrameIndex, what);
            assertEquals(1, snap.panoramaCalls, what);
            assertEquals(1, snap.pointCalls, what);
            assertTrue(snap.currentPixelCorrespondanceLen > 40 && snap.currentPixelCorrespondanceLen % 4 == 0, what);
            assertTrue(snap.currentBestPovIndex >= 0 && snap.currentBestPovIndex <= snapped.size(), what);
            Pose previous = snapped.get(snapped.size() - 1);
            List<Pose> withThis = new ArrayList<>(snapped);
            withThis.add(pose);
            assertEquals(withThis.get(snap.currentBestPovIndex).index, snap.currentBestPovFrameIndex, what);

            // The homography maps the new working pixels (half the picture's) to the previous snap's: the new
            // centre shows what the previous picture shows at its centre plus its zoom times the move, halved.
            float[] h = snap.currentHomography;
            double[] centre = apply(h, 89.5, 159.5);
            assertEquals(89.5 + previous.scale * (pose.x - previous.x) / 2, centre[0], 1.0, what);
            assertEquals(159.5 + previous.scale * (pose.y - previous.y) / 2, centre[1], 1.0, what);
            int[] p = snap.currentPixelCorrespondance;
            for (int k = 0; k < snap.currentPixelCorrespondanceLen; k += 4) {
                double[] mapped = apply(h, p[k], p[k + 1]);
                assertTrue(Math.hypot(mapped[0] - p[k + 2], mapped[1] - p[k + 3]) < 4, what + " correspondence " + k / 4);
            }
            snapped.add(pose);
            homographies.add(h.clone());
            out = snap;
        }
        assertTrue(snapped.size() >= 5, "snaps: " + snapped.size());

        // The panorama is the scene as seen from one of the pictures: the fit is a plain offset at about that
        // picture's zoom.
        PanoramaFit fit = new PanoramaFit(SCENE, SCENE_WIDTH, out.currentPanoramaImage, out.currentPanormaImageWidth,
            out.currentPanormaImageHeight, 100, 176, 8, 0.996, 1.004);
        assertTrue(fit.difference < 4, "difference at the best fit " + fit.difference);
        assertTrue(fit.differenceAt(fit.scale, fit.offsetX + 3, fit.offsetY) > 2 * fit.difference,
            "3 pixels off the fit: " + fit.differenceAt(fit.scale, fit.offsetX + 3, fit.offsetY));

        SnapOutput info = new SnapOutput();
        Pose last = snapped.get(snapped.size() - 1);
        assertEquals(PanoSnapLib.RESULT_OK, run(last, PanoSnapLib.ACTION_STITCHING_INFO, info));
        Matcher best = Pattern.compile("\"bestPov\" : (-?\\d+)").matcher(info.stitchingInfo);
        assertTrue(best.find(), info.stitchingInfo);
        assertEquals(out.currentBestPovIndex, Integer.parseInt(best.group(1)));
        Matcher pair = Pattern.compile("\"homography\" : \\[([^\\]]*)\\],\\s*\"image1Index\" : (\\d+),\\s*"
            + "\"image1UUID\" : \"([^\"]*)\",\\s*\"image2Index\" : (\\d+),\\s*\"image2UUID\" : \"([^\"]*)\"")
            .matcher(info.stitchingInfo);
        for (int k = 1; k < snapped.size(); k++) {
            assertTrue(pair.find(), "pair " + k + " in " + info.stitchingInfo);
            assertEquals(k - 1, Integer.parseInt(pair.group(2)));
            assertEquals("frame-" + snapped.get(k - 1).index, pair.group(3));
            assertEquals(k, Integer.parseInt(pair.group(4)));
            assertEquals("frame-" + snapped.get(k).index, pair.group(5));
            String[] values = pair.group(1).trim().split("\\s*,\\s*");
            float[] h = new float[9];
            for (int e = 0; e < 9; e++) {
                h[e] = (float) Double.parseDouble(values[e]);
            }
            assertArrayEquals(homographies.get(k - 1), h);
        }
        assertTrue(!pair.find(), "no further pairs");

        // Delete-last gives the panorama without the newest picture; only snaps write the snap fields.
        PanoSnapLibTest.CountingOutput deleted = new PanoSnapLibTest.CountingOutput();
        assertEquals(PanoSnapLib.RESULT_OK, run(last, PanoSnapLib.ACTION_DELETE_LAST, deleted));
        assertTrue(deleted.currentPanormaImageWidth < out.currentPanormaImageWidth);
        assertEquals(-1, deleted.currentImageFrameIndex);
        assertEquals(0, deleted.pointCalls);
        assertArrayEquals(new float[] {7, 7, 7, 7, 7, 7, 7, 7, 7}, deleted.currentHomography);
    }
}
