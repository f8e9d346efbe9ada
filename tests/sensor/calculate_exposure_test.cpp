/*
 * Calls CalculateExposure through the library's table and checks how one requested gain is divided
 * between analog, digital and image signal processor gain. The other tests cover the one log line
 * a successful call writes, and null arguments, which must give 0 with no output and no log.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "log_capture.h"
#include "sensor_library.h"

namespace {

using vek::test::LogCapture;
using vek::test::SensorLibraryTest;

struct GainSplitCase {
  float realGain;
  uint32_t lineCount;
  uint32_t analogRegGain;
  float analogRealGain;
  uint32_t digitalRegGain;
  float digitalRealGain;
  float ispGain;
};

// Expected values worked out by hand: the analog gain is the request clamped
// to 1.0..12.0 in units of 1/1024 (truncated), the digital gain stays at
// unity, and the image signal processor gets the rest.
const GainSplitCase kGainSplitCases[] = {
    {4.0f, 1000, 4096, 4.0f, 1024, 1.0f, 1.0f},
    {0.5f, 1000, 1024, 1.0f, 1024, 1.0f, 0.5f},
    {16.0f, 1000, 12288, 12.0f, 1024, 1.0f, 1.3333334f},
    {2.3f, 1000, 2355, 2.2998047f, 1024, 1.0f, 1.0000849f},
    {12.0f, 7, 12288, 12.0f, 1024, 1.0f, 1.0f},
    {1.0f, 0, 1024, 1.0f, 1024, 1.0f, 1.0f},
};

// Floats are compared exactly, so the order and precision of the arithmetic matter. For 2.3, 2.3 *
// 1024 = 2355.2 is cut to 2355, the real analog gain is 2355 / 1024 = 2.2998047, and 2.3 /
// 2.2998047 leaves 1.0000849 for the processor.
TEST_F(SensorLibraryTest, CalculateExposureSplitsTheGain) {
  for (const GainSplitCase& c : kGainSplitCases) {
    SCOPED_TRACE(testing::Message() << "realGain " << c.realGain);
    ExposureRequest request{c.realGain, c.lineCount};
    ExposureInfo info;
    std::memset(&info, 0xCD, sizeof(info));

    ASSERT_EQ(table_.CalculateExposure(&info, &request), 1);

    EXPECT_EQ(info.A_Reg_Gain, c.analogRegGain);
    EXPECT_EQ(info.A_Real_gain, c.analogRealGain);
    EXPECT_EQ(info.D_Reg_Gain, c.digitalRegGain);
    EXPECT_EQ(info.D_Real_gain, c.digitalRealGain);
    EXPECT_EQ(info.ISP_Gain, c.ispGain);
    EXPECT_EQ(info.linecount, c.lineCount);
    // Bytes outside the named fields must keep the host's contents, and the request below is input
    // only.
    for (uint8_t byte : info.reserved16) ASSERT_EQ(byte, 0xCD);
    EXPECT_EQ(request.realGain, c.realGain);
    EXPECT_EQ(request.lineCount, c.lineCount);
  }
}

TEST_F(SensorLibraryTest, CalculateExposureLogsItsResults) {
  // Must exist before the call, or the line would not be captured.
  LogCapture capture;
  ExposureRequest request{16.0f, 1000};
  ExposureInfo info{};
  ASSERT_EQ(table_.CalculateExposure(&info, &request), 1);

  const auto lines = capture.AndroidLines();
  ASSERT_EQ(lines.size(), 1u) << capture.Dump();
  EXPECT_EQ(lines[0].priority, 6);
  EXPECT_EQ(lines[0].tag, "GC02M1");
  EXPECT_EQ(lines[0].message,
            "CalculateExposure: A_Reg_Gain=12288, A_Real_gain=12.000000, D_Reg_Gain=1024, "
            "D_Real_gain=1.000000, ISP_Gain=1.333333, linecount=1000");
}

TEST_F(SensorLibraryTest, CalculateExposureRefusesNullWithoutWritingOrLogging) {
  LogCapture capture;
  ExposureRequest request{4.0f, 1000};
  ExposureInfo info;
  std::memset(&info, 0xCD, sizeof(info));
  // Byte copy to compare with afterwards: a refused call may not fill even part of the record.
  ExposureInfo untouched = info;

  EXPECT_EQ(table_.CalculateExposure(nullptr, &request), 0);
  EXPECT_EQ(table_.CalculateExposure(&info, nullptr), 0);
  EXPECT_EQ(table_.CalculateExposure(nullptr, nullptr), 0);

  EXPECT_EQ(std::memcmp(&info, &untouched, sizeof(info)), 0);
  EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
}

}  // namespace
