#include "calibration/common/big_endian.h"
#include "calibration/common/calibration_log.h"
#include "calibration/common/calibration_state.h"
#include "calibration/common/crc16.h"
#include "calibration/common/image_check.h"
#include "calibration/ov16a1q_eeprom/eeprom_formatters.h"
#include "calibration/ov16a1q_eeprom/eeprom_layout.h"

namespace vek::calibration::ov16a1q {
namespace {
constexpr const char* kStep = "vey_gt24p64e_ov16a_format_lsc";
constexpr FormatterChecks kChecks = {kStep, kEepromSize, true};
constexpr uint32_t kKindCode = 3;
}  // namespace

// Unlike the white-balance formatter, a failure leaves the host's record
// exactly as it was passed in, isValid included.
void FormatLsc(const uint8_t* image, uint32_t size, LscCalibrationRecord* record) {
  CalibrationStatus& status = LibraryState().statuses.lsStatus;
  if (!AcceptImage(kChecks, image, size, record, status)) {
    return;
  }
  if (!check_crc16(image + kLscStart, kLscLength, be16At(image, kLscCrc))) {
    VEY_CAL_ERROR(kStep, "LSC DATA CRC INVALID!!!");
    status = CalibrationStatus::kCrcFailure;
    return;
  }
  // Stored values are passed on unscaled, straight into the host's record.
  for (size_t table = 0; table < kLscTableCount; ++table) {
    const size_t tableStart = kLscStart + table * kLscTableBytes;
    for (size_t point = 0; point < kLscMeshPointCount; ++point) {
      record->lscTable[table][point] = static_cast<float>(be16At(image, tableStart + 2 * point));
    }
  }
  record->meshPointCount = kLscMeshPointCount;
  record->isValid = 1;
  record->kindCode = kKindCode;
  status = CalibrationStatus::kOk;
}

}  // namespace vek::calibration::ov16a1q
