// Strings between Java and the library, in standard UTF-8: what the file system and every C caller take.
// JNI's own UTF functions speak modified UTF-8, which writes a character beyond the Basic Multilingual Plane
// (an emoji) as two 3-byte halves of a surrogate pair instead of one 4-byte sequence: a folder created under
// those bytes is not the one java.io.File names, and its paths would come back to Java mangled.
#pragma once

#include <jni.h>

#include <cstddef>
#include <string>

namespace streampano::jni {

// The string's characters in UTF-8; an unpaired surrogate becomes '?', as Java's own UTF-8 encoder writes it.
// False (text untouched) for a null string.
bool readJavaString(JNIEnv* env, jstring string, std::string& text);

// A Java string of the UTF-8 text in the first `capacity` bytes of `text` at most (up to its NUL): a sequence
// cut short by that end is dropped whole, a byte that starts no valid sequence becomes U+FFFD. Null when
// the VM cannot make the string (an exception is then pending).
jstring newJavaString(JNIEnv* env, const char* text, size_t capacity);

}  // namespace streampano::jni
