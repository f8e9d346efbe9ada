/*
 * Writes calibration values into zero-filled EEPROM and OTP images at fixed offsets, multi-byte
 * values big-endian. The content setters leave the checksums alone, so withCrc() has to run after
 * them, and corrupt() works by changing content under a checksum already stored. Each builder
 * method returns the image itself, which allows the calls to be chained. Single-byte writes go
 * through put(), whose at() throws on an offset outside the image.
 */
#include "calibration/images/calibration_images.h"

#include "calibration/crc16/crc16_checksums.h"

// The offsets below are written out from the memory layouts on their own
// rather than taken from the decoders, so that a wrong offset on either side
// shows up in the tests instead of agreeing with itself.
namespace vek::calibration_images {
namespace {

using calibration::ComputeCrc16Checksums;
using calibration::Crc16Checksums;

// What corrupt() inverts: a byte inside each block's checksummed range.
constexpr uint8_t kCorruptionMask = 0xFF;
constexpr size_t kEepromUnitRgHigh = 0x61;
constexpr size_t kEepromLensId = 0x0C;
constexpr size_t kEepromFirstShadingByte = 0xF7;
// Counted from the page's base, unlike the EEPROM offsets above, which count from the start of the
// image.
constexpr size_t kOtpUnitRgLow = 4;
constexpr size_t kOtpPageStride = 8;

}  // namespace

void RawImage::putBe16(size_t offset, uint16_t value) {
  put(offset, static_cast<uint8_t>(value >> 8));
  put(offset + 1, static_cast<uint8_t>(value & 0xFF));
}

void RawImage::putCrc(size_t start, size_t length, size_t crcOffset, CrcConvention convention) {
  // The checksum reads through a raw pointer without the bounds check that put() has, so the range
  // is tested here first.
  if (start + length > bytes_.size()) {
    return;
  }
  const Crc16Checksums checksums =
      ComputeCrc16Checksums(bytes_.data() + start, static_cast<uint32_t>(length));
  putBe16(crcOffset,
          convention == CrcConvention::kStraight ? checksums.straight : checksums.reflected);
}

EepromImage::EepromImage() : RawImage(kSize) {
  whiteBalance(EepromWhiteBalance());
  manufacturing(EepromManufacturing());
}

EepromImage& EepromImage::whiteBalance(const EepromWhiteBalance& block) {
  put(0x47, block.rgLowerTolerance);
  put(0x48, block.rgUpperTolerance);
  put(0x49, block.bgLowerTolerance);
  put(0x4A, block.bgUpperTolerance);
  putBe16(0x53, block.goldenRg);
  putBe16(0x55, block.goldenBg);
  putBe16(0x57, block.goldenGrGb);
  putBe16(0x61, block.unitRg);
  putBe16(0x63, block.unitBg);
  putBe16(0x65, block.unitGrGb);
  return *this;
}

EepromImage& EepromImage::manufacturing(const EepromManufacturing& block) {
  // Bytes 0x01 and 0x02 have no field here and stay zero unless setByte() changes them, yet the
  // block's checksum covers them.
  put(0x00, block.tableRevision);
  for (size_t index = 0; index < block.partNumber.size(); ++index) {
    put(0x03 + index, block.partNumber[index]);
  }
  put(0x0B, block.actuatorId);
  put(0x0C, block.lensId);
  put(0x0D, block.integrator[0]);
  put(0x0E, block.integrator[1]);
  put(0x0F, block.factoryId[0]);
  put(0x10, block.factoryId[1]);
  put(0x11, block.line);
  put(0x12, block.year);
  put(0x13, block.month);
  put(0x14, block.day);
  // Sixteen bytes from 0x15 end at 0x24, directly before the checksum at 0x25.
  for (size_t index = 0; index < block.serialNumber.size(); ++index) {
    put(0x15 + index, block.serialNumber[index]);
  }
  return *this;
}

// A table or point out of range is ignored without a sign, whereas setByte() throws on a bad
// offset.
EepromImage& EepromImage::lensShading(size_t table, size_t point, uint16_t value) {
  if (table < kLensShadingTables && point < kLensShadingPoints) {
    // The last value, table 3 and point 220, lands at 0xF7 + 1326 + 440 = 0x7DD and ends right
    // before the checksum at 0x7DF.
    putBe16(0xF7 + 442 * table + 2 * point, value);
  }
  return *this;
}

// No range contains another block's checksum, so the order of the three calls does not matter.
EepromImage& EepromImage::withCrc(CrcConvention convention) {
  putCrc(0x00, 37, 0x25, convention);
  putCrc(0x41, 43, 0x6C, convention);
  putCrc(0xF7, 1768, 0x7DF, convention);
  return *this;
}

EepromImage& EepromImage::corrupt(EepromBlock block) {
  const size_t offset = block == EepromBlock::kWhiteBalance    ? kEepromUnitRgHigh
                        : block == EepromBlock::kManufacturing ? kEepromLensId
                                                               : kEepromFirstShadingByte;
  // Inverting all bits changes the byte whatever it holds, for example 0x40 to 0xBF; corrupting
  // the same block twice restores it.
  return setByte(offset, byte(offset) ^ kCorruptionMask);
}

EepromImage& EepromImage::setByte(size_t offset, uint8_t value) {
  put(offset, value);
  return *this;
}

OtpImage::OtpImage() : RawImage(kSize) {}

OtpImage& OtpImage::flags(uint8_t value) {
  put(0, value);
  return *this;
}

OtpImage& OtpImage::page(size_t index, const OtpPage& values) {
  // Any index other than 0 selects page 1.
  const size_t base = index == 0 ? 0 : kOtpPageStride;
  put(base + 1, static_cast<uint8_t>(values.goldenRg & 0xFF));
  // The two ratios share this byte: golden R/G 0x880 and B/G 0x800 are stored as 0x80, 0x88, 0x00.
  // Bits above the twelfth are dropped.
  put(base + 2, static_cast<uint8_t>(((values.goldenRg >> 8) & 0x0F) << 4 |
                                     ((values.goldenBg >> 8) & 0x0F)));
  put(base + 3, static_cast<uint8_t>(values.goldenBg & 0xFF));
  put(base + 4, static_cast<uint8_t>(values.unitRg & 0xFF));
  put(base + 5,
      static_cast<uint8_t>(((values.unitRg >> 8) & 0x0F) << 4 | ((values.unitBg >> 8) & 0x0F)));
  put(base + 6, static_cast<uint8_t>(values.unitBg & 0xFF));
  return *this;
}

OtpImage& OtpImage::withCrc(CrcConvention convention) {
  // This range starts at the flag byte, so calling flags() afterwards would leave page 0's
  // checksum stale; page 1's does not depend on the flags.
  putCrc(0, 7, 7, convention);
  putCrc(9, 6, 15, convention);
  return *this;
}

OtpImage& OtpImage::corrupt(OtpBlock block) {
  // Byte 4 or 12 is hit, never the flag byte, so the page stays marked as it was and only its data
  // is wrong.
  const size_t offset = (block == OtpBlock::kPage0 ? 0 : kOtpPageStride) + kOtpUnitRgLow;
  return setByte(offset, byte(offset) ^ kCorruptionMask);
}

OtpImage& OtpImage::setByte(size_t offset, uint8_t value) {
  put(offset, value);
  return *this;
}

}  // namespace vek::calibration_images
