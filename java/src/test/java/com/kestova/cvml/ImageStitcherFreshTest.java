package com.kestova.cvml;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;

/** What a freshly loaded library answers (its own JVM: the library is loaded by this class's first call). */
class ImageStitcherFreshTest {

    @Test
    void freshLibrary() {
        ImageStitcher stitcher = new ImageStitcher();
        assertEquals(0, stitcher.getTrackingStatus().length, "no status before the first frame");
        assertEquals("", stitcher.getLastImagePath());
        assertEquals(ImageStitcher.INVALID_PREVIEW_ASPECT_RATIO, stitcher.init("", "", "", true, true, 1920, 1080,
            1080, 1920));
        assertEquals(ImageStitcher.SDK_NOT_INITIALIZED, stitcher.start(System.getProperty("java.io.tmpdir"), true));
        assertEquals(0, stitcher.getTrackingStatus().length);
    }
}
