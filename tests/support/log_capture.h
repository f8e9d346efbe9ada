// Captures the Android log and VekLog lines of this process while alive.
#pragma once

#include <mutex>
#include <string>
#include <vector>

struct __android_logger_data;

namespace vek::test {

struct LogLine {
  enum class Source { AndroidLog, VekLog };
  Source source;
  int priority;         // Android log priority; 0 for VekLog lines
  std::string tag;      // Android log tag; empty for VekLog lines
  std::string message;  // the formatted text as the library wrote it
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> Lines() const;
  std::vector<LogLine> AndroidLines() const;
  std::vector<LogLine> VekLogLines() const;
  // Lines of either source whose message contains text.
  size_t Count(const std::string& text) const;
  bool Contains(const std::string& text) const { return Count(text) > 0; }
  // Android log lines with this priority and tag whose message contains text.
  size_t CountAndroid(int priority, const std::string& tag, const std::string& text) const;
  void Clear();
  // Every line, one per row, for failure messages.
  std::string Dump() const;

 private:
  static void OnAndroidLine(const ::__android_logger_data* data, const char* message);
  static void OnVekLogLine(const char* line);
  void Append(LogLine line);

  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

}  // namespace vek::test
