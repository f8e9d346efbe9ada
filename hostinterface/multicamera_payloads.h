// Layouts of the multi-camera metadata a node reads from the pipeline host
// and of the record the dummy RTB node publishes. Host payloads are read
// with explicit offsets rather than through a struct.
#pragma once

#include <cstddef>
#include <cstdint>

// The most linked physical cameras a multi-camera pipeline describes to a
// node: the per-camera entries of these payloads and the bits of the active
// camera mask are for at most this many; either node refuses more.
constexpr uint32_t MaxLinkedCameras = 4;

// "PhysicalCameraInputConfig" (section "com.oph.vek.cameraconfiguration"):
// which input port of which node carries which camera's frames.
namespace physical_camera_input_config {
constexpr size_t kEntryCountOffset = 0;
constexpr size_t kFirstEntryOffset = 8;
constexpr size_t kEntrySize = 40;
constexpr size_t kEntryNodeIdOffset = 0;
constexpr size_t kEntryNodeInstanceIdOffset = 4;
constexpr size_t kEntryInputPortIdOffset = 8;
constexpr size_t kEntryCameraIdOffset = 32;

constexpr size_t EntryOffset(uint32_t index) { return kFirstEntryOffset + kEntrySize * index; }
}  // namespace physical_camera_input_config

// "InputMetadataBokeh" (section "com.oph.vek.multicamerainputmetadata"):
// one entry per linked camera, in the order of the camera configuration.
namespace input_metadata_bokeh {
constexpr size_t kEntrySize = 384;
constexpr size_t kEntryCameraIdOffset = 20;
constexpr size_t kEntryMasterCameraIdOffset = 24;
constexpr size_t kEntryUserCropWidthOffset = 36;
constexpr size_t kSleepTriggerOffset = 3092;
// The node always reads the sleep trigger, so the record reaches at least
// that far; these many whole entries lie before it.
constexpr uint32_t kEntryCapacity = 8;
static_assert(kEntryCapacity * kEntrySize <= kSleepTriggerOffset);
static_assert((kEntryCapacity + 1) * kEntrySize > kSleepTriggerOffset);

constexpr size_t EntryOffset(uint32_t index) { return kEntrySize * index; }
}  // namespace input_metadata_bokeh

// "OutputMetadataBokeh" (section "com.oph.vek.multicameraoutputmetadata"),
// published with every request.
struct BokehOutputRecord {
  uint32_t currentMasterId;
  uint32_t recommendedMasterId;
  uint32_t activeCameraMask;
  // Never assigned by the node; kept 0 so that nothing undefined is published.
  uint32_t reserved;
};
static_assert(offsetof(BokehOutputRecord, currentMasterId) == 0);
static_assert(offsetof(BokehOutputRecord, recommendedMasterId) == 4);
static_assert(offsetof(BokehOutputRecord, activeCameraMask) == 8);
static_assert(offsetof(BokehOutputRecord, reserved) == 12);
static_assert(sizeof(BokehOutputRecord) == 16);
