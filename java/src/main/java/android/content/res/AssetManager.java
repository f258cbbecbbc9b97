package android.content.res;

import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Path;

/**
 * Desktop stand-in for Android's AssetManager: the application's assets are the files below one
 * folder. Native code reaches it through AAssetManager_fromJava; a name that would leave the
 * folder is refused on both sides.
 */
public final class AssetManager {

    // Read by the native platform layer; keep the name.
    private final String mRoot;

    public AssetManager(File root) {
        mRoot = root.getAbsolutePath();
    }

    public InputStream open(String fileName) throws IOException {
        Path root = Path.of(mRoot).toRealPath();
        Path file = root.resolve(fileName).normalize();
        if (Path.of(fileName).isAbsolute() || !file.startsWith(root) || !file.toRealPath().startsWith(root)) {
            throw new IOException("asset outside the asset folder: " + fileName);
        }
        return new FileInputStream(file.toFile());
    }
}
