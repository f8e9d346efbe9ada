// VekLog: the camera pipeline host's log library (libveklog.so).
// On the PC, LogSystem writes one line to standard error: level text,
// letter, file, function, line, then the formatted message.
#pragma once

class __attribute__((visibility("default"))) VekLog {
 public:
  static void LogSystem(const char* levelText, const char* levelLetter, const char* fileName,
                        const char* functionName, int line, const char* format, ...)
      __attribute__((format(printf, 6, 7)));
};
