package com.kestova.platform;

import android.content.res.AssetManager;

/** Test-only natives that call the platform layer's bitmap and asset functions. */
final class PlatformProbe {
    static {
        System.loadLibrary("platformprobe");
    }

    private PlatformProbe() {
    }

    /** {AndroidBitmap_getInfo result, width, height, stride, format}. */
    static native int[] bitmapInfo(Object bitmap);

    /** Locks the pixels and writes (x + y) & 0xff into byte x of row y; the lock result. */
    static native int fillLocked(Object bitmap);

    /** The whole asset read through AAssetManager, or null when it cannot be opened. */
    static native byte[] readAsset(AssetManager manager, String name);
}
