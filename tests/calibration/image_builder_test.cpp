// The image builders lay values out where the module memories keep them.
#include <gtest/gtest.h>

#include <vector>

#include "calibration/images/calibration_images.h"

namespace {

using vek::calibration_images::CrcConvention;
using vek::calibration_images::EepromBlock;
using vek::calibration_images::EepromImage;
using vek::calibration_images::EepromManufacturing;
using vek::calibration_images::EepromWhiteBalance;
using vek::calibration_images::OtpBlock;
using vek::calibration_images::OtpImage;

// Copies count bytes from offset first. The caller keeps first + count within the vector, because
// iterator arithmetic has no bounds check.
std::vector<uint8_t> Range(const std::vector<uint8_t>& bytes, size_t first, size_t count) {
  return {bytes.begin() + first, bytes.begin() + first + count};
}

TEST(CalibrationImages, OtpPageZeroMatchesTheWorkedExample) {
  // Two 12-bit values share three bytes: the low byte of the first, a byte with both top nibbles
  // (the first value's on the left), then the low byte of the second. So 0x990 and 0x900 become
  // 0x90, 0x99, 0x00. The flag byte comes before them and the two CRC bytes behind them.
  const OtpImage straight =
      OtpImage().flags(0x40).page(0, {0x880, 0x800, 0x990, 0x900}).withCrc();
  EXPECT_EQ(Range(straight.bytes(), 0, 9),
            (std::vector<uint8_t>{0x40, 0x80, 0x88, 0x00, 0x90, 0x99, 0x00, 0x26, 0x02}));
  const OtpImage reflected = OtpImage()
                                 .flags(0x40)
                                 .page(0, {0x880, 0x800, 0x990, 0x900})
                                 .withCrc(CrcConvention::kReflected);
  EXPECT_EQ(Range(reflected.bytes(), 7, 2), (std::vector<uint8_t>{0x66, 0xD4}));
  // One flag byte plus two pages of six data bytes and two CRC bytes gives 1 + 2 * 8 = 17.
  EXPECT_EQ(straight.size(), 17u);
}

TEST(CalibrationImages, OtpPageOneSitsBehindPageZero) {
  // No nibble occurs twice, so a swapped nibble or value would show: 0x123 and 0x456 give 0x23,
  // 0x14, 0x56.
  const OtpImage image = OtpImage().page(1, {0x123, 0x456, 0x789, 0xABC});
  EXPECT_EQ(Range(image.bytes(), 9, 6),
            (std::vector<uint8_t>{0x23, 0x14, 0x56, 0x89, 0x7A, 0xBC}));
}

TEST(CalibrationImages, EepromBlocksAtTheirOffsets) {
  // Each field gets its own value, so two fields stored in each other's place cannot pass.
  EepromWhiteBalance wb;
  wb.rgLowerTolerance = 1;
  wb.rgUpperTolerance = 2;
  wb.bgLowerTolerance = 3;
  wb.bgUpperTolerance = 4;
  wb.goldenRg = 0x1112;
  wb.goldenBg = 0x2122;
  wb.goldenGrGb = 0x3132;
  wb.unitRg = 0x4142;
  wb.unitBg = 0x5152;
  wb.unitGrGb = 0x6162;
  EepromManufacturing mnf;
  mnf.serialNumber[15] = 0x5A;
  const EepromImage image =
      EepromImage().whiteBalance(wb).manufacturing(mnf).lensShading(3, 220, 0xBEEF);
  const std::vector<uint8_t>& bytes = image.bytes();
  ASSERT_EQ(bytes.size(), 6432u);
  // The tolerances are single bytes, while the ratios below take two bytes with the high byte
  // first: 0x1112 is stored as 0x11, 0x12.
  EXPECT_EQ(Range(bytes, 0x47, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(Range(bytes, 0x53, 6), (std::vector<uint8_t>{0x11, 0x12, 0x21, 0x22, 0x31, 0x32}));
  EXPECT_EQ(Range(bytes, 0x61, 6), (std::vector<uint8_t>{0x41, 0x42, 0x51, 0x52, 0x61, 0x62}));
  EXPECT_EQ(Range(bytes, 0x00, 0x15),
            (std::vector<uint8_t>{0x01, 0, 0, '1', '2', '3', '4', '5', '6', '7', '8', 0xFF, 0x40,
                                  'O', 'F', 'A', '1', 1, 21, 3, 7}));
  // Element 15 lands at 0x24, so the serial number starts at 0x24 - 15 = 0x15, directly behind the
  // 21 bytes compared above.
  EXPECT_EQ(bytes[0x24], 0x5A);
  // The value is stored high byte first, 0x6E6 bytes behind 0xF7, which is room for 883 two-byte
  // values before it.
  EXPECT_EQ(Range(bytes, 0x7DD, 2), (std::vector<uint8_t>{0xBE, 0xEF}));
}

// The offsets where a valid image and its corrupted copy differ.
std::vector<size_t> Differences(const std::vector<uint8_t>& valid,
                                const std::vector<uint8_t>& corrupted) {
  // The loop runs over the valid image, so the corrupted copy must be at least as long.
  std::vector<size_t> offsets;
  for (size_t offset = 0; offset < valid.size(); ++offset) {
    if (valid[offset] != corrupted[offset]) offsets.push_back(offset);
  }
  return offsets;
}

TEST(CalibrationImages, CorruptInvertsOneByteInsideTheBlock) {
  const EepromImage eeprom = EepromImage().withCrc();
  const struct {
    EepromBlock block;
    size_t offset;
  } eepromCases[] = {{EepromBlock::kWhiteBalance, 0x61},
                     {EepromBlock::kManufacturing, 0x0C},
                     {EepromBlock::kLensShading, 0xF7}};
  for (const auto& c : eepromCases) {
    // Corrupts a fresh copy each time, so damage from one case does not carry into the next.
    const EepromImage corrupted = EepromImage(eeprom).corrupt(c.block);
    // A single differing offset also shows that the stored CRC was left as it was and not
    // recomputed for the changed byte.
    EXPECT_EQ(Differences(eeprom.bytes(), corrupted.bytes()), std::vector<size_t>{c.offset});
    EXPECT_EQ(corrupted.byte(c.offset), eeprom.byte(c.offset) ^ 0xFF);
  }

  const OtpImage otp = OtpImage().flags(0x50).page(0, {1, 2, 3, 4}).page(1, {5, 6, 7, 8}).withCrc();
  const struct {
    OtpBlock block;
    // Offset 4 lies in page 0's data bytes 1 to 6 and offset 12 in page 1's data bytes 9 to 14, so
    // neither case touches a CRC byte.
    size_t offset;
  } otpCases[] = {{OtpBlock::kPage0, 4}, {OtpBlock::kPage1, 12}};
  for (const auto& c : otpCases) {
    const OtpImage corrupted = OtpImage(otp).corrupt(c.block);
    EXPECT_EQ(Differences(otp.bytes(), corrupted.bytes()), std::vector<size_t>{c.offset});
    EXPECT_EQ(corrupted.byte(c.offset), otp.byte(c.offset) ^ 0xFF);
  }
}

}  // namespace
