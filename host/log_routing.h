// Where a host program sends the libraries' log lines (the Android log and
// VekLog). Every line goes to the log file when one is named, and to
// standard error as well when verbose. Otherwise standard error shows each
// distinct Android-log error once (the nodes repeat theirs through VekLog,
// and some errors come with every request); the repeats are counted and
// reported when the routing ends. Lines are written as they come, so a
// crash leaves the log complete.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>

struct __android_logger_data;

namespace vek::host {

class LogRouting {
 public:
  enum class ErrorEcho { kDistinct, kNone };
  // Null with *error set when logFile (if not empty) cannot be opened.
  // One routing at a time per process; it ends when destroyed. kNone keeps
  // error lines off the terminal unless verbose, for a library that logs
  // its ordinary results at error priority.
  static std::unique_ptr<LogRouting> Start(const std::string& logFile, bool verbose,
                                           std::string* error,
                                           ErrorEcho errorEcho = ErrorEcho::kDistinct);
  ~LogRouting();
  LogRouting(const LogRouting&) = delete;
  LogRouting& operator=(const LogRouting&) = delete;

  const std::string& logFile() const { return logFile_; }
  // Lines seen so far at error level.
  int errorCount() const;

 private:
  LogRouting(std::string logFile, std::FILE* file, bool verbose, ErrorEcho errorEcho);
  static void OnAndroidLine(const ::__android_logger_data* data, const char* message);
  static void OnVekLogLine(const char* line);
  void Write(const std::string& line, bool isError, bool isAndroidLine);

  std::string logFile_;
  std::FILE* file_;
  bool verbose_;
  ErrorEcho errorEcho_;
  mutable std::mutex mutex_;
  int errorCount_ = 0;
  int errorsNotShown_ = 0;
  std::set<std::string> errorsShown_;
};

}  // namespace vek::host

namespace vek::host {

// The log file a program uses unless told otherwise: PROGRAM.log in
// $TMPDIR, or in /tmp.
std::string DefaultLogFile(const std::string& programName);

}  // namespace vek::host
