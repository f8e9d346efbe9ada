/*
 * Catches the lines of the Android log and VekLog and sends them to a log file and standard error.
 * Two static callbacks find the active LogRouting through g_routing and pass each line to Write,
 * which does the counting, filtering and output under one mutex. Start publishes the object before
 * it installs the callbacks, and the destructor removes the callbacks before it clears the
 * pointer, reports the held-back repeats and closes the file.
 */
#include "host/log_routing.h"

#include <android/log.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vek_log_sink.h"

namespace vek::host {
namespace {

// The callbacks are plain functions with no argument for an object, so they find the routing here.
// While it is null they drop the line.
std::atomic<LogRouting*> g_routing{nullptr};

// VekLog lines start with their level text; errors are the ones a user
// must see even without --verbose.
constexpr char kVekLogErrorPrefix[] = "[ERROR";

char PriorityLetter(int priority) {
  switch (priority) {
    case ANDROID_LOG_VERBOSE:
      return 'V';
    case ANDROID_LOG_DEBUG:
      return 'D';
    case ANDROID_LOG_INFO:
      return 'I';
    case ANDROID_LOG_WARN:
      return 'W';
    case ANDROID_LOG_ERROR:
      return 'E';
    // Covers ANDROID_LOG_FATAL and any priority not listed above.
    default:
      return 'F';
  }
}

}  // namespace

std::unique_ptr<LogRouting> LogRouting::Start(const std::string& logFile, bool verbose,
                                              std::string* error, ErrorEcho errorEcho) {
  std::FILE* file = nullptr;
  if (!logFile.empty()) {
    file = std::fopen(logFile.c_str(), "w");
    if (file == nullptr) {
      *error = "cannot open log file " + logFile + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  std::unique_ptr<LogRouting> routing(new LogRouting(logFile, file, verbose, errorEcho));
  // Must come before the callbacks are installed, or the first lines would find no routing and be
  // lost.
  g_routing.store(routing.get());
  __android_log_set_logger(&LogRouting::OnAndroidLine);
  VekLogSetSink(&LogRouting::OnVekLogLine);
  return routing;
}

LogRouting::LogRouting(std::string logFile, std::FILE* file, bool verbose, ErrorEcho errorEcho)
    : logFile_(std::move(logFile)), file_(file), verbose_(verbose), errorEcho_(errorEcho) {}

LogRouting::~LogRouting() {
  // A null sink and the standard stderr logger replace the callbacks first, since the members they
  // use go away with this object.
  VekLogSetSink(nullptr);
  __android_log_set_logger(&__android_log_stderr_logger);
  g_routing.store(nullptr);
  if (errorsNotShown_ > 0) {
    std::fflush(stdout);  // after the program's own output
    std::fprintf(stderr, "(%d repeated library error lines not shown%s%s)\n", errorsNotShown_,
                 logFile_.empty() ? "" : "; all are in ", logFile_.c_str());
  }
  if (file_ != nullptr) std::fclose(file_);
}

int LogRouting::errorCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return errorCount_;
}

void LogRouting::OnAndroidLine(const __android_logger_data* data, const char* message) {
  if (LogRouting* routing = g_routing.load()) {
    // Builds a line such as "E Tag: text". The null tests matter because a std::string cannot be
    // made from a null pointer.
    const std::string line = std::string(1, PriorityLetter(data->priority)) + " " +
                             (data->tag != nullptr ? data->tag : "") + ": " +
                             (message != nullptr ? message : "");
    routing->Write(line, data->priority >= ANDROID_LOG_ERROR, true);
  }
}

void LogRouting::OnVekLogLine(const char* line) {
  if (LogRouting* routing = g_routing.load()) {
    // Compares the six characters of the prefix; the - 1 leaves out its terminating zero, which
    // would otherwise have to match too.
    routing->Write(
        line, std::strncmp(line, kVekLogErrorPrefix, sizeof(kVekLogErrorPrefix) - 1) == 0, false);
  }
}

void LogRouting::Write(const std::string& line, bool isError, bool isAndroidLine) {
  std::lock_guard<std::mutex> lock(mutex_);
  // VekLog errors are not counted, so an error that arrives through both logs counts once.
  if (isError && isAndroidLine) ++errorCount_;
  // The Android log's lines end in "\n" when the format had one.
  const bool hasNewline = !line.empty() && line.back() == '\n';
  if (file_ != nullptr) {
    std::fprintf(file_, "%s%s", line.c_str(), hasNewline ? "" : "\n");
    std::fflush(file_);
  }
  bool show = verbose_;
  if (!verbose_ && isError && isAndroidLine && errorEcho_ == ErrorEcho::kDistinct) {
    // insert reports true only for a line not seen before. The whole line is the key, so texts
    // that differ in a single number count as distinct. Three equal errors show one line, add two
    // to errorsNotShown_ and three to errorCount_.
    show = errorsShown_.insert(line).second;
    if (!show) ++errorsNotShown_;
  }
  if (show) {
    std::fflush(stdout);  // keeps the terminal's lines in the order they were made
    std::fprintf(stderr, "%s%s", line.c_str(), hasNewline ? "" : "\n");
  }
}

}  // namespace vek::host

namespace vek::host {

std::string DefaultLogFile(const std::string& programName) {
  const char* folder = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like an unset one; otherwise the path would start at the root
  // folder.
  return std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") + "/" + programName +
         ".log";
}

}  // namespace vek::host
