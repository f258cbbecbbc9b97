// AAssetManager over the desktop stand-in of android.content.res.AssetManager (java/), which is
// rooted at a folder. Assets are whole files read into memory; a name that would leave the
// folder (absolute, "..", or a link pointing out) is refused.
#include <android/asset_manager.h>
#include <android/asset_manager_jni.h>

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Maps a Java asset manager to a native one keyed by its canonical root, then opens names beneath
// that root as byte buffers with a read cursor. Managers are shared and stay owned here, while an
// opened asset belongs to the caller until AAsset_close. Opening tests the name as text first and
// the resolved path second, because only resolving reveals where a link leads.
struct AAssetManager {
    std::string root;  // canonical path, no trailing '/'
};

struct AAsset {
    std::vector<char> bytes;
    size_t position = 0;
};

namespace {

std::string canonical(const std::string& path) {
    // realpath fails for a path that does not exist, so an empty result means it could not be
    // resolved.
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// One native manager per distinct root folder, alive for the whole process like the
// application's own asset manager: never destroyed, not even when the process ends.
AAssetManager* managerForRoot(const std::string& root) {
    static std::mutex* const mutex = new std::mutex();
    static auto* const managers = new std::map<std::string, std::unique_ptr<AAssetManager>>();
    std::lock_guard<std::mutex> lock(*mutex);
    // The lock covers both lookup and creation, so threads asking for the same root get one
    // manager. Its pointer stays valid as the map grows.
    auto& slot = (*managers)[root];
    if (!slot) slot.reset(new AAssetManager{root});
    return slot.get();
}

bool escapesRoot(const char* name) {
    if (name[0] == '/' || name[0] == '\0') return true;
    for (const char* p = name; *p;) {
        const char* end = std::strchr(p, '/');
        const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // Only a whole component counts: "a/../b" is refused at its second component, while "a..b"
        // passes.
        if (len == 2 && p[0] == '.' && p[1] == '.') return true;
        p += len + (end ? 1 : 0);
    }
    return false;
}

}  // namespace

extern "C" {

AAssetManager* AAssetManager_fromJava(JNIEnv* env, jobject assetManager) {
    if (env == nullptr || assetManager == nullptr) return nullptr;
    jclass cls = env->FindClass("android/content/res/AssetManager");
    if (cls == nullptr) {
        env->ExceptionClear();
        return nullptr;
    }
    const bool isManager = env->IsInstanceOf(assetManager, cls);
    jfieldID rootField = env->GetFieldID(cls, "mRoot", "Ljava/lang/String;");
    env->DeleteLocalRef(cls);
    if (!isManager || rootField == nullptr) {
        // A failed GetFieldID leaves a Java exception pending; clearing it lets the caller see
        // just the null.
        env->ExceptionClear();
        return nullptr;
    }
    auto root = static_cast<jstring>(env->GetObjectField(assetManager, rootField));
    if (root == nullptr) return nullptr;
    const char* chars = env->GetStringUTFChars(root, nullptr);
    if (chars == nullptr) return nullptr;
    const std::string path = canonical(chars);
    env->ReleaseStringUTFChars(root, chars);
    env->DeleteLocalRef(root);
    return path.empty() ? nullptr : managerForRoot(path);
}

AAsset* AAssetManager_open(AAssetManager* mgr, const char* filename, int /*mode*/) {
    if (mgr == nullptr || filename == nullptr || escapesRoot(filename)) return nullptr;
    const std::string path = canonical(mgr->root + "/" + filename);
    // A missing file gives an empty path and fails here too. The slash in the prefix keeps out
    // siblings: with root /x/assets, /x/assets2/f is refused.
    if (path.compare(0, mgr->root.size() + 1, mgr->root + "/") != 0) return nullptr;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return nullptr;
    auto asset = std::make_unique<AAsset>();
    asset->bytes.resize(static_cast<size_t>(info.st_size));
    // A file that shrank after stat gives a short read, and no partial asset is returned.
    if (std::fread(asset->bytes.data(), 1, asset->bytes.size(), file.get()) != asset->bytes.size()) return nullptr;
    return asset.release();
}

off_t AAsset_getLength(AAsset* asset) {
    return asset ? static_cast<off_t>(asset->bytes.size()) : 0;
}

int AAsset_read(AAsset* asset, void* buf, size_t count) {
    if (asset == nullptr || (buf == nullptr && count > 0)) return -1;
    const size_t left = asset->bytes.size() - asset->position;
    const size_t n = count < left ? count : left;
    // The count is returned as an int, so larger requests are cut and need further calls. Reading
    // 10 bytes by fours returns 4, 4, 2, then 0 at the end.
    const size_t chunk = n > static_cast<size_t>(INT_MAX) ? static_cast<size_t>(INT_MAX) : n;
    if (chunk > 0) std::memcpy(buf, asset->bytes.data() + asset->position, chunk);
    asset->position += chunk;
    return static_cast<int>(chunk);
}

void AAsset_close(AAsset* asset) {
    delete asset;
}

}  // extern "C"
