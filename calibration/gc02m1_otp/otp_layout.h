// The GC02M1 sensor's 17-byte OTP white-balance memory: a flag byte, then
// two pages of six data bytes, each followed by its big-endian CRC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek::calibration::gc02m1 {

constexpr size_t kOtpSize = 17;
constexpr size_t kFlagByte = 0;
constexpr size_t kPageStride = 8;  // page p starts at base 8 p
constexpr size_t kPageCount = 2;

// Byte positions of a page's data, from its base.
constexpr size_t kGoldenRgLow = 1;
constexpr size_t kGoldenHighNibbles = 2;  // R/G bits 11-8 high, B/G bits 11-8 low
constexpr size_t kGoldenBgLow = 3;
constexpr size_t kUnitRgLow = 4;
constexpr size_t kUnitHighNibbles = 5;
constexpr size_t kUnitBgLow = 6;

// Page 0's CRC also covers the flag byte; page 1's covers its data only.
constexpr size_t kPage0CrcStart = 0;
constexpr size_t kPage0CrcLength = 7;
constexpr size_t kPage0Crc = 7;
constexpr size_t kPage1CrcStart = 9;
constexpr size_t kPage1CrcLength = 6;
constexpr size_t kPage1Crc = 15;
static_assert(kPage0CrcStart + kPage0CrcLength == kPage0Crc);
static_assert(kPage1CrcStart + kPage1CrcLength == kPage1Crc);
static_assert(kPage1Crc + 2 == kOtpSize);
static_assert(kPageStride + kUnitBgLow == kPage1Crc - 1);

// A page's two flag bits read 01 when the page is in use.
constexpr uint8_t kPageInUse = 0x1;
constexpr unsigned kPage0FlagShift = 6;
constexpr unsigned kPage1FlagShift = 4;

}  // namespace vek::calibration::gc02m1
