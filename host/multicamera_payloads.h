// Builds the multi-camera metadata payloads a pipeline host hands the dummy
// RTB node, from meaning: the input port mapping of the pipeline's
// configuration and a request's bokeh input record.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace vekhost {

// "PhysicalCameraInputConfig": a u32 count at 0, then 40-byte entries from
// byte 8 with node id, node instance id, input port id and camera id.
class InputMapping {
 public:
  InputMapping& Port(uint32_t cameraId, uint32_t portId, uint32_t nodeId, uint32_t nodeInstanceId) {
    const size_t entry = kFirstEntry + kEntrySize * count_;
    bytes_.resize(entry + kEntrySize, 0);
    Put(entry + 0, nodeId);
    Put(entry + 4, nodeInstanceId);
    Put(entry + 8, portId);
    Put(entry + 32, cameraId);
    Put(0, ++count_);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  static constexpr size_t kFirstEntry = 8;
  static constexpr size_t kEntrySize = 40;
  void Put(size_t offset, uint32_t value) { std::memcpy(bytes_.data() + offset, &value, 4); }
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(kFirstEntry, 0);
  uint32_t count_ = 0;
};

// "InputMetadataBokeh": 384-byte per-camera entries (camera id at 20,
// master camera id at 24, user crop width at 36), sleep trigger at 3092.
class InputBokeh {
 public:
  InputBokeh& Entry(uint32_t index, uint32_t cameraId, uint32_t masterCameraId,
                    uint32_t cropWidth = 8000) {
    Put(kEntrySize * index + 20, cameraId);
    Put(kEntrySize * index + 24, masterCameraId);
    Put(kEntrySize * index + 36, cropWidth);
    return *this;
  }
  InputBokeh& SleepTrigger(uint32_t trigger) {
    Put(kSleepTriggerOffset, trigger);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  static constexpr size_t kEntrySize = 384;
  static constexpr size_t kSleepTriggerOffset = 3092;
  void Put(size_t offset, uint32_t value) { std::memcpy(bytes_.data() + offset, &value, 4); }
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(kSleepTriggerOffset + 4, 0);
};

}  // namespace vekhost
