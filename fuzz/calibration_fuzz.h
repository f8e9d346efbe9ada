// Shared by the two calibration fuzz targets: the library opened as the
// sensor-driver host opens it, and the input's first byte as a mode.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "sensorinterface/calibration_records.h"
#include "fuzz_support.h"
#include "host/shared_library.h"

namespace vek::fuzz {

// How a fuzz input turns into the image handed to the formatters.
enum class ImageMode {
  kExactSize,         // the bytes, cut or zero-padded to the expected size
  kWrongSize,         // the bytes as they are, their count as the size
  kStraightChecksums,  // exact size, every block's checksum rewritten to match
  kReflectedChecksums,
};

inline ImageMode ModeOf(uint8_t byte) { return static_cast<ImageMode>(byte & 3); }

struct CalibrationLibrary {
  std::unique_ptr<vek::host::SharedLibrary> library;
  CalibrationApiTable table{};
};

inline CalibrationLibrary OpenCalibrationLibrary(const char* fileName) {
  CalibrationLibrary opened;
  std::string error;
  opened.library = vek::host::SharedLibrary::Open(vek::host::BuiltLibraryPath(fileName), &error);
  if (opened.library == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  const auto entry =
      opened.library->FunctionNamed<GetEEPROMLibraryAPIsFunction>("GetEEPROMLibraryAPIs");
  VEK_FUZZ_CHECK(entry != nullptr);
  entry(&opened.table);
  return opened;
}

inline uint16_t Be16(const uint8_t* image, size_t offset) {
  return static_cast<uint16_t>((image[offset] << 8) | image[offset + 1]);
}

inline void PutChecksum(uint8_t* image, size_t start, size_t length, size_t at, ImageMode mode) {
  const uint16_t crc = mode == ImageMode::kReflectedChecksums
                           ? ReferenceCrcReflected(image + start, length)
                           : ReferenceCrcStraight(image + start, length);
  image[at] = static_cast<uint8_t>(crc >> 8);
  image[at + 1] = static_cast<uint8_t>(crc & 0xFF);
}

inline bool ChecksumMatches(const uint8_t* image, size_t start, size_t length, size_t at) {
  const uint16_t stored = Be16(image, at);
  return stored == ReferenceCrcStraight(image + start, length) ||
         stored == ReferenceCrcReflected(image + start, length);
}

// Float equality that treats two NaNs as equal.
inline bool SameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

inline CalibrationStatusRecord FetchStatuses(const CalibrationApiTable& table) {
  Guarded statuses(sizeof(CalibrationStatusRecord));
  table.get_cal_status(statuses.as<CalibrationStatusRecord>());
  VEK_FUZZ_CHECK(statuses.Intact());
  CalibrationStatusRecord copy;
  std::memcpy(&copy, statuses.data(), sizeof(copy));
  for (uint8_t tail : copy.reservedTail) VEK_FUZZ_CHECK(tail == 0);
  for (CalibrationStatus never : {copy.afStatus, copy.pdafStatus, copy.dualStatus, copy.oisStatus,
                                  copy.stereoCalStatus}) {
    VEK_FUZZ_CHECK(never == CalibrationStatus::kNotAvailable);
  }
  return copy;
}

}  // namespace vek::fuzz
