// Builds the multi-camera metadata payloads a pipeline host hands the dummy
// RTB node, from meaning: the input port mapping of the pipeline's
// configuration and a request's bokeh input record.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "hostinterface/multicamera_payloads.h"

namespace vek::host {

// "PhysicalCameraInputConfig": which input port carries which camera.
class InputMapping {
 public:
  InputMapping& Port(uint32_t cameraId, uint32_t portId, uint32_t nodeId, uint32_t nodeInstanceId) {
    namespace layout = physical_camera_input_config;
    const size_t entry = layout::EntryOffset(count_);
    bytes_.resize(entry + layout::kEntrySize, 0);
    Put(entry + layout::kEntryNodeIdOffset, nodeId);
    Put(entry + layout::kEntryNodeInstanceIdOffset, nodeInstanceId);
    Put(entry + layout::kEntryInputPortIdOffset, portId);
    Put(entry + layout::kEntryCameraIdOffset, cameraId);
    Put(layout::kEntryCountOffset, ++count_);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  void Put(size_t offset, uint32_t value) { std::memcpy(bytes_.data() + offset, &value, 4); }
  std::vector<uint8_t> bytes_ =
      std::vector<uint8_t>(physical_camera_input_config::kFirstEntryOffset, 0);
  uint32_t count_ = 0;
};

// "InputMetadataBokeh": per-camera entries and the sleep trigger.
class InputBokeh {
 public:
  InputBokeh& Entry(uint32_t index, uint32_t cameraId, uint32_t masterCameraId,
                    uint32_t cropWidth = 8000) {
    namespace layout = input_metadata_bokeh;
    Put(layout::EntryOffset(index) + layout::kEntryCameraIdOffset, cameraId);
    Put(layout::EntryOffset(index) + layout::kEntryMasterCameraIdOffset, masterCameraId);
    Put(layout::EntryOffset(index) + layout::kEntryUserCropWidthOffset, cropWidth);
    return *this;
  }
  InputBokeh& SleepTrigger(uint32_t trigger) {
    Put(input_metadata_bokeh::kSleepTriggerOffset, trigger);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  void Put(size_t offset, uint32_t value) { std::memcpy(bytes_.data() + offset, &value, 4); }
  std::vector<uint8_t> bytes_ =
      std::vector<uint8_t>(input_metadata_bokeh::kSleepTriggerOffset + 4, 0);
};

}  // namespace vek::host
