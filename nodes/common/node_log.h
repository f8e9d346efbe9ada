// The node libraries' log macro. Errors and warnings go to the Android log
// under the library's tag and to VekLog; verbose lines only to VekLog.
//
// A library defines VEK_NODE_LOG_TAG ("VEKMFNR", "VEKDUMMYRTB") for its
// sources before this header is used, normally as a compile definition.
#pragma once

#include <android/log.h>

#include "hostinterface/vek_log.h"

namespace vek {

// Part of a path after the last "/".
constexpr const char* BaseName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') {
      name = p + 1;
    }
  }
  return name;
}

// The source place a log line names: file (as the compiler gave it), line
// and function. A check written once for many callbacks takes its caller's
// place as a defaulted LogPlace parameter, so that its lines name the
// callback the person reading the log is looking for.
struct LogPlace {
  constexpr LogPlace(const char* fileName = __builtin_FILE(), int lineNumber = __builtin_LINE(),
                     const char* functionName = __builtin_FUNCTION())
      : file(fileName), line(lineNumber), function(functionName) {}

  const char* file;
  int line;
  const char* function;
};

}  // namespace vek

#define VEK_LOG_HERE_ (::vek::LogPlace(__FILE__, __LINE__, __func__))

// The _AT forms log under a given place; the plain forms under their own.
#define VEK_LOG_ERROR_AT(place, format, ...)                                                   \
  do {                                                                                         \
    const ::vek::LogPlace vekLogPlace_ = (place);                                              \
    const char* const vekLogFile_ = ::vek::BaseName(vekLogPlace_.file);                        \
    __android_log_print(ANDROID_LOG_ERROR, VEK_NODE_LOG_TAG, "%s:%d %s(): " format "\n",       \
                        vekLogFile_, vekLogPlace_.line, vekLogPlace_.function, ##__VA_ARGS__); \
    VekLog::LogSystem("[ERROR  ]", "I", vekLogFile_, vekLogPlace_.function, vekLogPlace_.line, \
                      format, ##__VA_ARGS__);                                                  \
  } while (0)

#define VEK_LOG_WARN_AT(place, format, ...)                                                    \
  do {                                                                                         \
    const ::vek::LogPlace vekLogPlace_ = (place);                                              \
    const char* const vekLogFile_ = ::vek::BaseName(vekLogPlace_.file);                        \
    __android_log_print(ANDROID_LOG_WARN, VEK_NODE_LOG_TAG, "%s:%d %s(): " format "\n",        \
                        vekLogFile_, vekLogPlace_.line, vekLogPlace_.function, ##__VA_ARGS__); \
    VekLog::LogSystem("[WARN    ]", "W", vekLogFile_, vekLogPlace_.function, vekLogPlace_.line, \
                      format, ##__VA_ARGS__);                                                  \
  } while (0)

#define VEK_LOG_VERBOSE_AT(place, format, ...)                                                 \
  do {                                                                                         \
    const ::vek::LogPlace vekLogPlace_ = (place);                                              \
    VekLog::LogSystem("[VERBOSE]", "V", ::vek::BaseName(vekLogPlace_.file),                    \
                      vekLogPlace_.function, vekLogPlace_.line, format, ##__VA_ARGS__);        \
  } while (0)

#define VEK_LOG_ERROR(format, ...) VEK_LOG_ERROR_AT(VEK_LOG_HERE_, format, ##__VA_ARGS__)
#define VEK_LOG_WARN(format, ...) VEK_LOG_WARN_AT(VEK_LOG_HERE_, format, ##__VA_ARGS__)
#define VEK_LOG_VERBOSE(format, ...) VEK_LOG_VERBOSE_AT(VEK_LOG_HERE_, format, ##__VA_ARGS__)
