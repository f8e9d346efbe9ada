// A pipeline host around the shipped dummy RTB library: tag ids, the
// configuration metadata builders, node creation and request calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera_configs.h"
#include "fake_node_host.h"
#include "image_buffer.h"
#include "log_capture.h"
#include "multicamera_payloads.h"

namespace dummyrtbtest {

using vektest::ImageBuffer;
using vektest::PhysicalCameraConfigs;

// Tag ids this host hands out.
constexpr uint32_t kInduceSleepTag = 0x80010000;
// The values are this host's own choice. They only have to differ from each other, because the
// library learns them through the vendor tag definitions made in SetUp.
constexpr uint32_t kCameraConfigsTag = 0x80020000;
constexpr uint32_t kCameraInputConfigTag = 0x80020001;
constexpr uint32_t kInputBokehTag = 0x80030000;
constexpr uint32_t kOutputBokehTag = 0x80040000;
// The node's own tags are numbered from this base in a fixed order, and only the base is
// registered. The offsets below must therefore follow the order the library uses.
constexpr uint32_t kNodeTagBase = 0x80050000;
constexpr uint32_t kSupportedFeatureTag = kNodeTagBase;
constexpr uint32_t kCurrentModeTag = kNodeTagBase + 1;
constexpr uint32_t kProcessedFrameNumberTag = kNodeTagBase + 2;
constexpr uint32_t kFrameDimensionTag = kNodeTagBase + 3;

// This bit and the next are combined with a tag to address configuration or input metadata. The
// camera tag 0x80020000 becomes 0xA0020000 for configuration.
constexpr uint32_t kConfigFlag = 0x20000000;
constexpr uint32_t kInputFlag = 0x08000000;
constexpr uint32_t kSensorTimestampTag = 0x000E0010;

// The creation record and the default port owner in InputMapping both use this id and instance, so
// the mapping entries belong to the node under test.
constexpr uint32_t kNodeId = 40;
constexpr uint32_t kNodeInstanceId = 1;

// Little-endian reads of published bytes.
template <typename T>
T Get(const std::vector<uint8_t>& bytes, size_t offset) {
  // Copying the bytes avoids a misaligned read at odd offsets. There is no bounds check: offset +
  // sizeof(T) must not exceed the vector's size.
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// The mapping, with this test's node as the default owner of an entry.
class InputMapping : public vektest::InputMapping {
 public:
  // Returns the derived type, so that the next call in a chain still sees this overload and its
  // default owner.
  InputMapping& Port(uint32_t cameraId, uint32_t portId, uint32_t nodeId = kNodeId,
                     uint32_t instanceId = kNodeInstanceId) {
    vektest::InputMapping::Port(cameraId, portId, nodeId, instanceId);
    return *this;
  }
};

using vektest::InputBokeh;

// The published "OutputMetadataBokeh" record.
struct BokehOutput {
  // Four 32-bit words without padding, 16 bytes in all. PublishedBokeh copies an entry into this
  // record only if its size is exactly that.
  uint32_t currentMasterId;
  uint32_t recommendedMasterId;
  uint32_t activeCameraMask;
  uint32_t fourthWord;
};

// A test first calls Configure, then CreateNode, then Process for each frame, and reads the
// results back with the Published helpers. The fake host carries the metadata in both directions,
// while the library is reached only through its callback table.
class DummyRtbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    library_ =
        vektest::NodeLibrary::Load(vektest::BuiltLibraryPath("com.oph.node.dummyrtb.so"), &error);
    // Stops the setup here, since the next line would use the missing library.
    ASSERT_NE(library_, nullptr) << error;
    table_ = library_->Enter();
    // The tags are defined before the host interface is handed over, so a lookup finds them from
    // the first call the library makes.
    host_.DefineVendorTag("org.tarn.camera.induceSleepInVekNode", "InduceSleep", kInduceSleepTag);
    host_.DefineVendorTag("com.oph.vek.cameraconfiguration", "PhysicalCameraConfigs",
                          kCameraConfigsTag);
    host_.DefineVendorTag("com.oph.vek.cameraconfiguration", "PhysicalCameraInputConfig",
                          kCameraInputConfigTag);
    host_.DefineVendorTag("com.oph.vek.multicamerainputmetadata", "InputMetadataBokeh",
                          kInputBokehTag);
    host_.DefineVendorTag("com.oph.vek.multicameraoutputmetadata", "OutputMetadataBokeh",
                          kOutputBokehTag);
    host_.DefineVendorTag("com.oph.node.dummyrtb", "", kNodeTagBase);
    // Sizes in bytes of one element of each node tag. The frame count takes 8, which is also the
    // size PublishedFrameCount insists on.
    host_.SetTagElementSize(kSupportedFeatureTag, 4);
    host_.SetTagElementSize(kCurrentModeTag, 1);
    host_.SetTagElementSize(kProcessedFrameNumberTag, 8);
    host_.SetTagElementSize(kFrameDimensionTag, 4);
    ASSERT_EQ(table_->setNodeInterface(host_.Interface()), VekResultSuccess);
  }

  void TearDown() override {
    // Runs while the library member still exists, so the table's functions can be called. Only
    // nodes whose creation succeeded are in the list.
    for (void* node : nodes_) {
      VekNodedestroyInfo destroy{sizeof(VekNodedestroyInfo), {}, node};
      EXPECT_EQ(table_->destroy(&destroy), VekResultSuccess);
    }
  }

  // Configuration metadata; the node keeps references into the cameras'
  // record, so it is set once per test, before creation.
  void Configure(const PhysicalCameraConfigs& cameras, const InputMapping& mapping) {
    // Configuration entries are stored under frame number 0, with the configuration bit added to
    // the tag.
    host_.SetMetadata(0, kCameraConfigsTag | kConfigFlag, cameras.Bytes());
    host_.SetMetadata(0, kCameraInputConfigTag | kConfigFlag, mapping.Bytes());
  }
  // Two cameras: id 10 (4.7 mm) on port 100, primary; id 20 (6.9 mm) on port 200.
  void ConfigureTwoCameras() {
    Configure(PhysicalCameraConfigs().Camera(10, 4.7f).Camera(20, 6.9f).Primary(10),
              InputMapping().Port(10, 100).Port(20, 200));
  }

  // The node handle is left empty, for the library to fill in on creation.
  VekNodeCreateInfo CreateRecord(uint32_t capsFlags = 0) {
    VekNodeCreateInfo info{};
    info.size = sizeof(VekNodeCreateInfo);
    info.hostHandle = hostHandle_;
    info.nodeId = kNodeId;
    info.nodeCapsFlags = capsFlags;
    info.nodeInstanceId = kNodeInstanceId;
    return info;
  }
  // Creates a node that TearDown destroys; null when creation failed.
  void* CreateNode(uint32_t capsFlags = 0, VekResult* result = nullptr) {
    VekNodeCreateInfo info = CreateRecord(capsFlags);
    const VekResult created = table_->create(&info);
    if (result != nullptr) *result = created;
    if (created != VekResultSuccess) return nullptr;
    // Kept only after a success, so TearDown neither destroys a node that was never made nor
    // misses one that was.
    nodes_.push_back(info.nodeHandle);
    return info.nodeHandle;
  }

  // The record borrows the input vector's storage and the output array, so both must outlive the
  // request call. This is why inputs is taken by reference.
  VekNodeProcessRequestInfo RequestRecord(void* node, uint64_t frameNumber,
                                          std::vector<VekImageList*>& inputs,
                                          VekImageList** outputs) {
    VekNodeProcessRequestInfo info{};
    info.size = sizeof(VekNodeProcessRequestInfo);
    info.nodeHandle = node;
    info.frameNumber = frameNumber;
    info.dependencyInfo = &dependency_;
    info.inputCount = static_cast<uint32_t>(inputs.size());
    info.inputBuffers = inputs.data();
    info.outputBuffers = outputs;
    return info;
  }
  // One request whose timestamp and input record are present.
  VekResult Process(void* node, uint64_t frameNumber, const InputBokeh& bokeh,
                    std::vector<VekImageList*> inputs, VekImageList* output) {
    // The timestamp follows from the frame number, so frame 5 gets 1005 and no two frames share
    // one.
    host_.SetMetadataValue<uint64_t>(frameNumber, kSensorTimestampTag, 1000 + frameNumber);
    host_.SetMetadata(frameNumber, kInputBokehTag | kInputFlag, bokeh.Bytes());
    // Both this array and the by-value inputs live until the function returns, which covers the
    // whole request call.
    VekImageList* outputs[1] = {output};
    VekNodeProcessRequestInfo info = RequestRecord(node, frameNumber, inputs, outputs);
    return table_->processRequest(&info);
  }

  BokehOutput PublishedBokeh() const {
    std::unique_ptr<vektest::PublishedEntry> entry = host_.LastPublished(kOutputBokehTag);
    EXPECT_NE(entry, nullptr);
    BokehOutput output{};
    // A missing entry fails the test above but does not end it. In that case, or if the size
    // differs, the caller receives a record of zeros.
    if (entry != nullptr && entry->bytes.size() == sizeof(BokehOutput)) {
      std::memcpy(&output, entry->bytes.data(), sizeof(BokehOutput));
    }
    return output;
  }
  uint64_t PublishedFrameCount() const {
    std::unique_ptr<vektest::PublishedEntry> entry = host_.LastPublished(kProcessedFrameNumberTag);
    EXPECT_NE(entry, nullptr);
    // Gives 0 when nothing was published or the entry is not 8 bytes long.
    return entry != nullptr && entry->bytes.size() == 8 ? Get<uint64_t>(entry->bytes, 0) : 0;
  }

  // The port id must be one from the configured mapping if the frame is to belong to a camera, for
  // example 100 for camera 10. The seed varies the pattern, so that two frames can be told apart.
  static ImageBuffer Frame(uint32_t portId, uint8_t seed) {
    ImageBuffer frame = ImageBuffer::Yuv420(3, 8, 4, 8, 4);
    frame.FillPattern(seed);
    frame.list()->portId = portId;
    return frame;
  }

  vektest::LogCapture log_;
  vektest::FakeNodeHost host_;
  // Declared after the host and the log capture and so destroyed before them: both still exist
  // while the library is released.
  std::unique_ptr<vektest::NodeLibrary> library_;
  VekNodeCallbackTable* table_ = nullptr;
  // A recognisable value that is passed on creation and is not a real address, so it must never be
  // followed.
  void* const hostHandle_ = reinterpret_cast<void*>(0xC0FFEE);
  VekDependencyInfo dependency_{};
  std::vector<void*> nodes_;
};

}  // namespace dummyrtbtest
