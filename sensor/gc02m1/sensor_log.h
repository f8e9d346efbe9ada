// The library's one log: the Android log at error priority, tag "GC02M1",
// with the message as given (no file or function prefix).
#pragma once

#include <android/log.h>

#define GC02M1_LOG(...) __android_log_print(ANDROID_LOG_ERROR, "GC02M1", __VA_ARGS__)
