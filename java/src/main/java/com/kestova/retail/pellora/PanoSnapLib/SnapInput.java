package com.kestova.retail.pellora.PanoSnapLib;

/**
 * What one {@link PanoSnapLib#nativeRunInterface} call reads.
 *
 * <p>The camera frame is NV21 ({@link PanoSnapLib#FORMAT_NV21}): a full-resolution Y plane followed by
 * interleaved V/U pairs at half resolution. With {@code orientation} 90 (a phone held upright) the buffer is the
 * landscape sensor image whose content must be turned a quarter clockwise to be upright, and
 * {@code bufferWidth} x {@code bufferHeight} is the <em>upright</em> size: the buffer holds {@code bufferWidth}
 * rows of {@code bufferHeight} pixels. With orientation 0 it holds {@code bufferHeight} rows of
 * {@code bufferWidth} pixels. The stitcher scales the picture so that {@code bufferWidth} becomes 360 pixels,
 * then turns it a quarter clockwise. Both sizes must be even.
 */
public class SnapInput {
    public int bufferWidth;
    public int bufferHeight;
    /** 0 or 90. */
    public int orientation;
    /** At least (rows + rows / 2) x columns bytes, rows and columns as the orientation gives them. */
    public byte[] imgbuffer;
    public int bufferFormat = PanoSnapLib.FORMAT_NV21;
    /** The action: one of {@code PanoSnapLib.ACTION_}. */
    public int isUnitImage;
    /** The caller's index of this frame, reported back for snapped pictures. */
    public int curIndexFrame;
    /** The caller's identifier of this frame; null reads as "". Any characters: the stitching info holds them all. */
    public String curIndexUUID;
    /** Starts every log line of this call, written in UTF-8; null reads as "". */
    public String curTime;
    /** The log file this call appends to (the file {@code new File(logPath)} names); null or "" means no log, and
     *  so does a path holding a NUL character, which names no file. */
    public String logPath;
}
