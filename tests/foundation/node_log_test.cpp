#define VEK_NODE_LOG_TAG "VEKTEST"

#include <gtest/gtest.h>

#include "log_capture.h"
#include "nodes/common/node_log.h"

namespace {

using vektest::LogCapture;
using vektest::LogLine;

TEST(NodeLog, ErrorGoesToBothLogsWithFileLineAndFunction) {
  LogCapture capture;
  const int line = __LINE__ + 1;
  VEK_LOG_ERROR("Invalid argument: %s %d", "pCreateInfo", 5);
  const std::vector<LogLine> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u) << capture.Dump();
  EXPECT_EQ(lines[0].source, LogLine::Source::AndroidLog);
  EXPECT_EQ(lines[0].priority, 6);
  EXPECT_EQ(lines[0].tag, "VEKTEST");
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
  ASSERT_EQ(lines.size(), 3u) << capture.Dump();
  EXPECT_EQ(lines[0].priority, 5);
  EXPECT_NE(lines[1].message.find("[WARN    ] W "), std::string::npos) << lines[1].message;
  EXPECT_EQ(lines[2].source, LogLine::Source::VekLog);
  EXPECT_EQ(lines[2].message.rfind("[VERBOSE] V node_log_test.cpp TestBody:", 0), 0u)
      << lines[2].message;
  EXPECT_NE(lines[2].message.find(" Enter"), std::string::npos);
}

}  // namespace
