// CRC-16 with the generator 0x8005, start value 0 and no final XOR, in its
// straight form (bytes fed most significant bit first) and its reflected
// form (bytes and result bit-reversed). Module memories are programmed with
// either. A library of its own so that image builders compute checksums
// without the decoders' state and logging.
#pragma once

#include <cstdint>

namespace vek::calibration {

struct Crc16Checksums {
  uint16_t straight;
  uint16_t reflected;
};

// Both checksums in one bit-by-bit pass, without lookup tables.
Crc16Checksums ComputeCrc16Checksums(const uint8_t* data, uint32_t length);

// Whether a stored checksum (16 bits, upper bits zero) is either form: a
// module memory may be programmed with one or the other.
bool MatchesEitherChecksum(const Crc16Checksums& checksums, uint32_t reference);

}  // namespace vek::calibration
