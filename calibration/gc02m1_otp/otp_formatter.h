// The GC02M1 OTP white-balance formatter behind the library's table.
#pragma once

#include <cstdint>

#include "sensorinterface/calibration_records.h"

namespace vek::calibration::gc02m1 {

void FormatWbData(const uint8_t* image, uint32_t size, WbCalibrationRecord* record);

}  // namespace vek::calibration::gc02m1
