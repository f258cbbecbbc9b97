// The natives of com.kestova.retail.stitch.utils.YuvUtils, registered by JNI_OnLoad.
#pragma once

#include <jni.h>

namespace yuvbridge::jni {

constexpr char kYuvUtilsClass[] = "com/kestova/retail/stitch/utils/YuvUtils";

// The thirteen natives in registration order.
const JNINativeMethod* yuvUtilsNatives();
jint yuvUtilsNativeCount();

}  // namespace yuvbridge::jni
