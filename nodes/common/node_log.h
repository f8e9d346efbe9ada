// The node libraries' log macro. Errors and warnings go to the Android log
// under the library's tag and to VekLog; verbose lines only to VekLog.
//
// A library defines VEK_NODE_LOG_TAG ("VEKMFNR", "VEKDUMMYRTB") for its
// sources before this header is used, normally as a compile definition.
#pragma once

#include <android/log.h>

#include "hostinterface/vek_log.h"

namespace vek {

// Part of a path after the last "/", evaluated at compile time.
constexpr const char* BaseName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') {
      name = p + 1;
    }
  }
  return name;
}

}  // namespace vek

#define VEK_NODE_LOG_FILE_ (::vek::BaseName(__FILE__))

#define VEK_LOG_ERROR(format, ...)                                                        \
  do {                                                                                    \
    __android_log_print(ANDROID_LOG_ERROR, VEK_NODE_LOG_TAG, "%s:%d %s(): " format "\n",  \
                        VEK_NODE_LOG_FILE_, __LINE__, __func__, ##__VA_ARGS__);           \
    VekLog::LogSystem("[ERROR  ]", "I", VEK_NODE_LOG_FILE_, __func__, __LINE__, format,   \
                      ##__VA_ARGS__);                                                     \
  } while (0)

#define VEK_LOG_WARN(format, ...)                                                         \
  do {                                                                                    \
    __android_log_print(ANDROID_LOG_WARN, VEK_NODE_LOG_TAG, "%s:%d %s(): " format "\n",   \
                        VEK_NODE_LOG_FILE_, __LINE__, __func__, ##__VA_ARGS__);           \
    VekLog::LogSystem("[WARN    ]", "W", VEK_NODE_LOG_FILE_, __func__, __LINE__, format,  \
                      ##__VA_ARGS__);                                                     \
  } while (0)

#define VEK_LOG_VERBOSE(format, ...)                                                      \
  VekLog::LogSystem("[VERBOSE]", "V", VEK_NODE_LOG_FILE_, __func__, __LINE__, format,     \
                    ##__VA_ARGS__)
