// The OV16A1Q EEPROM formatters behind the library's table. Each decodes one
// block of the 6432-byte image into the host's record and sets its status in
// the library's status record.
#pragma once

#include <cstdint>

#include "sensorinterface/calibration_records.h"

namespace vek::calibration::ov16a1q {

void FormatWbData(const uint8_t* image, uint32_t size, WbCalibrationRecord* record);
void FormatMnfData(const uint8_t* image, uint32_t size, ManufacturingInfoRecord* record);
void FormatLsc(const uint8_t* image, uint32_t size, LscCalibrationRecord* record);

}  // namespace vek::calibration::ov16a1q
