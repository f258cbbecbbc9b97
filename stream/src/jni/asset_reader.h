// Reading an application asset whole.
#pragma once

#include <android/asset_manager.h>

#include <vector>

namespace streampano::jni {

// The asset's bytes into `bytes`; false when it does not open or cannot be read whole (short reads are
// continued until the asset's length is reached).
bool readAsset(AAssetManager* manager, const char* name, std::vector<char>& bytes);

}  // namespace streampano::jni
