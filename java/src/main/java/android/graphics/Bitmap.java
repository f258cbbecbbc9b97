package android.graphics;

import java.nio.Buffer;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/**
 * Desktop stand-in for Android's Bitmap: the part of its API that application code uses, with
 * Android's names and meanings. Pixels live in a direct buffer so that native code can lock them
 * (AndroidBitmap_lockPixels) exactly as on a phone. ARGB_8888 pixels are stored as R, G, B, A bytes.
 */
public final class Bitmap {

    /** Pixel layouts, with the format code the NDK reports for each. */
    public enum Config {
        ALPHA_8(1, 8),
        RGB_565(2, 4),
        ARGB_8888(4, 1);

        final int bytesPerPixel;
        final int ndkFormat;

        Config(int bytesPerPixel, int ndkFormat) {
            this.bytesPerPixel = bytesPerPixel;
            this.ndkFormat = ndkFormat;
        }
    }

    // Read by the native platform layer; keep the names.
    private final int mWidth;
    private final int mHeight;
    private final int mRowBytes;
    private final int mNdkFormat;
    private final Config mConfig;
    private ByteBuffer mBuffer; // null once recycled

    private Bitmap(int width, int height, Config config, int rowPadding) {
        mWidth = width;
        mHeight = height;
        mConfig = config;
        mNdkFormat = config.ndkFormat;
        mRowBytes = Math.addExact(Math.multiplyExact(width, config.bytesPerPixel), rowPadding);
        mBuffer = ByteBuffer.allocateDirect(Math.multiplyExact(mRowBytes, height)).order(ByteOrder.nativeOrder());
    }

    public static Bitmap createBitmap(int width, int height, Config config) {
        if (width <= 0 || height <= 0) {
            throw new IllegalArgumentException("width and height must be > 0");
        }
        if (config == null) {
            throw new NullPointerException("config");
        }
        return new Bitmap(width, height, config, 0);
    }

    /**
     * Not part of Android's API: a bitmap whose rows are {@code rowPadding} bytes longer than its
     * pixels, as Android may allocate them, so that tests can check that native code honours the
     * stride ({@link #getRowBytes()}). The padding bytes start as zero.
     */
    public static Bitmap createWithRowPadding(int width, int height, Config config, int rowPadding) {
        if (rowPadding < 0) {
            throw new IllegalArgumentException("rowPadding must be >= 0");
        }
        createBitmap(width, height, config);
        return new Bitmap(width, height, config, rowPadding);
    }

    /** Frees the pixels; native code can no longer lock them. */
    public void recycle() {
        mBuffer = null;
    }

    public boolean isRecycled() {
        return mBuffer == null;
    }

    public int getWidth() {
        return mWidth;
    }

    public int getHeight() {
        return mHeight;
    }

    public Config getConfig() {
        return mConfig;
    }

    public int getRowBytes() {
        return mRowBytes;
    }

    public int getByteCount() {
        return mRowBytes * mHeight;
    }

    /** Copies the pixels, row after row with any row padding, into {@code dst} from its position on. */
    public void copyPixelsToBuffer(Buffer dst) {
        checkNotRecycled();
        ByteBuffer bytes = asBytes(dst);
        if (bytes.remaining() < getByteCount()) {
            throw new RuntimeException("Buffer not large enough for pixels");
        }
        bytes.put(mBuffer.duplicate().clear());
    }

    /** Replaces the pixels, row after row with any row padding, with the bytes of {@code src} from its position on. */
    public void copyPixelsFromBuffer(Buffer src) {
        checkNotRecycled();
        ByteBuffer bytes = asBytes(src);
        if (bytes.remaining() < getByteCount()) {
            throw new RuntimeException("Buffer not large enough for pixels");
        }
        ByteBuffer slice = bytes.slice();
        slice.limit(getByteCount());
        mBuffer.duplicate().clear().put(slice);
        bytes.position(bytes.position() + getByteCount());
    }

    /** The colour at (x, y) as Android's packed 0xAARRGGBB int. */
    public int getPixel(int x, int y) {
        if (x < 0 || x >= mWidth || y < 0 || y >= mHeight) {
            throw new IllegalArgumentException("x and y must be inside the bitmap");
        }
        checkNotRecycled();
        int at = y * mRowBytes + x * mConfig.bytesPerPixel;
        switch (mConfig) {
            case ARGB_8888: {
                int r = mBuffer.get(at) & 0xff;
                int g = mBuffer.get(at + 1) & 0xff;
                int b = mBuffer.get(at + 2) & 0xff;
                int a = mBuffer.get(at + 3) & 0xff;
                return (a << 24) | (r << 16) | (g << 8) | b;
            }
            case RGB_565: {
                int v = (mBuffer.get(at) & 0xff) | ((mBuffer.get(at + 1) & 0xff) << 8);
                int r = (v >> 11) & 0x1f;
                int g = (v >> 5) & 0x3f;
                int b = v & 0x1f;
                return 0xff000000 | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
            }
            default:
                return (mBuffer.get(at) & 0xff) << 24;
        }
    }

    private void checkNotRecycled() {
        if (mBuffer == null) {
            throw new IllegalStateException("Can't call this on a recycled bitmap");
        }
    }

    private static ByteBuffer asBytes(Buffer buffer) {
        if (buffer instanceof ByteBuffer) {
            return (ByteBuffer) buffer;
        }
        throw new RuntimeException("unsupported Buffer subclass");
    }
}
