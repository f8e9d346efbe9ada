// The CRC-16 check, linked from the shared calibration sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calibration/common/crc16.h"
#include "log_capture.h"

namespace {

using vek::calibration::check_crc16;
using vek::calibration::ComputeCrc16Checksums;
using vek::calibration::Crc16Checksums;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Crc16, ChecksumsOfCatalogueAndModuleInputs) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    uint16_t straight;
    uint16_t reflected;
  };
  // Each input has one sum per bit order, and both are 0 for empty input. For the byte 0x01 the
  // straight form shifts the set bit out on the eighth step, which leaves the polynomial 0x8005.
  // The reflected form works from the low end with 0xA001 and ends at 0xC0C1.
  const Case cases[] = {
      {"check input", Bytes("123456789"), 0xFEE8, 0xBB3D},
      {"empty", {}, 0x0000, 0x0000},
      {"single 0x01", {0x01}, 0x8005, 0xC0C1},
      {"OTP page 0", {0x40, 0x80, 0x88, 0x00, 0x90, 0x99, 0x00}, 0x2602, 0x66D4},
  };
  for (const Case& c : cases) {
    const Crc16Checksums checksums =
        ComputeCrc16Checksums(c.data.data(), static_cast<uint32_t>(c.data.size()));
    EXPECT_EQ(checksums.straight, c.straight) << c.name;
    EXPECT_EQ(checksums.reflected, c.reflected) << c.name;
  }
}

TEST(Crc16, AcceptsEitherConventionOnly) {
  const std::vector<uint8_t> digits = Bytes("123456789");
  struct Case {
    uint32_t length;
    uint32_t reference;
    int expected;
  };
  // The reference is compared in its full 32 bits, so 0x1FEE8 fails although its low half is
  // 0xFEE8. With length 0 the data is not looked at and both sums are 0, so 0 is the one reference
  // that matches.
  const Case cases[] = {
      {9, 0xFEE8, 1}, {9, 0xBB3D, 1},
      {9, 0x3DBB, 0},  // reflected value with its bytes swapped
      {9, 0xE8FE, 0}, {9, 0x0000, 0}, {0, 0x0000, 1}, {0, 0x0001, 0},
      {9, 0x1FEE8, 0},  // a match in the low 16 bits only
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_crc16(digits.data(), c.length, c.reference), c.expected)
        << std::hex << c.reference << " over " << c.length << " bytes";
  }
}

TEST(Crc16, LogsOneInfoLineWhetherItMatchesOrNot) {
  vek::test::LogCapture capture;
  const std::vector<uint8_t> digits = Bytes("123456789");
  check_crc16(digits.data(), 9, 0xFEE8);
  check_crc16(digits.data(), 9, 0x3DBB);
  const std::vector<vek::test::LogLine> lines = capture.AndroidLines();
  // Stops the test here on a wrong count, because the loop below indexes two lines.
  ASSERT_EQ(lines.size(), 2u) << capture.Dump();
  const std::string expectedTails[] = {
      " REF_CRC 0xfee8 CALC CRC 0xfee8 CALC Reverse CRC 0xbb3d matches? 1\n",
      " REF_CRC 0x3dbb CALC CRC 0xfee8 CALC Reverse CRC 0xbb3d matches? 0\n",
  };
  for (size_t index = 0; index < 2; ++index) {
    const std::string& message = lines[index].message;
    EXPECT_EQ(lines[index].priority, 4);
    EXPECT_EQ(lines[index].tag, "VEY_CAL");
    EXPECT_EQ(message.rfind("check_crc16:", 0), 0u) << message;
    // The message is split at its first space, since the line number before it is not fixed. The
    // prefix "check_crc16:" is 12 characters long, so the digits run from index 12 up to the space
    // and must give a positive number. The rest is compared as a whole.
    const size_t tail = message.find(' ');
    ASSERT_NE(tail, std::string::npos);
    EXPECT_GT(std::stoi(message.substr(12, tail - 12)), 0) << message;
    EXPECT_EQ(message.substr(tail), expectedTails[index]);
  }
}

}  // namespace
