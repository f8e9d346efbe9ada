// Checks what the logging macros and the shared callback checks write to the Android log and to
// VekLog. LogCapture collects the lines of both in order, and a format sink records the format
// strings that VekLog receives. The tag defined here, ahead of the includes, is the one expected
// on the Android lines.
#define VEK_NODE_LOG_TAG "VEKTEST"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "nodes/common/callback_checks.h"
#include "nodes/common/node_log.h"
#include "vek_log_sink.h"

namespace {

using vek::test::LogCapture;
using vek::test::LogLine;

TEST(NodeLog, ErrorGoesToBothLogsWithFileLineAndFunction) {
  LogCapture capture;
  // Must stay directly above the logging call, since the expected text contains that call's line
  // number.
  const int line = __LINE__ + 1;
  VEK_LOG_ERROR("Invalid argument: %s %d", "pCreateInfo", 5);
  const std::vector<LogLine> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u) << capture.Dump();
  EXPECT_EQ(lines[0].source, LogLine::Source::AndroidLog);
  EXPECT_EQ(lines[0].priority, 6);
  EXPECT_EQ(lines[0].tag, "VEKTEST");
  // The two texts are built differently: the Android one ends in a newline and puts the line
  // number before the function, the VekLog one does the reverse and has no newline.
  EXPECT_EQ(lines[0].message, "node_log_test.cpp:" + std::to_string(line) +
                                  " TestBody(): Invalid argument: pCreateInfo 5\n");
  EXPECT_EQ(lines[1].source, LogLine::Source::VekLog);
  EXPECT_EQ(lines[1].message, "[ERROR  ] I node_log_test.cpp TestBody:" + std::to_string(line) +
                                  " Invalid argument: pCreateInfo 5");
}

TEST(NodeLog, WarningAndVerboseLevels) {
  LogCapture capture;
  VEK_LOG_WARN("careful %d", 1);
  VEK_LOG_VERBOSE("Enter");
  const std::vector<LogLine> lines = capture.Lines();
  // The warning goes to both logs and the verbose message to VekLog alone, which makes three
  // lines.
  ASSERT_EQ(lines.size(), 3u) << capture.Dump();
  EXPECT_EQ(lines[0].priority, 5);
  EXPECT_NE(lines[1].message.find("[WARN    ] W "), std::string::npos) << lines[1].message;
  EXPECT_EQ(lines[2].source, LogLine::Source::VekLog);
  EXPECT_EQ(lines[2].message.rfind("[VERBOSE] V node_log_test.cpp TestBody:", 0), 0u)
      << lines[2].message;
  EXPECT_NE(lines[2].message.find(" Enter"), std::string::npos);
}

// Global because the sink is a lambda without captures and has no other place to put the formats.
std::vector<std::string> g_formats;

// The formats VekLog is handed while alive.
class FormatCapture {
 public:
  // Old formats are cleared before the sink is installed; the destructor removes it, so later
  // tests do not add to the list.
  FormatCapture() {
    g_formats.clear();
    VekLogSetFormatSink([](const char* format) { g_formats.emplace_back(format); });
  }
  ~FormatCapture() { VekLogSetFormatSink(nullptr); }
};

struct SizedRecord {
  uint32_t size;
  void* nodeHandle;
};

// A check written once for every callback names the callback that called
// it, and VekLog gets the message's own format, not a pre-formatted text.
TEST(NodeLog, SharedChecksLogTheirCallersPlaceAndTheMessageFormat) {
  LogCapture capture;
  FormatCapture formats;
  int handle = 0;
  // The size of 7 is one below the minimum of 8 passed to the check, and the handle is set, so
  // only the size can fail.
  const SizedRecord small{7, &handle};

  const int recordLine = __LINE__ + 1;
  EXPECT_EQ(vek::CheckRecord(&small, &SizedRecord::nodeHandle, {8, false}, "Invalid argument",
                             "VEKNODECAPSINFO is smaller than expected"),
            VekResultFailed);
  // The size is acceptable, so the major version is what gets refused: 1 in the table against 0,
  // printed as (1:0) vs (0:0).
  VekNodeCallbackTable table{};
  table.majorVersion = 1;
  table.size = kVekNodeCallbackTableMinSize;
  const int tableLine = __LINE__ + 1;
  EXPECT_FALSE(vek::AcceptCallbackTable(&table));

  const std::vector<LogLine> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 4u) << capture.Dump();
  EXPECT_EQ(lines[0].message, "node_log_test.cpp:" + std::to_string(recordLine) +
                                  " TestBody(): VEKNODECAPSINFO is smaller than expected\n");
  EXPECT_EQ(lines[1].message, "[ERROR  ] I node_log_test.cpp TestBody:" +
                                  std::to_string(recordLine) +
                                  " VEKNODECAPSINFO is smaller than expected");
  EXPECT_EQ(lines[2].message, "node_log_test.cpp:" + std::to_string(tableLine) +
                                  " TestBody(): Vek API major version doesn't match (1:0) vs "
                                  "(0:0)\n");
  // Searching backwards from position 0 finds the text only at the very start, so this tests the
  // prefix.
  EXPECT_EQ(lines[3].message.rfind("[ERROR  ] I node_log_test.cpp TestBody:" +
                                       std::to_string(tableLine) + " ",
                                   0),
            0u)
      << lines[3].message;
  // Two formats for four lines, as only VekLog reports here. The second still has its %d fields,
  // which shows that the numbers were not filled in beforehand.
  EXPECT_EQ(g_formats, (std::vector<std::string>{
                           "VEKNODECAPSINFO is smaller than expected",
                           "Vek API major version doesn't match (%d:%d) vs (%d:%d)"}));
}

TEST(NodeLog, MissingRecordOrHandleIsLoggedWithItsOwnMessage) {
  LogCapture capture;
  const SizedRecord noHandle{16, nullptr};
  // The record type is spelled out because it cannot be deduced from null pointers. A null record
  // is refused before the member pointer is needed.
  EXPECT_EQ(vek::CheckRecord<SizedRecord>(nullptr, nullptr, {8, false}, "record missing", "small"),
            VekResultInvalidArgument);
  // A size of 16 passes the minimum of 8, which leaves the null handle as the cause.
  EXPECT_EQ(vek::CheckRecord(&noHandle, &SizedRecord::nodeHandle, {8, false}, "handle missing",
                             "small"),
            VekResultInvalidArgument);
  EXPECT_EQ(capture.CountAndroid(6, "VEKTEST", "TestBody(): record missing\n"), 1u)
      << capture.Dump();
  EXPECT_EQ(capture.CountAndroid(6, "VEKTEST", "TestBody(): handle missing\n"), 1u)
      << capture.Dump();
}

}  // namespace
