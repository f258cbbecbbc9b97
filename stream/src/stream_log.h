// libstreampano writes every log line to the Android log under one tag.
#pragma once

#include <android/log.h>

#define STREAM_PANO_TAG "STREAM_PANO_SDK"

#define LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, STREAM_PANO_TAG, __VA_ARGS__)
#define LOGI(...) __android_log_print(ANDROID_LOG_INFO, STREAM_PANO_TAG, __VA_ARGS__)
#define LOGW(...) __android_log_print(ANDROID_LOG_WARN, STREAM_PANO_TAG, __VA_ARGS__)
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, STREAM_PANO_TAG, __VA_ARGS__)
