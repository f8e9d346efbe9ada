/*
 * Turns the white-balance block of an EEPROM image into three factors, each this unit's colour
 * ratio divided by the golden one. FormatWbData clears isValid, then passes the image through
 * AcceptImage, the checksum and WithinLimits, leaving at the first failure. The other record
 * fields are written only after all three, so they belong to this image only when isValid is 1.
 * The outcome is kept in the library-wide wbStatus.
 */
#include "calibration/common/big_endian.h"
#include "calibration/common/calibration_log.h"
#include "calibration/common/calibration_state.h"
#include "calibration/common/crc16.h"
#include "calibration/common/image_check.h"
#include "calibration/ov16a1q_eeprom/eeprom_formatters.h"
#include "calibration/ov16a1q_eeprom/eeprom_layout.h"

namespace vek::calibration::ov16a1q {
namespace {

constexpr const char* kStep = "vey_gt24p64e_ov16a_format_wbdata";
constexpr FormatterChecks kChecks = {kStep, kEepromSize, true};
constexpr uint32_t kKindCode = 3;

// Ratios are stored in units of 1/16384 (0x4000 is 1.0).
float RatioAt(const uint8_t* image, size_t offset) {
  // A 16-bit value over a power of two fits a float exactly, so nothing is lost: 0x2000 gives 0.5,
  // and 0xFFFF stays just below 4.0.
  return static_cast<float>(static_cast<double>(be16At(image, offset)) / 16384.0);
}

// Tolerances are stored in thousandths.
float ToleranceAt(const uint8_t* image, size_t offset) {
  // A byte of 50 gives 0.05, and the widest tolerance is 0.255.
  return static_cast<float>(static_cast<double>(image[offset]) / 1000.0);
}

// Filled by position below, so changing the order of these fields would silently swap ratios.
struct Ratios {
  float rOverG;
  float bOverG;
  float grOverGb;
};

// A unit ratio on a bound passes; Gr/Gb has no limits.
bool WithinLimits(const Ratios& unit, const Ratios& golden, const uint8_t* image) {
  const float rgLower = ToleranceAt(image, kWbRgLowerTolerance);
  const float rgUpper = ToleranceAt(image, kWbRgUpperTolerance);
  const float bgLower = ToleranceAt(image, kWbBgLowerTolerance);
  const float bgUpper = ToleranceAt(image, kWbBgUpperTolerance);
  // The logged values are distances from the golden ratio, not absolute bounds.
  VEY_CAL_INFO(kStep, "Golden Limits R/G min: %f, max: %f, B/G min: %f, max: %f",
               static_cast<double>(rgLower), static_cast<double>(rgUpper),
               static_cast<double>(bgLower), static_cast<double>(bgUpper));
  // With a golden ratio of 0.5 and both tolerances 0.05, the window is 0.45 to 0.55: a unit ratio
  // of 0x2200 (0.53125) passes, 0x2400 (0.5625) fails.
  return golden.rOverG - rgLower <= unit.rOverG && golden.rOverG + rgUpper >= unit.rOverG &&
         golden.bOverG - bgLower <= unit.bOverG && golden.bOverG + bgUpper >= unit.bOverG;
}

}  // namespace

void FormatWbData(const uint8_t* image, uint32_t size, WbCalibrationRecord* record) {
  CalibrationStatus& status = LibraryState().statuses.wbStatus;
  // Cleared ahead of every check, so that a refused image cannot leave a 1 from an earlier call.
  // This runs before AcceptImage and therefore needs its own null test.
  if (record != nullptr) {
    record->isValid = 0;
  }
  if (!AcceptImage(kChecks, image, size, record, status)) {
    return;
  }
  if (!check_crc16(image + kWbStart, kWbLength, be16At(image, kWbCrc))) {
    VEY_CAL_ERROR(kStep, "Invalid CRC");
    status = CalibrationStatus::kCrcFailure;
    return;
  }
  const Ratios unit = {RatioAt(image, kWbUnitRg), RatioAt(image, kWbUnitBg),
                       RatioAt(image, kWbUnitGrGb)};
  const Ratios golden = {RatioAt(image, kWbGoldenRg), RatioAt(image, kWbGoldenBg),
                         RatioAt(image, kWbGoldenGrGb)};
  VEY_CAL_INFO(kStep, "Unit   R/G %f, B/G %f, Gr/Gb %f", static_cast<double>(unit.rOverG),
               static_cast<double>(unit.bOverG), static_cast<double>(unit.grOverGb));
  VEY_CAL_INFO(kStep, "Golden R/G %f, B/G %f, Gr/Gb %f", static_cast<double>(golden.rOverG),
               static_cast<double>(golden.bOverG), static_cast<double>(golden.grOverGb));
  // Returning here keeps isValid at 0 and the factors as the host left them.
  if (!WithinLimits(unit, golden, image)) {
    VEY_CAL_ERROR(kStep, "WB Calibration values are off limits");
    status = CalibrationStatus::kLimitFailure;
    return;
  }
  status = CalibrationStatus::kOk;
  // A zero golden ratio is not refused here: the factor becomes infinite, or
  // not-a-number for 0/0, as IEEE-754 division gives it.
  record->isValid = 1;
  record->kindCode = kKindCode;
  // A unit ratio of 0x2200 over a golden 0x2000 gives 1.0625; a unit equal to the golden one gives
  // 1.0.
  record->rOverG = unit.rOverG / golden.rOverG;
  record->bOverG = unit.bOverG / golden.bOverG;
  record->grOverGb = unit.grOverGb / golden.grOverGb;
  VEY_CAL_INFO(kStep, "AWB R/G %f, B/G %f, Gr/Gb %f", static_cast<double>(record->rOverG),
               static_cast<double>(record->bOverG), static_cast<double>(record->grOverGb));
}

}  // namespace vek::calibration::ov16a1q
