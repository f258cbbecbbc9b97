/*
 * Reads a whole asset into a byte vector, looping because one AAsset_read may return less than was
 * asked for.
 */
#include "jni/asset_reader.h"

#include <memory>

namespace streampano::jni {

bool readAsset(AAssetManager* manager, const char* name, std::vector<char>& bytes) {
    // The deleter closes the asset on every return path and is not called when opening gave null.
    const std::unique_ptr<AAsset, void (*)(AAsset*)> asset(AAssetManager_open(manager, name, AASSET_MODE_BUFFER),
                                                           AAsset_close);
    if (!asset) return false;
    const off_t length = AAsset_getLength(asset.get());
    if (length < 0) return false;
    bytes.resize(static_cast<size_t>(length));
    size_t done = 0;
    while (done < bytes.size()) {
        const int n = AAsset_read(asset.get(), bytes.data() + done, bytes.size() - done);
        // Zero means the data ended before the reported length, which counts as failure too.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace streampano::jni
