// Builds the pipeline's "PhysicalCameraConfigs" payload from meaning.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "hostinterface/camera_config.h"

namespace vek::host {

class PhysicalCameraConfigs {
 public:
  PhysicalCameraConfigs() : bytes_(physical_camera_configs::kPayloadSize, 0) {}

  // Appends an entry and raises the count to the number of entries.
  PhysicalCameraConfigs& Camera(uint32_t cameraId, float focalLength, uint32_t lensFacing = 0) {
    const uint32_t index = entries_++;
    const size_t entry = physical_camera_configs::EntryOffset(index);
    Put(entry + physical_camera_configs::kEntryCameraIdOffset, cameraId);
    Put(entry + physical_camera_configs::kEntryFocalLengthOffset, focalLength);
    Put(entry + physical_camera_configs::kEntryLensFacingOffset, lensFacing);
    return Count(entries_);
  }
  // Overrides the count written at byte 0.
  PhysicalCameraConfigs& Count(uint32_t count) {
    Put(physical_camera_configs::kCameraCountOffset, count);
    return *this;
  }
  PhysicalCameraConfigs& Primary(uint32_t primaryCameraId) {
    Put(physical_camera_configs::kPrimaryCameraIdOffset, primaryCameraId);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  template <typename T>
  void Put(size_t offset, T value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof(T));
  }
  std::vector<uint8_t> bytes_;
  uint32_t entries_ = 0;
};

}  // namespace vek::host
