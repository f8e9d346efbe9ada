// CRC-16 with the generator 0x8005, start value 0 and no final XOR, in its
// straight form (bytes fed most significant bit first) and its reflected
// form (bytes and result bit-reversed). Module memories are programmed with
// either, so a stored checksum matching one of them is accepted.
#pragma once

#include <cstdint>

namespace vek::calibration {

struct Crc16Checksums {
  uint16_t straight;
  uint16_t reflected;
};

// Both checksums in one bit-by-bit pass, without lookup tables.
Crc16Checksums ComputeCrc16Checksums(const uint8_t* data, uint32_t length);

// 1 when reference (a stored 16-bit checksum, upper bits zero) equals either
// checksum of the length bytes at data, else 0. Logs one line per call.
int check_crc16(const uint8_t* data, uint32_t length, uint32_t reference);

}  // namespace vek::calibration
