package com.kestova.retail.pellora.PanoSnapLib;

/**
 * What one {@link PanoSnapLib#nativeRunInterface} call writes. Field names are the stitcher's own, spelling
 * included.
 *
 * <p>Written by every call: {@code isUnitImage} (the action), the panorama and output-image sizes,
 * {@code isValidHintLines}, {@code currentImageFrameIndex} (-1 unless a snap added a picture) and
 * {@code currentLogInfo}. The hint fields only when {@code isValidHintLines} is 1. The panorama bytes (packed
 * R, G, B, rows top to bottom) only when {@code currentPanoramaImageBufferCurrentSize} is above 0, which track
 * calls never are. The homography, correspondences and best point of view only for a snap that added a picture,
 * whatever the caller's frame index (a negative one included); {@code stitchingInfo} only for
 * {@link PanoSnapLib#ACTION_STITCHING_INFO}.
 */
public class SnapOutput {
    public int isUnitImage;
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

    /** 1 when the four corners below are valid. */
    public int isValidHintLines;
    /** The coordinate frame of the hint corners: the live view scaled to at most 180 columns. */
    public int currentHintLinesWidth;
    public int currentHintLinesHeight;
    /** The last snapped picture's top-left, top-right, bottom-right and bottom-left corners in the live view. */
    public int currentHintP1x;
    public int currentHintP1y;
    public int currentHintP2x;
    public int currentHintP2y;
    public int currentHintP3x;
    public int currentHintP3y;
    public int currentHintP4x;
    public int currentHintP4y;
    /** How much of the live view the hint box covers, in percent. */
    public int currentHintOverlap;
    /** 0 when a snap here would be acceptable, 1 when not. */
    public int currentHintStatus;

    /** Position of the best point-of-view picture in the panorama, -1 without a panorama. */
    public int currentBestPovIndex;
    /** The caller's frame index of the picture a snap added (any value), else -1. */
    public int currentImageFrameIndex;
    /** Row by row, the homography from the new picture's working pixels to the previous snap's. */
    public float[] currentHomography = new float[9];
    /** Number of integers in {@code currentPixelCorrespondance}: 4 per match. */
    public int currentPixelCorrespondanceLen;
    /** Per match: x, y in the new picture, x, y in the previous snap (working pixels). */
    public int[] currentPixelCorrespondance;
    public String stitchingInfo;
    /** The caller's frame index of the best point-of-view picture, -1 without a panorama. */
    public int currentBestPovFrameIndex;
    public String currentLogInfo;

    /** Makes {@code currentPanoramaImage} hold at least {@code size} bytes. */
    public void initPanoramaImageBuffer(int size) {
        if (currentPanoramaImage == null || currentPanoramaImage.length < size) {
            currentPanoramaImage = new byte[size];
        }
    }

    /** Makes {@code currentPixelCorrespondance} hold at least {@code length} integers. */
    public void initPixelCorrespondance(int length) {
        if (currentPixelCorrespondance == null || currentPixelCorrespondance.length < length) {
            currentPixelCorrespondance = new int[length];
        }
    }
}
