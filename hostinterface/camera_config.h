// Layout of the pipeline's "PhysicalCameraConfigs" configuration payload
// (section "com.oph.vek.cameraconfiguration"). The payload comes from the
// host, so it is read with explicit offsets rather than through a struct.
#pragma once

#include <cstddef>
#include <cstdint>

namespace physical_camera_configs {
constexpr size_t kCameraCountOffset = 0;
constexpr size_t kFirstEntryOffset = 8;
constexpr size_t kEntrySize = 416;
// The record has room for this many entries, whatever the count says.
constexpr uint32_t kEntryCapacity = 8;
constexpr size_t kPrimaryCameraIdOffset = 3336;
constexpr size_t kPayloadSize = 3340;

// Members of one camera entry.
constexpr size_t kEntryCameraIdOffset = 0;
constexpr size_t kEntryFocalLengthOffset = 4;
constexpr size_t kEntryLensFacingOffset = 24;

static_assert(kFirstEntryOffset + kEntryCapacity * kEntrySize == kPrimaryCameraIdOffset,
              "the primary camera id follows the eighth entry");

constexpr size_t EntryOffset(uint32_t index) { return kFirstEntryOffset + kEntrySize * index; }
}  // namespace physical_camera_configs
