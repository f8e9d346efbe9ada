/*
 * Routes Android log and VekLog lines into one LogCapture object. The constructor publishes the
 * object in g_capture and installs two static callbacks, which find it through that pointer
 * because their arguments carry no context. Both append under the mutex, while the filters and
 * counters work on the copy that Lines returns. One capture should live at a time: a second takes
 * over the pointer, and destroying either ends capturing for both.
 */
#include "log_capture.h"

#include <android/log.h>

#include <atomic>

#include "vek_log_sink.h"

namespace vek::test {
namespace {
std::atomic<LogCapture*> g_capture{nullptr};
}  // namespace

LogCapture::LogCapture() {
  g_capture.store(this);
  __android_log_set_logger(&LogCapture::OnAndroidLine);
  VekLogSetSink(&LogCapture::OnVekLogLine);
}

LogCapture::~LogCapture() {
  // Callbacks are detached before the pointer is cleared. The Android side goes back to the stderr
  // logger, not to whichever logger was set before.
  VekLogSetSink(nullptr);
  __android_log_set_logger(&__android_log_stderr_logger);
  g_capture.store(nullptr);
}

void LogCapture::OnAndroidLine(const __android_logger_data* data, const char* message) {
  if (LogCapture* capture = g_capture.load()) {
    // A null tag or message becomes an empty string, since std::string cannot be built from null.
    capture->Append({LogLine::Source::AndroidLog, data->priority,
                     data->tag != nullptr ? data->tag : "", message != nullptr ? message : ""});
  }
}

void LogCapture::OnVekLogLine(const char* line) {
  if (LogCapture* capture = g_capture.load()) {
    capture->Append({LogLine::Source::VekLog, 0, "", line});
  }
}

void LogCapture::Append(LogLine line) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<LogLine> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<LogLine> LogCapture::AndroidLines() const {
  std::vector<LogLine> selected;
  // Lines locks the mutex itself, so it must not be called with the mutex held.
  for (const LogLine& line : Lines()) {
    if (line.source == LogLine::Source::AndroidLog) selected.push_back(line);
  }
  return selected;
}

std::vector<LogLine> LogCapture::VekLogLines() const {
  std::vector<LogLine> selected;
  for (const LogLine& line : Lines()) {
    if (line.source == LogLine::Source::VekLog) selected.push_back(line);
  }
  return selected;
}

size_t LogCapture::Count(const std::string& text) const {
  size_t count = 0;
  for (const LogLine& line : Lines()) {
    if (line.message.find(text) != std::string::npos) ++count;
  }
  return count;
}

// Priority and tag must match exactly, while text may appear anywhere; an empty text matches every
// message.
size_t LogCapture::CountAndroid(int priority, const std::string& tag,
                                const std::string& text) const {
  size_t count = 0;
  for (const LogLine& line : AndroidLines()) {
    if (line.priority == priority && line.tag == tag &&
        line.message.find(text) != std::string::npos) {
      ++count;
    }
  }
  return count;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

std::string LogCapture::Dump() const {
  std::string text;
  for (const LogLine& line : Lines()) {
    text += (line.source == LogLine::Source::AndroidLog
                 ? "[android " + std::to_string(line.priority) + " " + line.tag + "] "
                 : std::string("[veklog] ")) +
            line.message + "\n";
  }
  return text;
}

}  // namespace vek::test
