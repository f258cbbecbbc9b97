package com.kestova.cvml;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.kestova.platform.LogProbe;
import java.util.List;
import org.junit.jupiter.api.Test;

/** Every call before the process's first init: refused with "Stitcher instance is null", nothing thrown. */
class StreamPanoBeforeInitTest {

    @Test
    void callsBeforeInitAreRefused() {
        LogProbe.start();
        assertNull(StreamPano.processFrame(new ShelfSweep(1, 1).frame(0)));
        assertEquals(-1, StreamPano.start(0f));
        StreamPano.stop();
        StreamPano.reset();
        StreamPano.release();
        assertNull(StreamPano.getUnitPrediction());
        List<String> log = LogProbe.stop();
        assertEquals(4, log.stream().filter(line -> line.equals("E/STREAM_PANO_SDK: Stitcher instance is null")).count(),
            log.toString());
        assertTrue(log.contains("E/STREAM_PANO_SDK: g_stitcherHandle is null"), log.toString());
    }
}
