// Lens shading of the OV16A1Q EEPROM through the built library.
#include <android/log.h>

#include <cstring>

#include "calibration/images/calibration_images.h"
#include "calibration_host.h"

namespace {

using vek::calibration_images::EepromImage;
using vek::test::kEepromLibrary;

// The name that starts this formatter's log lines; Logged adds the colon and skips the line
// number.
constexpr const char* kStep = "vey_gt24p64e_ov16a_format_lsc";

class EepromLensShadingTest : public vek::test::CalibrationHostTest {
 protected:
  void SetUp() override {
    CalibrationHostTest::SetUp();
    Load(kEepromLibrary);
    // The pattern makes bytes that the formatter leaves alone visible, such as the unused member
    // checked below.
    std::memset(&record_, 0xAB, sizeof(record_));
  }
  // Decodes into the same record_ each time, so after a rejected image it still shows what the
  // previous call left there.
  void Decode(const EepromImage& image) {
    table().format_lsc(image.data(), image.size(), &record_);
  }
  LscCalibrationRecord record_;
};

// Values written at raw offsets, so the table layout is checked on its own.
TEST_F(EepromLensShadingTest, StoredValuesBecomeUnscaledFloats) {
  // Values are 16 bits wide with the high byte first, and a table takes 221 * 2 = 442 bytes. Point
  // p of table t therefore starts at 0xF7 + 442 * t + 2 * p. Table 1 starts at 0xF7 + 0x1BA =
  // 0x2B1, and the last point of table 3 is at 0x625 + 440 = 0x7DD.
  const EepromImage image = EepromImage()
                                .setByte(0xF7, 0x04)  // table 0, first value, high byte
                                .setByte(0xF8, 0x00)
                                .setByte(0x2AF, 0x12)  // table 0, last value
                                .setByte(0x2B0, 0x34)
                                .setByte(0x2B1, 0xFF)  // table 1, first value
                                .setByte(0x2B2, 0xFF)
                                .setByte(0x46B, 0x00)  // table 2, first value
                                .setByte(0x46C, 0x01)
                                .setByte(0x625, 0x80)  // table 3, first value
                                .setByte(0x626, 0x00)
                                .setByte(0x7DD, 0xFF)  // table 3, last value
                                .setByte(0x7DE, 0xFE)
                                .withCrc();
  Decode(image);
  // Only the CRC routine logs on success.
  EXPECT_EQ(logs_.AndroidLines().size(), 1u) << logs_.Dump();
  EXPECT_EQ(Statuses().lsStatus, CalibrationStatus::kOk);
  EXPECT_EQ(record_.isValid, 1u);
  EXPECT_EQ(record_.kindCode, 3u);
  EXPECT_EQ(record_.meshPointCount, 221u);
  EXPECT_EQ(record_.unused, 0xABABu);  // the two bytes at offset 10 are never written
  // Exact comparison works because a float holds every 16-bit integer without rounding. The bytes
  // 0x04 0x00 give 1024, and 0x12 0x34 give 4660.
  EXPECT_EQ(record_.lscTable[0][0], 1024.0f);
  EXPECT_EQ(record_.lscTable[0][1], 0.0f);
  EXPECT_EQ(record_.lscTable[0][220], 4660.0f);
  EXPECT_EQ(record_.lscTable[1][0], 65535.0f);
  EXPECT_EQ(record_.lscTable[2][0], 1.0f);
  EXPECT_EQ(record_.lscTable[3][0], 32768.0f);
  // The point before the last one was not set, so 0 here shows that the last value was not read
  // one place early.
  EXPECT_EQ(record_.lscTable[3][219], 0.0f);
  EXPECT_EQ(record_.lscTable[3][220], 65534.0f);
}

TEST_F(EepromLensShadingTest, EveryPointIsCopied) {
  EepromImage image;
  for (size_t table = 0; table < 4; ++table) {
    for (size_t point = 0; point < 221; ++point) {
      // Gives every point its own value: table 0 holds 0 to 220, table 1 holds 1000 to 1220, and
      // the largest is 3220. A swapped table or a shifted point therefore cannot pass unnoticed.
      image.lensShading(table, point, static_cast<uint16_t>(1000 * table + point));
    }
  }
  Decode(image.withCrc());
  ASSERT_EQ(Statuses().lsStatus, CalibrationStatus::kOk);
  for (size_t table = 0; table < 4; ++table) {
    for (size_t point = 0; point < 221; ++point) {
      ASSERT_EQ(record_.lscTable[table][point], static_cast<float>(1000 * table + point))
          << table << "/" << point;
    }
  }
}

// Zero is an ordinary value and not a sign of missing data; only the CRC decides whether the
// tables are taken.
TEST_F(EepromLensShadingTest, AllZeroTablesAreAccepted) {
  Decode(EepromImage().withCrc());
  EXPECT_EQ(Statuses().lsStatus, CalibrationStatus::kOk);
  EXPECT_EQ(record_.isValid, 1u);
  EXPECT_EQ(record_.lscTable[2][110], 0.0f);
}

TEST_F(EepromLensShadingTest, BadCrcKeepsTheHostRecordIncludingIsValid) {
  Decode(EepromImage().lensShading(0, 0, 0x0400).withCrc());
  ASSERT_EQ(record_.isValid, 1u);
  const LscCalibrationRecord decoded = record_;
  // Holds a different first value than the record decoded above, so even a partial copy from a
  // rejected image would change the record.
  const EepromImage valid = EepromImage().lensShading(0, 0, 0x0500).withCrc();
  // Covers the first table byte, one in the middle and the last one at 0x7DE. The two bytes after
  // the tables, 0x7DF and 0x7E0, take part in the check as well.
  for (size_t offset : {0xF7, 0x400, 0x7DE, 0x7DF, 0x7E0}) {
    SCOPED_TRACE(offset);
    EepromImage image = valid;
    image.setByte(offset, image.byte(offset) ^ 0x01);
    logs_.Clear();
    Decode(image);
    // The comparison includes isValid, which stays 1 from the earlier good decode. After a failure
    // the status alone tells the host that the new image was refused.
    EXPECT_EQ(std::memcmp(&record_, &decoded, sizeof(record_)), 0);
    EXPECT_EQ(Statuses().lsStatus, CalibrationStatus::kCrcFailure);
    EXPECT_EQ(Logged(ANDROID_LOG_ERROR, kStep, " LSC DATA CRC INVALID!!!"), 1u) << logs_.Dump();
  }
}

}  // namespace
