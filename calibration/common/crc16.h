// The decoders' checksum test: a stored checksum matching either form of
// the CRC-16 is accepted, as module memories are programmed with either.
#pragma once

#include <cstdint>

#include "calibration/crc16/crc16_checksums.h"

namespace vek::calibration {

// 1 when reference (a stored 16-bit checksum, upper bits zero) equals either
// checksum of the length bytes at data, else 0. Logs one line per call.
int check_crc16(const uint8_t* data, uint32_t length, uint32_t reference);

}  // namespace vek::calibration
