// White balance of the OV16A1Q EEPROM through the built library.
#include <android/log.h>

#include <cmath>
#include <string>

#include "calibration/images/calibration_images.h"
#include "calibration_host.h"

namespace {

using vek::calibration_images::EepromImage;
using vek::calibration_images::EepromWhiteBalance;
using vek::test::kEepromLibrary;

constexpr const char* kStep = "vey_gt24p64e_ov16a_format_wbdata";

class EepromWhiteBalanceTest : public vek::test::CalibrationHostTest {
 protected:
  void SetUp() override {
    CalibrationHostTest::SetUp();
    Load(kEepromLibrary);
  }
  // Decodes into a record that starts as a valid one from an earlier call.
  WbCalibrationRecord Decode(const EepromImage& image) {
    // None of the values 7 and 9.0 is a result expected in these tests, so a rejected decode shows
    // which members were cleared and which were kept.
    WbCalibrationRecord record = {1, 7, 9.0f, 9.0f, 9.0f};
    table().format_wbdata(image.data(), image.size(), &record);
    return record;
  }
};

// Golden R/G 0.5 with tolerances of 0.02; B/G 1.0 with no tolerance.
EepromWhiteBalance WorkedExample() {
  EepromWhiteBalance wb;
  // Ratios are stored as fractions of 0x4000: 0x2000 is 8192 / 16384 = 0.5, and the unit value
  // 0x2100 is 8448 / 16384 = 0.515625.
  wb.goldenRg = 0x2000;
  wb.unitRg = 0x2100;
  // Tolerances are stored in thousandths, so 20 means 0.02 and the band runs from 0.48 to 0.52.
  wb.rgLowerTolerance = 20;
  wb.rgUpperTolerance = 20;
  return wb;
}

TEST_F(EepromWhiteBalanceTest, WorkedExamplePassesWithItsLogLines) {
  const WbCalibrationRecord record = Decode(EepromImage().whiteBalance(WorkedExample()).withCrc());
  EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kOk);
  EXPECT_EQ(record.isValid, 1u);
  EXPECT_EQ(record.kindCode, 3u);
  // The result is unit divided by golden: 0.515625 / 0.5 = 1.03125. The value is exact in binary,
  // so a plain equality check is enough.
  EXPECT_EQ(record.rOverG, 1.03125f);
  EXPECT_EQ(record.bOverG, 1.0f);
  EXPECT_EQ(record.grOverGb, 1.0f);
  const int info = ANDROID_LOG_INFO;
  EXPECT_EQ(Logged(info, kStep, " Unit   R/G 0.515625, B/G 1.000000, Gr/Gb 1.000000"), 1u)
      << logs_.Dump();
  EXPECT_EQ(Logged(info, kStep, " Golden R/G 0.500000, B/G 1.000000, Gr/Gb 1.000000"), 1u);
  // The logged limits are the tolerances themselves, not the golden ratio with the tolerance added
  // or taken off.
  EXPECT_EQ(Logged(info, kStep,
                   " Golden Limits R/G min: 0.020000, max: 0.020000, B/G min: 0.000000, max: "
                   "0.000000"),
            1u);
  EXPECT_EQ(Logged(info, kStep, " AWB R/G 1.031250, B/G 1.000000, Gr/Gb 1.000000"), 1u);
  EXPECT_EQ(LoggedAt(ANDROID_LOG_ERROR), 0u);
}

// Bounds are golden -/+ tolerance; 0.125 is exact, so the unit ratios on
// a bound are exact too. Gr/Gb is never tested.
TEST_F(EepromWhiteBalanceTest, LimitTestAgainstTheGoldenBands) {
  struct Case {
    const char* name;
    uint16_t unitRg;
    uint16_t unitBg;
    uint16_t unitGrGb;
    bool passes;
    float rOverG;
    float bOverG;
    float grOverGb;
  };
  // Golden R/G and B/G 0.5 (0x2000); R/G band 0.375-0.625, B/G band 0.5-0.625.
  const Case cases[] = {
      {"centre", 0x2000, 0x2000, 0x4000, true, 1.0f, 1.0f, 1.0f},
      {"R/G on lower bound", 0x1800, 0x2000, 0x4000, true, 0.75f, 1.0f, 1.0f},
      {"R/G just below", 0x17FF, 0x2000, 0x4000, false, 0, 0, 0},
      {"R/G on upper bound", 0x2800, 0x2000, 0x4000, true, 1.25f, 1.0f, 1.0f},
      {"R/G just above", 0x2801, 0x2000, 0x4000, false, 0, 0, 0},
      {"B/G just below, no lower tolerance", 0x2000, 0x1FFF, 0x4000, false, 0, 0, 0},
      {"B/G on upper bound", 0x2000, 0x2800, 0x4000, true, 1.0f, 1.25f, 1.0f},
      {"B/G just above", 0x2000, 0x2801, 0x4000, false, 0, 0, 0},
      {"Gr/Gb far off", 0x2000, 0x2000, 0xC000, true, 1.0f, 1.0f, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EepromWhiteBalance wb;
    wb.goldenRg = 0x2000;
    wb.goldenBg = 0x2000;
    // 125 thousandths around 0.5 give 0.375 to 0.625, which is 0x1800 to 0x2800 in stored units.
    // Both ends are inside the band, and one step beyond, 0x17FF or 0x2801, fails.
    wb.rgLowerTolerance = 125;
    wb.rgUpperTolerance = 125;
    // Without a lower tolerance the B/G band starts at the golden value itself, so 0x1FFF already
    // fails.
    wb.bgLowerTolerance = 0;
    wb.bgUpperTolerance = 125;
    wb.unitRg = c.unitRg;
    wb.unitBg = c.unitBg;
    wb.unitGrGb = c.unitGrGb;
    logs_.Clear();
    const WbCalibrationRecord record = Decode(EepromImage().whiteBalance(wb).withCrc());
    if (c.passes) {
      EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kOk);
      EXPECT_EQ(record.isValid, 1u);
      EXPECT_EQ(record.rOverG, c.rOverG);
      EXPECT_EQ(record.bOverG, c.bOverG);
      // Gr/Gb is passed on however far it lies from golden: 0xC000 against 0x4000 gives 3.0 and
      // the record is still valid.
      EXPECT_EQ(record.grOverGb, c.grOverGb);
    } else {
      EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kLimitFailure);
      // A rejected block clears isValid but leaves the other members at the host's old values.
      // They may be read only after isValid has been checked.
      EXPECT_EQ(record.isValid, 0u);
      EXPECT_EQ(record.kindCode, 7u);
      EXPECT_EQ(record.rOverG, 9.0f);
      EXPECT_EQ(Logged(ANDROID_LOG_ERROR, kStep, " WB Calibration values are off limits"), 1u)
          << logs_.Dump();
    }
  }
}

TEST_F(EepromWhiteBalanceTest, WorkedExampleAboveTheBandIsOffLimits) {
  EepromWhiteBalance wb = WorkedExample();
  wb.unitRg = 0x2200;  // 0.53125 > 0.5 + 0.02
  const WbCalibrationRecord record = Decode(EepromImage().whiteBalance(wb).withCrc());
  EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kLimitFailure);
  EXPECT_EQ(record.isValid, 0u);
  EXPECT_EQ(Logged(ANDROID_LOG_ERROR, kStep, " WB Calibration values are off limits"), 1u);
  // 0.53125 / 0.5 would give 1.0625. The line with the final factors must be missing, because it
  // is logged only once the limits have been passed.
  EXPECT_EQ(Logged(ANDROID_LOG_INFO, kStep, " AWB R/G 1.062500, B/G 1.000000, Gr/Gb 1.000000"),
            0u);
}

// One flipped bit in the covered bytes or in the stored CRC.
TEST_F(EepromWhiteBalanceTest, CorruptedBlockIsACrcFailure) {
  const EepromImage valid = EepromImage().whiteBalance(WorkedExample()).withCrc();
  // The first and last offsets are the edges of the checked block; their neighbours 0x40 and 0x6E
  // are changed further down without any effect.
  for (size_t offset : {0x41, 0x47, 0x53, 0x62, 0x6B, 0x6C, 0x6D}) {
    SCOPED_TRACE(offset);
    EepromImage image = valid;
    // Flips a bit after the CRC was computed, so data and CRC no longer fit together.
    image.setByte(offset, image.byte(offset) ^ 0x04);
    logs_.Clear();
    const WbCalibrationRecord record = Decode(image);
    EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kCrcFailure);
    EXPECT_EQ(record.isValid, 0u);
    EXPECT_EQ(record.kindCode, 7u);
    EXPECT_EQ(record.rOverG, 9.0f);
    EXPECT_EQ(Logged(ANDROID_LOG_ERROR, kStep, " Invalid CRC"), 1u) << logs_.Dump();
    // The ratios of an intact block must not appear, since the CRC is checked before the values
    // are decoded and logged.
    EXPECT_EQ(Logged(ANDROID_LOG_INFO, kStep, " Unit   R/G 0.515625, B/G 1.000000, Gr/Gb 1.000000"),
              0u);
  }
  // Bytes outside the block do not matter.
  EepromImage outside = valid;
  outside.setByte(0x40, 0xAA).setByte(0x6E, 0xAA);
  // The returned record is not needed; the status that this call leaves behind is what gets
  // checked.
  Decode(outside);
  EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kOk);
}

TEST_F(EepromWhiteBalanceTest, ReflectedCrcIsAcceptedToo) {
  // The CRC check takes either bit order, so the same block has to decode to the same 1.03125.
  const WbCalibrationRecord record = Decode(
      EepromImage()
          .whiteBalance(WorkedExample())
          .withCrc(vek::calibration_images::CrcConvention::kReflected));
  EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kOk);
  EXPECT_EQ(record.rOverG, 1.03125f);
}

TEST_F(EepromWhiteBalanceTest, ZeroGoldenGrGbGivesAnInfiniteOrNotANumberFactor) {
  EepromWhiteBalance wb;
  // The limit test does not look at Gr/Gb, so nothing stops the division by zero. The unit ratio
  // of 1.0 over 0 gives positive infinity, and the record is still marked valid.
  wb.goldenGrGb = 0;
  WbCalibrationRecord record = Decode(EepromImage().whiteBalance(wb).withCrc());
  EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kOk);
  EXPECT_EQ(record.isValid, 1u);
  EXPECT_TRUE(std::isinf(record.grOverGb));
  EXPECT_GT(record.grOverGb, 0.0f);
  // With both ratios zero, 0 / 0 gives NaN. NaN is unequal even to itself, so it has to be tested
  // with isnan.
  wb.unitGrGb = 0;
  record = Decode(EepromImage().whiteBalance(wb).withCrc());
  EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kOk);
  EXPECT_TRUE(std::isnan(record.grOverGb));
}

}  // namespace
