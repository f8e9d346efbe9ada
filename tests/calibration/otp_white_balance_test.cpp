// White balance of the GC02M1 OTP through the built library. The page
// choice lasts as long as the library is loaded, so every case that needs
// a fresh choice is a test (and a process) of its own.
#include <android/log.h>

#include <string>
#include <vector>

#include "calibration/images/calibration_images.h"
#include "calibration_host.h"

namespace {

using vek::calibration_images::OtpImage;
using vek::calibration_images::OtpPage;
using vek::test::kOtpLibrary;

constexpr const char* kStep = "gc02m1_otp_format_wbdata";
constexpr int kInfo = ANDROID_LOG_INFO;
constexpr int kError = ANDROID_LOG_ERROR;

// Two pages whose factors tell which one was decoded.
constexpr OtpPage kPageA = {0x800, 0x800, 0x900, 0xA00};  // factors 1.125, 1.25
// A page holds golden R/G, golden B/G, unit R/G and unit B/G, and a factor is unit divided by
// golden. Here 0xC00 / 0x800 is 1.5 and 0x400 / 0x800 is 0.5.
constexpr OtpPage kPageB = {0x800, 0x800, 0xC00, 0x400};  // factors 1.5, 0.5

// Loads the OTP library for each test and offers one decode step plus two ways to judge it: the
// resulting record with its status, and the number of CRC checks seen in the log.
class OtpWhiteBalanceTest : public vek::test::CalibrationHostTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first, since Load belongs to it.
    CalibrationHostTest::SetUp();
    Load(kOtpLibrary);
  }
  // The record starts with values that a successful decode replaces: kindCode 7 becomes 3 and the
  // ratios of 9 become factors, so leftovers are easy to spot. The image must hold kOtpSize bytes,
  // because that size is passed without a check here.
  WbCalibrationRecord Decode(const uint8_t* image) {
    WbCalibrationRecord record = {1, 7, 9.0f, 9.0f, 9.0f};
    table().format_wbdata(image, vek::test::kOtpSize, &record);
    return record;
  }
  size_t CrcLines() const {
    size_t count = 0;
    for (const vek::test::LogLine& line : logs_.AndroidLines()) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      if (line.message.rfind("check_crc16:", 0) == 0) ++count;
    }
    return count;
  }
  // Exact comparison of floats works because the expected factors are fractions with a power of
  // two below, such as 9/8 for 1.125. Gr/Gb is always expected to be 1, as a page stores no value
  // for it.
  void ExpectFactors(const WbCalibrationRecord& record, float rOverG, float bOverG) {
    EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kOk);
    EXPECT_EQ(record.isValid, 1u);
    EXPECT_EQ(record.kindCode, 3u);
    EXPECT_EQ(record.rOverG, rOverG);
    EXPECT_EQ(record.bOverG, bOverG);
    EXPECT_EQ(record.grOverGb, 1.0f);
  }
};

// The worked example, bytes as stored, with each CRC convention; the
// byte-swapped checksum is refused.
struct StoredCrcCase {
  const char* name;
  uint8_t high;
  uint8_t low;
  bool accepted;
};

class OtpStoredCrc : public OtpWhiteBalanceTest,
                     public ::testing::WithParamInterface<StoredCrcCase> {};

TEST_P(OtpStoredCrc, WorkedExample) {
  const StoredCrcCase& c = GetParam();
  // The flag byte marks page 0 only. The last eight bytes fill page 1 and are not a valid page,
  // which must not matter.
  std::vector<uint8_t> image = {0x40, 0x80, 0x88, 0x00, 0x90, 0x99, 0x00, c.high, c.low,
                                0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  const WbCalibrationRecord record = Decode(image.data());
  if (!c.accepted) {
    EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kCrcFailure);
    EXPECT_EQ(record.isValid, 0u);
    return;
  }
  ExpectFactors(record, 1.125f, 1.125f);
  // Ratios are logged as the stored value divided by 4096: 0x990 is 2448, and 2448 / 4096 is
  // 0.597656. The golden 0x880 gives 0.531250, and their quotient is the factor 1.125.
  EXPECT_EQ(Logged(kInfo, kStep, " Calibration R/G 0.597656, B/G 0.562500, Gr/Gb 1.000000"), 1u)
      << logs_.Dump();
  EXPECT_EQ(Logged(kInfo, kStep, " Golden      R/G 0.531250, B/G 0.500000, Gr/Gb 1.000000"), 1u);
  EXPECT_EQ(Logged(kInfo, kStep, " Factor R/G 1.125000, B/G 1.125000, Gr/Gb 1.000000"), 1u);
  EXPECT_EQ(LoggedAt(kError), 0u);
}

INSTANTIATE_TEST_SUITE_P(Conventions, OtpStoredCrc,
                         ::testing::Values(StoredCrcCase{"Straight", 0x26, 0x02, true},
                                           StoredCrcCase{"Reflected", 0x66, 0xD4, true},
                                           StoredCrcCase{"ReflectedSwapped", 0xD4, 0x66, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The flag byte decides which page is examined; only that page's CRC counts.
struct PageChoiceCase {
  const char* name;
  // Bits 7 and 6 belong to page 0, bits 5 and 4 to page 1, and a page is marked when its pair
  // reads 01. So 0x40 marks page 0, 0x10 page 1, 0x50 both, and 0xD0 only page 1, because page 0's
  // pair reads 11.
  uint8_t flags;
  bool corruptPage0Crc;
  bool corruptPage1Crc;
  // Expected: null for a CRC failure, else the page decoded.
  const OtpPage* decoded;
  // Number of CRC checks expected in the log: one when a page is marked, none when page 0 is read
  // for want of a mark.
  size_t crcChecks;
};

class OtpPageChoice : public OtpWhiteBalanceTest,
                      public ::testing::WithParamInterface<PageChoiceCase> {};

TEST_P(OtpPageChoice, DecodesTheMarkedPage) {
  const PageChoiceCase& c = GetParam();
  OtpImage image = OtpImage().flags(c.flags).page(0, kPageA).page(1, kPageB).withCrc();
  // Damage is done after withCrc, which would otherwise compute a matching checksum again. Bytes 8
  // and 16 are the last CRC bytes of pages 0 and 1.
  if (c.corruptPage0Crc) image.setByte(8, image.byte(8) ^ 0x01);
  if (c.corruptPage1Crc) image.setByte(16, image.byte(16) ^ 0x01);
  const WbCalibrationRecord record = Decode(image.data());
  EXPECT_EQ(CrcLines(), c.crcChecks) << logs_.Dump();
  // The expected page is identified by its address, so the table must point at kPageA or kPageB
  // themselves and not at copies.
  if (c.decoded == nullptr) {
    EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kCrcFailure);
    EXPECT_EQ(record.isValid, 0u);
    EXPECT_EQ(record.rOverG, 9.0f);
    EXPECT_EQ(Logged(kError, "gc02m1_select_page", " Invalid CRC"), 1u) << logs_.Dump();
    EXPECT_EQ(Logged(kError, kStep, " All otp pages are invalid"), 1u);
  } else if (c.decoded == &kPageA) {
    ExpectFactors(record, 1.125f, 1.25f);
  } else {
    ExpectFactors(record, 1.5f, 0.5f);
  }
}

// With 0x50 both pages are marked, page 0 is examined first, and its bad CRC ends the choice after
// one check, although page 1 is good. With 0x00 no check runs, so page 0 is decoded even though
// both CRCs are broken.
INSTANTIATE_TEST_SUITE_P(
    Flags, OtpPageChoice,
    ::testing::Values(
        PageChoiceCase{"Page0Marked", 0x40, false, true, &kPageA, 1},
        PageChoiceCase{"Page0MarkedLowBitsIgnored", 0x4F, false, false, &kPageA, 1},
        PageChoiceCase{"Page0MarkedBadCrc", 0x40, true, false, nullptr, 1},
        PageChoiceCase{"Page1MarkedPage0State11", 0xD0, true, false, &kPageB, 1},
        PageChoiceCase{"Page1Marked", 0x10, false, false, &kPageB, 1},
        PageChoiceCase{"Page1MarkedBadCrc", 0x10, false, true, nullptr, 1},
        PageChoiceCase{"BothMarkedPage0BadNoFallback", 0x50, true, false, nullptr, 1},
        PageChoiceCase{"NoneMarked00ReadsPage0Unchecked", 0x00, true, true, &kPageA, 0},
        PageChoiceCase{"NoneMarkedF0ReadsPage0Unchecked", 0xF0, true, true, &kPageA, 0},
        PageChoiceCase{"Page0State10IsNotMarked", 0x80, true, true, &kPageA, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OtpWhiteBalanceTest, ChosenPageIsKeptWithoutFurtherChecks) {
  const OtpImage first = OtpImage().flags(0x10).page(0, kPageA).page(1, kPageB).withCrc();
  ExpectFactors(Decode(first.data()), 1.5f, 0.5f);
  // A later image marking page 0, with both CRCs broken, is still read from page 1.
  OtpImage later = OtpImage().flags(0x40).page(0, kPageB).page(1, kPageA).withCrc();
  later.setByte(8, later.byte(8) ^ 0x01).setByte(16, later.byte(16) ^ 0x01);
  // Drops the check made for the first image, so the count below covers the second decode only.
  logs_.Clear();
  ExpectFactors(Decode(later.data()), 1.125f, 1.25f);
  EXPECT_EQ(CrcLines(), 0u) << logs_.Dump();
}

TEST_F(OtpWhiteBalanceTest, NoMarkedPageIsAChoiceThatStays) {
  // No CRC is computed, as an image without a marked page is read unchecked.
  const OtpImage unmarked = OtpImage().flags(0x00).page(0, kPageA);
  ExpectFactors(Decode(unmarked.data()), 1.125f, 1.25f);
  OtpImage page1 = OtpImage().flags(0x10).page(0, kPageB).page(1, kPageA).withCrc();
  logs_.Clear();
  ExpectFactors(Decode(page1.data()), 1.5f, 0.5f);  // still page 0
  EXPECT_EQ(CrcLines(), 0u);
}

TEST_F(OtpWhiteBalanceTest, FailedChoiceIsNotRemembered) {
  OtpImage bad = OtpImage().flags(0x40).page(0, kPageA).withCrc();
  // Breaks a data byte instead of the checksum. The stored CRC fails to match in the same way.
  bad.setByte(3, bad.byte(3) ^ 0x01);
  Decode(bad.data());
  EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kCrcFailure);
  const OtpImage good = OtpImage().flags(0x10).page(1, kPageB).withCrc();
  // Success from page 1 shows that the failed attempt did not tie the library to page 0.
  ExpectFactors(Decode(good.data()), 1.5f, 0.5f);
}

TEST_F(OtpWhiteBalanceTest, ZeroGoldenRatioIsALimitFailure) {
  // The golden B/G is zero and would be the divisor of the B/G factor, so the library reports a
  // limit failure instead of dividing.
  const OtpImage image = OtpImage().flags(0x40).page(0, {0x800, 0x000, 0x900, 0x900}).withCrc();
  const WbCalibrationRecord record = Decode(image.data());
  EXPECT_EQ(Statuses().wbStatus, CalibrationStatus::kLimitFailure);
  EXPECT_EQ(record.isValid, 0u);
  EXPECT_EQ(record.kindCode, 7u);
  EXPECT_EQ(Logged(kError, kStep,
                   " goldenROverG or goldenBOverG or goldenGrOverGb are 0, risky of NaN."),
            1u)
      << logs_.Dump();
  EXPECT_EQ(Logged(kInfo, kStep, " Golden      R/G 0.500000, B/G 0.000000, Gr/Gb 1.000000"), 1u);
}

TEST_F(OtpWhiteBalanceTest, ZeroUnitRatioGivesAZeroFactor) {
  // A zero unit value is only a numerator, so 0 / 0x800 is a valid factor of 0. The other value is
  // the largest that 12 bits hold: 4095 / 2048 is 1.99951171875.
  const OtpImage image = OtpImage().flags(0x40).page(0, {0x800, 0x800, 0x000, 0xFFF}).withCrc();
  ExpectFactors(Decode(image.data()), 0.0f, 1.99951171875f);
}

}  // namespace
