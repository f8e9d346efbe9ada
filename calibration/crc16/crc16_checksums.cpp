/*
 * Computes the CRC-16 in both forms with one shift-register routine: FeedByte takes bits from the
 * top, and the reflected form comes from reversing each input byte and then the final value. For
 * the single byte 0x01 the straight form is 0x8005 and the reflected one 0xC0C1.
 */
#include "calibration/crc16/crc16_checksums.h"

namespace vek::calibration {
namespace {

constexpr uint16_t kPolynomial = 0x8005;

uint16_t FeedByte(uint16_t crc, uint8_t byte) {
  for (int bit = 7; bit >= 0; --bit) {
    const unsigned dataBit = (byte >> bit) & 1u;
    const unsigned topBit = (crc >> 15) & 1u;
    crc = static_cast<uint16_t>(crc << 1);
    // Comparing the data bit with the outgoing top bit makes it unnecessary to append 16 zero bits
    // to the message.
    if (topBit != dataBit) {
      crc ^= kPolynomial;
    }
  }
  return crc;
}

uint8_t Reverse8(uint8_t value) {
  uint8_t reversed = 0;
  for (int bit = 0; bit < 8; ++bit) {
    reversed = static_cast<uint8_t>((reversed << 1) | ((value >> bit) & 1u));
  }
  return reversed;
}

uint16_t Reverse16(uint16_t value) {
  uint16_t reversed = 0;
  for (int bit = 0; bit < 16; ++bit) {
    reversed = static_cast<uint16_t>((reversed << 1) | ((value >> bit) & 1u));
  }
  return reversed;
}

}  // namespace

Crc16Checksums ComputeCrc16Checksums(const uint8_t* data, uint32_t length) {
  uint16_t straight = 0;
  uint16_t reflected = 0;
  for (uint32_t index = 0; index < length; ++index) {
    straight = FeedByte(straight, data[index]);
    reflected = FeedByte(reflected, Reverse8(data[index]));
  }
  return {straight, Reverse16(reflected)};
}

bool MatchesEitherChecksum(const Crc16Checksums& checksums, uint32_t reference) {
  return reference == checksums.straight || reference == checksums.reflected;
}

}  // namespace vek::calibration
