// Builders of valid raw module memory images from meaningful values, for
// tests and host programs:
//
//   EepromImage().whiteBalance(wb).withCrc()
//   OtpImage().flags(0x40).page(0, {0x880, 0x800, 0x990, 0x900}).withCrc()
//
// withCrc() writes every block's checksum; call it after the last change
// of content. Corruptions are made afterwards: corrupt(block) breaks one
// block's checksum, setByte() changes any byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::calibration_images {

// Which of the two accepted CRC-16 forms withCrc() stores.
enum class CrcConvention { kStraight, kReflected };

// Bytes of a raw image with the accessors both builders share.
class RawImage {
 public:
  const uint8_t* data() const { return bytes_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint8_t byte(size_t offset) const { return bytes_.at(offset); }

 protected:
  explicit RawImage(size_t size) : bytes_(size, 0) {}
  void put(size_t offset, uint8_t value) { bytes_.at(offset) = value; }
  void putBe16(size_t offset, uint16_t value);
  // Writes the checksum of length bytes at start big-endian at crcOffset.
  void putCrc(size_t start, size_t length, size_t crcOffset, CrcConvention convention);

 private:
  std::vector<uint8_t> bytes_;
};

// OV16A1Q white-balance block. Ratios in units of 1/16384 (0x4000 is 1.0),
// tolerances in thousandths.
struct EepromWhiteBalance {
  uint8_t rgLowerTolerance = 0;
  uint8_t rgUpperTolerance = 0;
  uint8_t bgLowerTolerance = 0;
  uint8_t bgUpperTolerance = 0;
  uint16_t goldenRg = 0x4000;
  uint16_t goldenBg = 0x4000;
  uint16_t goldenGrGb = 0x4000;
  uint16_t unitRg = 0x4000;
  uint16_t unitBg = 0x4000;
  uint16_t unitGrGb = 0x4000;
};

// OV16A1Q manufacturing block, as stored.
struct EepromManufacturing {
  uint8_t tableRevision = 0x01;
  std::array<uint8_t, 8> partNumber = {'1', '2', '3', '4', '5', '6', '7', '8'};
  uint8_t actuatorId = 0xFF;  // no actuator
  uint8_t lensId = 0x40;
  std::array<uint8_t, 2> integrator = {'O', 'F'};
  std::array<uint8_t, 2> factoryId = {'A', '1'};
  uint8_t line = 1;
  uint8_t year = 21;  // within the 2000s
  uint8_t month = 3;
  uint8_t day = 7;
  std::array<uint8_t, 16> serialNumber = {};
};

// The EEPROM's checksummed blocks.
enum class EepromBlock { kWhiteBalance, kManufacturing, kLensShading };

// The 6432-byte OV16A1Q EEPROM image. A new image holds the default blocks
// above and all-zero lens-shading tables, without checksums.
class EepromImage : public RawImage {
 public:
  static constexpr size_t kSize = 6432;
  static constexpr size_t kLensShadingTables = 4;
  static constexpr size_t kLensShadingPoints = 221;

  EepromImage();
  EepromImage& whiteBalance(const EepromWhiteBalance& block);
  EepromImage& manufacturing(const EepromManufacturing& block);
  EepromImage& lensShading(size_t table, size_t point, uint16_t value);
  EepromImage& withCrc(CrcConvention convention = CrcConvention::kStraight);
  // Inverts one byte of the block's content (not its checksum), so the block
  // fails its checksum and every other block stays valid.
  EepromImage& corrupt(EepromBlock block);
  EepromImage& setByte(size_t offset, uint8_t value);
};

// One GC02M1 OTP page: 12-bit ratios in units of 1/4096 (0x800 is 0.5).
struct OtpPage {
  uint16_t goldenRg;
  uint16_t goldenBg;
  uint16_t unitRg;
  uint16_t unitBg;
};

// The OTP's checksummed blocks: its two pages.
enum class OtpBlock { kPage0, kPage1 };

// The 17-byte GC02M1 OTP image; a new image is all zero (no page marked).
class OtpImage : public RawImage {
 public:
  static constexpr size_t kSize = 17;
  static constexpr size_t kPageCount = 2;
  static constexpr uint16_t kRatioMax = 0xFFF;

  OtpImage();
  // Bits 7-6 for page 0, 5-4 for page 1; 01 marks a page in use.
  OtpImage& flags(uint8_t value);
  OtpImage& page(size_t index, const OtpPage& values);
  OtpImage& withCrc(CrcConvention convention = CrcConvention::kStraight);
  // Inverts one data byte of the page, so the page fails its checksum.
  OtpImage& corrupt(OtpBlock block);
  OtpImage& setByte(size_t offset, uint8_t value);
};

}  // namespace vek::calibration_images
