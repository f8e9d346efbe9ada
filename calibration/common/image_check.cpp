/*
 * Refuses an unusable image before a formatter touches it, testing the size first and the pointers
 * second, so a null image of the wrong size is reported as a size failure.
 */
#include "calibration/common/image_check.h"

#include "calibration/common/calibration_log.h"

namespace vek::calibration {

bool is_buf_size_valid(uint32_t size, size_t expected) {
  if (size != expected) {
    VEY_CAL_ERROR("is_buf_size_valid", "Invalid buffer size %u. Expected %zu.", size, expected);
    return false;
  }
  return true;
}

bool AcceptImage(const FormatterChecks& checks, const uint8_t* image, uint32_t size,
                 const void* record, CalibrationStatus& status) {
  if (!is_buf_size_valid(size, checks.expectedSize)) {
    status = CalibrationStatus::kUnknownFailure;
    if (checks.logsLengthInvalid) {
      VEY_CAL_ERROR(checks.step, "OTP DATA LENGTH INVALID!!!");
    }
    return false;
  }
  if (image == nullptr || record == nullptr) {
    status = CalibrationStatus::kUnknownFailure;
    VEY_CAL_ERROR(checks.step, "Null image or output record");
    return false;
  }
  // On success status keeps its earlier value; the formatter sets it once its own checks are done.
  return true;
}

}  // namespace vek::calibration
