// The raw module memory dump written for debugging when the debug property
// is set. A failed dump is logged and otherwise ignored: decoding goes on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek::calibration {

struct RawDumpTarget {
  const char* step;      // the dump's name in its log lines
  const char* fileName;  // inside "/data/vendor/camera/"
  // The EEPROM dump is made readable to all (0644) right after opening; the
  // OTP dump keeps the process's default mode.
  bool setReadableMode;
  // The EEPROM dump's first line has two blanks after the line number.
  bool doubleBlankStartLine;
};

void WriteRawDump(const RawDumpTarget& target, const uint8_t* image, size_t size);

}  // namespace vek::calibration
