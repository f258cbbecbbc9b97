// A Java string's text as standard UTF-8, for the JNI layers: its UTF-16 code units copied out
// (GetStringRegion, which needs no release) and converted by utf16ToUtf8.
#pragma once

#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pano/utf16_to_utf8.h"

namespace pano {

// `string` must not be null. A surrogate without its partner becomes `replacement`.
inline std::string javaTextUtf8(JNIEnv* env, jstring string, uint32_t replacement = 0xFFFD) {
    std::vector<jchar> units(static_cast<size_t>(env->GetStringLength(string)));
    env->GetStringRegion(string, 0, static_cast<jsize>(units.size()), units.data());
    return utf16ToUtf8(units.data(), units.size(), replacement);
}

}  // namespace pano
