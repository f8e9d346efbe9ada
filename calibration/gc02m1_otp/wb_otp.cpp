/*
 * Turns the GC02M1 OTP image into white-balance factors, the unit ratios divided by the golden
 * ones. FormatWbData checks the image, dumps it when debugging is on, lets gc02m1_select_page
 * settle the page and then decodes that page. The outcome goes to wbStatus in the shared library
 * state, and the factors reach the record only on success.
 */
#include "calibration/common/calibration_log.h"
#include "calibration/common/calibration_state.h"
#include "calibration/common/image_check.h"
#include "calibration/common/raw_dump.h"
#include "calibration/gc02m1_otp/otp_formatter.h"
#include "calibration/gc02m1_otp/otp_layout.h"
#include "calibration/gc02m1_otp/page_choice.h"

namespace vek::calibration::gc02m1 {
namespace {

constexpr const char* kStep = "gc02m1_otp_format_wbdata";
constexpr FormatterChecks kChecks = {kStep, kOtpSize, false};
constexpr RawDumpTarget kDump = {"gc02m1_eeprom_dump_bin", "vey_gc02m1_otp_cali_dump.bin", false,
                                 false};
constexpr uint32_t kKindCode = 3;
// Gr/Gb is not stored in the OTP memory.
constexpr float kGrOverGb = 1.0f;

// 12-bit ratios in units of 1/4096.
float Ratio(uint8_t lowByte, unsigned highNibble) {
  // The nibble supplies bits 11 to 8: low byte 0x80 with nibble 0x8 gives 0x880, or 2176, and 2176
  // / 4096 is 0.53125. The largest value, 0xFFF, stays just below 1.0.
  const unsigned value = (highNibble << 8) | lowByte;
  return static_cast<float>(static_cast<double>(value) / 4096.0);
}

struct PageRatios {
  float unitRg;
  float unitBg;
  float goldenRg;
  float goldenBg;
};

PageRatios DecodePage(const uint8_t* image, size_t page) {
  // Page 1 has its base at byte 8, so its unit R/G low byte is image byte 12.
  const uint8_t* base = image + kPageStride * page;
  return {
      Ratio(base[kUnitRgLow], base[kUnitHighNibbles] >> 4),
      Ratio(base[kUnitBgLow], base[kUnitHighNibbles] & 0x0F),
      Ratio(base[kGoldenRgLow], base[kGoldenHighNibbles] >> 4),
      Ratio(base[kGoldenBgLow], base[kGoldenHighNibbles] & 0x0F),
  };
}

}  // namespace

void FormatWbData(const uint8_t* image, uint32_t size, WbCalibrationRecord* record) {
  CalibrationState& state = LibraryState();
  CalibrationStatus& status = state.statuses.wbStatus;
  // Cleared ahead of the checks so that every early return leaves the record marked invalid. The
  // null test is needed because AcceptImage has not yet looked at the pointer.
  if (record != nullptr) {
    record->isValid = 0;
  }
  if (!AcceptImage(kChecks, image, size, record, status)) {
    return;
  }
  // Every image of the right size is dumped, whatever the page choice finds.
  if (state.debugDumpEnabled) {
    WriteRawDump(kDump, image, kOtpSize);
  }
  if (!gc02m1_select_page(image)) {
    status = CalibrationStatus::kCrcFailure;
    VEY_CAL_ERROR(kStep, "All otp pages are invalid");
    return;
  }
  const PageRatios ratios = DecodePage(image, LibraryPageChoice().selectedPage);
  VEY_CAL_INFO(kStep, "Calibration R/G %f, B/G %f, Gr/Gb %f", static_cast<double>(ratios.unitRg),
               static_cast<double>(ratios.unitBg), static_cast<double>(kGrOverGb));
  VEY_CAL_INFO(kStep, "Golden      R/G %f, B/G %f, Gr/Gb %f",
               static_cast<double>(ratios.goldenRg), static_cast<double>(ratios.goldenBg),
               static_cast<double>(kGrOverGb));
  // An exact comparison is enough, as a ratio is zero only when its 12 stored bits are. Dividing
  // by it would give infinity, or NaN if the unit ratio were zero too.
  if (ratios.goldenRg == 0.0f || ratios.goldenBg == 0.0f) {
    VEY_CAL_ERROR(kStep, "goldenROverG or goldenBOverG or goldenGrOverGb are 0, risky of NaN.");
    status = CalibrationStatus::kLimitFailure;
    return;
  }
  status = CalibrationStatus::kOk;
  record->isValid = 1;
  record->kindCode = kKindCode;
  // With unit 0x990 (2448) and golden 0x880 (2176) the factor is 1.125.
  record->rOverG = ratios.unitRg / ratios.goldenRg;
  record->bOverG = ratios.unitBg / ratios.goldenBg;
  record->grOverGb = kGrOverGb;
  VEY_CAL_INFO(kStep, "Factor R/G %f, B/G %f, Gr/Gb %f", static_cast<double>(record->rOverG),
               static_cast<double>(record->bOverG), static_cast<double>(record->grOverGb));
}

}  // namespace vek::calibration::gc02m1
