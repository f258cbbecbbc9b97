package com.kestova.retail.pellora.PanoSnapLib;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;

/**
 * A hand-held sweep along a scene after the first snap: the view moves right and up and down and breathes in
 * and out a little, as a hand does. Every preview is tracked and its hint box lies where the snapped picture
 * truly is in the view.
 */
class PanoSnapTrackingTest {

    private static final PanoSnapLib LIB = new PanoSnapLib();
    private static final int SCENE_WIDTH = 1800;
    private static final int[] SCENE = SnapFrames.scene(SCENE_WIDTH, 1000, 11);
    private static final double X0 = 400;
    private static final double Y0 = 200;

    private static int run(byte[] frame, int action, int index, SnapOutput out) {
        return LIB.nativeRunInterface(SnapFrames.input(frame, action, index), out);
    }

    /**
     * Where the snap's working pixel q lies in the working image of the view at (x, y) zoomed by s. Working
     * pixels are picture pixels halved: picture coordinate = 2 * working + 0.5.
     */
    private static double[] inView(double qx, double qy, double x, double y, double s) {
        double cx = (SnapFrames.W - 1) / 2.0;
        double cy = (SnapFrames.H - 1) / 2.0;
        double px = cx + s * (X0 + 2 * qx + 0.5 - x - cx);
        double py = cy + s * (Y0 + 2 * qy + 0.5 - y - cy);
        return new double[] {(px - 0.5) / 2, (py - 0.5) / 2};
    }

    @Test
    void hintFollowsTheSweep() {
        assertEquals(PanoSnapLib.RESULT_OK, run(SnapFrames.plain(0), PanoSnapLib.ACTION_RESET, 0, new SnapOutput()));
        assertEquals(PanoSnapLib.RESULT_OK,
            run(SnapFrames.view(SCENE, SCENE_WIDTH, X0, Y0, 1), PanoSnapLib.ACTION_SNAP, 0, new SnapOutput()));
        int[][] corners = {{0, 0}, {179, 0}, {179, 319}, {0, 319}};
        for (int k = 1; k <= 25; k++) {
            double x = X0 + 6 * k;
            double y = Y0 + 5 * Math.sin(0.7 * k);
            double s = 1 + 0.004 * Math.sin(1.3 * k);
            SnapOutput out = new SnapOutput();
            String frame = "frame " + k;
            assertEquals(PanoSnapLib.RESULT_OK,
                run(SnapFrames.view(SCENE, SCENE_WIDTH, x, y, s), PanoSnapLib.ACTION_TRACK, k, out), frame);
            assertEquals(1, out.isValidHintLines, frame);
            assertEquals(180, out.currentHintLinesWidth);
            assertEquals(320, out.currentHintLinesHeight);
            int[][] hint = {{out.currentHintP1x, out.currentHintP1y}, {out.currentHintP2x, out.currentHintP2y},
                {out.currentHintP3x, out.currentHintP3y}, {out.currentHintP4x, out.currentHintP4y}};
            double[][] truth = new double[4][];
            for (int c = 0; c < 4; c++) {
                // Corners are reported truncated toward zero, like the record's integers.
                truth[c] = inView(corners[c][0], corners[c][1], x, y, s);
                assertEquals((int) truth[c][0], hint[c][0], 1, frame + " corner " + c + " x");
                assertEquals((int) truth[c][1], hint[c][1], 1, frame + " corner " + c + " y");
            }
            // The share of the 180 x 320 view the true box covers; the reported one spans the snap's pixel
            // centres and is truncated, so it lies up to 2 points under.
            double overlap = (Math.min(180, truth[1][0]) - Math.max(0, truth[0][0]))
                * (Math.min(320, truth[2][1]) - Math.max(0, truth[0][1])) / (180.0 * 320.0) * 100;
            assertTrue(out.currentHintOverlap <= overlap + 0.5 && out.currentHintOverlap >= overlap - 2,
                frame + ": overlap " + out.currentHintOverlap + ", true " + overlap);
            assertEquals(0, out.currentHintStatus, frame);
        }
    }
}
