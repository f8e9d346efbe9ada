// The checks every formatter makes before it reads the host's image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sensorinterface/calibration_records.h"

namespace vek::calibration {

struct FormatterChecks {
  const char* step;     // the formatter's name in its log lines
  size_t expectedSize;  // bytes of the whole module memory image
  // The EEPROM formatters follow a size failure with a line of their own.
  bool logsLengthInvalid;
};

// Logs and returns false when size differs from expected.
bool is_buf_size_valid(uint32_t size, size_t expected);

// True when the formatter may read image and write record. Otherwise the
// reason is logged, status becomes "UNKNOWN_FAILURE" and nothing is read.
// A null image or record is refused like a wrong size: a matching size
// alone would otherwise send the formatter through a null pointer.
bool AcceptImage(const FormatterChecks& checks, const uint8_t* image, uint32_t size,
                 const void* record, CalibrationStatus& status);

}  // namespace vek::calibration
