/*
 * Turns each log call into one line, cut to fit fixed stack buffers, and delivers it on the
 * caller's thread to the installed line sink or else to standard error, after handing the raw
 * format to its own sink.
 */
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "hostinterface/vek_log.h"
#include "vek_log_sink.h"

namespace {
std::atomic<VekLogSinkFn> g_sink{nullptr};
std::atomic<VekLogFormatSinkFn> g_formatSink{nullptr};
constexpr size_t kMaxLineLength = 1024;
}  // namespace

void VekLogSetSink(VekLogSinkFn sink) { g_sink.store(sink); }

void VekLogSetFormatSink(VekLogFormatSinkFn sink) { g_formatSink.store(sink); }

void VekLog::LogSystem(const char* levelText, const char* levelLetter, const char* fileName,
                       const char* functionName, int line, const char* format, ...) {
  // Loading once into a local keeps the tested and the called pointer the same if another thread
  // swaps the sink.
  if (const VekLogFormatSinkFn formatSink = g_formatSink.load()) {
    formatSink(format);
  }
  char message[kMaxLineLength];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof(message), format, args);
  va_end(args);

  char text[kMaxLineLength + 256];
  snprintf(text, sizeof(text), "%s %s %s %s:%d %s", levelText, levelLetter, fileName,
           functionName, line, message);
  if (const VekLogSinkFn sink = g_sink.load()) {
    sink(text);
  } else {
    fprintf(stderr, "%s\n", text);
  }
}
