package com.kestova.platform;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.content.res.AssetManager;
import android.graphics.Bitmap;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

class PlatformTest {

    private static final int ANDROID_BITMAP_FORMAT_RGBA_8888 = 1;
    private static final int ANDROID_BITMAP_RESULT_BAD_PARAMETER = -1;

    @Test
    void bitmapReportsItsGeometryAndLocksToItsOwnPixels() {
        Bitmap bitmap = Bitmap.createBitmap(5, 3, Bitmap.Config.ARGB_8888);
        assertArrayEquals(new int[] {0, 5, 3, 20, ANDROID_BITMAP_FORMAT_RGBA_8888}, PlatformProbe.bitmapInfo(bitmap));

        assertEquals(0, PlatformProbe.fillLocked(bitmap));
        ByteBuffer copy = ByteBuffer.allocate(bitmap.getByteCount());
        bitmap.copyPixelsToBuffer(copy);
        for (int y = 0; y < 3; y++) {
            for (int x = 0; x < 20; x++) {
                assertEquals((byte) (x + y), copy.get(y * 20 + x));
            }
        }
        // Pixel (1, 2) is bytes 4..7 of row 2, which hold R = 6, G = 7, B = 8, A = 9.
        assertEquals((9 << 24) | (6 << 16) | (7 << 8) | 8, bitmap.getPixel(1, 2));
    }

    @Test
    void paddedRowsReportTheirStrideAndKeepPixelsInPlace() {
        Bitmap bitmap = Bitmap.createWithRowPadding(5, 3, Bitmap.Config.ARGB_8888, 12);
        assertArrayEquals(new int[] {0, 5, 3, 32, ANDROID_BITMAP_FORMAT_RGBA_8888}, PlatformProbe.bitmapInfo(bitmap));
        assertEquals(96, bitmap.getByteCount());
        assertEquals(0, PlatformProbe.fillLocked(bitmap));
        // Pixel (1, 2) is bytes 4..7 of row 2, which starts at byte 64.
        assertEquals((9 << 24) | (6 << 16) | (7 << 8) | 8, bitmap.getPixel(1, 2));
    }

    @Test
    void aRecycledBitmapCannotBeLocked() {
        Bitmap bitmap = Bitmap.createBitmap(4, 4, Bitmap.Config.ARGB_8888);
        bitmap.recycle();
        assertTrue(bitmap.isRecycled());
        assertEquals(0, PlatformProbe.bitmapInfo(bitmap)[0]);
        assertEquals(ANDROID_BITMAP_RESULT_BAD_PARAMETER, PlatformProbe.fillLocked(bitmap));
        assertThrows(IllegalStateException.class, () -> bitmap.getPixel(0, 0));
    }

    @Test
    void somethingThatIsNotABitmapIsRefused() {
        assertEquals(ANDROID_BITMAP_RESULT_BAD_PARAMETER, PlatformProbe.bitmapInfo(null)[0]);
        assertEquals(ANDROID_BITMAP_RESULT_BAD_PARAMETER, PlatformProbe.bitmapInfo("not a bitmap")[0]);
        assertEquals(ANDROID_BITMAP_RESULT_BAD_PARAMETER, PlatformProbe.fillLocked(new Object()));
    }

    @Test
    void pixelsRoundTripThroughBuffers() {
        Bitmap bitmap = Bitmap.createBitmap(2, 2, Bitmap.Config.ARGB_8888);
        byte[] bytes = new byte[16];
        for (int i = 0; i < bytes.length; i++) {
            bytes[i] = (byte) (i * 3);
        }
        bitmap.copyPixelsFromBuffer(ByteBuffer.wrap(bytes));
        ByteBuffer out = ByteBuffer.allocate(16);
        bitmap.copyPixelsToBuffer(out);
        assertArrayEquals(bytes, out.array());
        assertThrows(RuntimeException.class, () -> bitmap.copyPixelsFromBuffer(ByteBuffer.allocate(15)));
    }

    @Test
    void assetsAreReadFromTheAssetFolder(@TempDir Path dir) throws IOException {
        Path assets = Files.createDirectories(dir.resolve("assets/models"));
        byte[] content = "twenty-three bytes long".getBytes(StandardCharsets.UTF_8);
        Files.write(assets.resolve("net.onnx"), content);
        AssetManager manager = new AssetManager(dir.resolve("assets").toFile());
        assertArrayEquals(content, PlatformProbe.readAsset(manager, "models/net.onnx"));
        assertArrayEquals(content, PlatformProbe.readAsset(manager, "models/./net.onnx"));
        assertNull(PlatformProbe.readAsset(manager, "models/missing.onnx"));
        assertNull(PlatformProbe.readAsset(null, "models/net.onnx"));
    }

    @ParameterizedTest
    @ValueSource(strings = {"../secret.txt", "models/../../secret.txt", "/etc/hostname", "link/secret.txt", "", "models"})
    void namesThatLeaveTheAssetFolderAreRefused(String name, @TempDir Path dir) throws IOException {
        Files.write(dir.resolve("secret.txt"), new byte[] {1, 2, 3});
        Path assets = Files.createDirectories(dir.resolve("assets/models"));
        Path outside = Files.createDirectories(dir.resolve("outside"));
        Files.write(outside.resolve("secret.txt"), new byte[] {4, 5, 6});
        Files.createSymbolicLink(assets.getParent().resolve("link"), outside);
        AssetManager manager = new AssetManager(assets.getParent().toFile());
        assertNull(PlatformProbe.readAsset(manager, name));
        assertThrows(IOException.class, () -> manager.open(name).close());
    }
}
