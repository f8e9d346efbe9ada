// Where the OV16A1Q module's GT24P64E EEPROM keeps each calibration block.
// Offsets are into the whole raw image the host reads.
#pragma once

#include <cstddef>

namespace vek::calibration::ov16a1q {

constexpr size_t kEepromSize = 6432;

// Manufacturing block: 37 bytes under the CRC, then the CRC.
constexpr size_t kMnfStart = 0x00;
constexpr size_t kMnfLength = 37;
constexpr size_t kMnfCrc = 0x25;
constexpr size_t kMnfTableRevision = 0x00;
constexpr size_t kMnfPartNumber = 0x03;  // eight characters
constexpr size_t kMnfActuatorId = 0x0B;
constexpr size_t kMnfLensId = 0x0C;
constexpr size_t kMnfIntegrator = 0x0D;  // two characters
constexpr size_t kMnfFactoryId = 0x0F;   // two characters
constexpr size_t kMnfLine = 0x11;
constexpr size_t kMnfYear = 0x12;
constexpr size_t kMnfMonth = 0x13;
constexpr size_t kMnfDay = 0x14;
constexpr size_t kMnfSerialNumber = 0x15;  // sixteen raw bytes
constexpr size_t kMnfSerialLength = 16;
static_assert(kMnfStart + kMnfLength == kMnfCrc);
static_assert(kMnfSerialNumber + kMnfSerialLength == kMnfCrc);

// White-balance block: 43 bytes under the CRC, then the CRC.
constexpr size_t kWbStart = 0x41;
constexpr size_t kWbLength = 43;
constexpr size_t kWbCrc = 0x6C;
constexpr size_t kWbRgLowerTolerance = 0x47;
constexpr size_t kWbRgUpperTolerance = 0x48;
constexpr size_t kWbBgLowerTolerance = 0x49;
constexpr size_t kWbBgUpperTolerance = 0x4A;
constexpr size_t kWbGoldenRg = 0x53;
constexpr size_t kWbGoldenBg = 0x55;
constexpr size_t kWbGoldenGrGb = 0x57;
constexpr size_t kWbUnitRg = 0x61;
constexpr size_t kWbUnitBg = 0x63;
constexpr size_t kWbUnitGrGb = 0x65;
static_assert(kWbStart + kWbLength == kWbCrc);

// Lens-shading block: four tables of 221 big-endian 16-bit values, then the CRC.
constexpr size_t kLscStart = 0xF7;
constexpr size_t kLscTableBytes = 442;
constexpr size_t kLscLength = 1768;
constexpr size_t kLscCrc = 0x7DF;
static_assert(kLscTableBytes == 221 * 2);
static_assert(kLscLength == 4 * kLscTableBytes);
static_assert(kLscStart + kLscLength == kLscCrc);
static_assert(kLscCrc + 2 <= kEepromSize);

}  // namespace vek::calibration::ov16a1q
