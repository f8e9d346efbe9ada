// A pipeline host around the shipped dummy RTB library: tag ids, the
// configuration metadata builders, node creation and request calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/camera_configs.h"
#include "host/dummyrtb_pipeline.h"
#include "host/node_session.h"
#include "host/image_buffer.h"
#include "log_capture.h"
#include "host/multicamera_payloads.h"
#include "recording_node_host.h"

namespace vek::dummyrtb_test {

using vek::host::ImageBuffer;
using vek::host::PhysicalCameraConfigs;

// Tag ids this host hands out.
constexpr vek::host::DummyRtbTagIds kTagIds{};
// Taken from the same kTagIds that SetUp passes to SetUpDummyRtbPipeline, so a lookup by these
// names matches the ids the host was set up with.
constexpr uint32_t kInduceSleepTag = kTagIds.induceSleep;
constexpr uint32_t kCameraConfigsTag = kTagIds.physicalCameraConfigs;
constexpr uint32_t kCameraInputConfigTag = kTagIds.physicalCameraInputConfig;
constexpr uint32_t kInputBokehTag = kTagIds.inputBokeh;
constexpr uint32_t kOutputBokehTag = kTagIds.outputBokeh;
// The node's own tags are consecutive from this base, so their order matters: kFrameDimensionTag,
// for example, is the base plus 3.
constexpr uint32_t kNodeTagBase = kTagIds.nodeTagBase;
constexpr uint32_t kSupportedFeatureTag = kNodeTagBase;
constexpr uint32_t kCurrentModeTag = kNodeTagBase + 1;
constexpr uint32_t kProcessedFrameNumberTag = kNodeTagBase + 2;
constexpr uint32_t kFrameDimensionTag = kNodeTagBase + 3;

constexpr uint32_t kConfigFlag = 0x20000000;
constexpr uint32_t kInputFlag = 0x08000000;
using vek::host::kSensorTimestampTag;

constexpr uint32_t kNodeId = 40;
constexpr uint32_t kNodeInstanceId = 1;

// Little-endian reads of published bytes.
template <typename T>
T Get(const std::vector<uint8_t>& bytes, size_t offset) {
  // Copied rather than cast because the offset need not be aligned for T. The caller must make
  // sure that offset + sizeof(T) lies within bytes, since nothing here checks it.
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// The mapping, with this test's node as the default owner of an entry.
class InputMapping : public vek::host::InputMapping {
 public:
  // Returns this type, not the base, so that each call in a chain such as Port(10, 100).Port(20,
  // 200) still has the default node and instance ids.
  InputMapping& Port(uint32_t cameraId, uint32_t portId, uint32_t nodeId = kNodeId,
                     uint32_t instanceId = kNodeInstanceId) {
    vek::host::InputMapping::Port(cameraId, portId, nodeId, instanceId);
    return *this;
  }
};

using vek::host::InputBokeh;

// The published "OutputMetadataBokeh" record.
using BokehOutput = BokehOutputRecord;

class DummyRtbTest : public ::testing::Test {
 protected:
  // The host is given its tags before its interface is handed to the session. A failed ASSERT
  // leaves SetUp early and the test body is skipped, but TearDown still runs; nodes_ is empty
  // then, so the unset session_ is not touched.
  void SetUp() override {
    std::string error;
    library_ = vek::host::NodeLibrary::Load(vek::host::BuiltLibraryPath("com.oph.node.dummyrtb.so"),
                                            &error);
    ASSERT_NE(library_, nullptr) << error;
    table_ = library_->Enter();
    session_ = std::make_unique<vek::host::NodeSession>(*table_);
    vek::host::SetUpDummyRtbPipeline(host_, kTagIds);
    ASSERT_EQ(session_->SetNodeInterface(host_.Interface()), VekResultSuccess);
  }

  // Destroys what CreateNode recorded while session_ and library_ are still alive. A test that
  // destroys such a node itself must also take it out of nodes_, or it is destroyed twice.
  void TearDown() override {
    for (void* node : nodes_) {
      EXPECT_EQ(session_->Destroy(&node), VekResultSuccess);
    }
  }

  // Configuration metadata; the node keeps references into the cameras'
  // record, so it is set once per test, before creation.
  void Configure(const PhysicalCameraConfigs& cameras, const InputMapping& mapping) {
    vek::host::SetDummyRtbCameras(host_, kTagIds, cameras, mapping);
  }
  // Two cameras: id 10 (4.7 mm) on port 100, primary; id 20 (6.9 mm) on port 200.
  void ConfigureTwoCameras() {
    Configure(PhysicalCameraConfigs().Camera(10, 4.7f).Camera(20, 6.9f).Primary(10),
              InputMapping().Port(10, 100).Port(20, 200));
  }

  static vek::host::NodeIdentity Identity(uint32_t capsFlags = 0) {
    return {kNodeId, capsFlags, kNodeInstanceId};
  }
  VekNodeCreateInfo CreateRecord(uint32_t capsFlags = 0) {
    return vek::host::CreateRecord(hostHandle_, Identity(capsFlags));
  }
  // Creates a node that TearDown destroys; null when creation failed.
  void* CreateNode(uint32_t capsFlags = 0, VekResult* result = nullptr) {
    void* node = nullptr;
    const VekResult created = session_->Create(hostHandle_, Identity(capsFlags), &node);
    // Stored before the early return, so a test of a failing creation gets the code along with the
    // null handle.
    if (result != nullptr) *result = created;
    if (created != VekResultSuccess) return nullptr;
    nodes_.push_back(node);
    return node;
  }

  VekNodeProcessRequestInfo RequestRecord(void* node, uint64_t frameNumber,
                                          std::vector<VekImageList*>& inputs,
                                          VekImageList** outputs) {
    return vek::host::RequestRecord(node, frameNumber, inputs, outputs, &dependency_);
  }
  // One request whose timestamp and input record are present.
  VekResult Process(void* node, uint64_t frameNumber, const InputBokeh& bokeh,
                    std::vector<VekImageList*> inputs, VekImageList* output) {
    // Metadata is stored under the frame number before the request goes out. Each frame has its
    // own timestamp: frame 5 gets 1005.
    host_.SetMetadataValue<uint64_t>(frameNumber, kSensorTimestampTag, 1000 + frameNumber);
    vek::host::SetDummyRtbBokeh(host_, kTagIds, frameNumber, bokeh);
    return session_->Process(node, frameNumber, std::move(inputs), output, &dependency_);
  }

  // A missing entry fails the test but still returns a zeroed record, as ASSERT cannot be used in
  // a function that returns a value. An entry of another size gives zeroes too, without a failure
  // here.
  BokehOutput PublishedBokeh() const {
    std::unique_ptr<vek::host::PublishedEntry> entry = host_.LastPublished(kOutputBokehTag);
    EXPECT_NE(entry, nullptr);
    BokehOutput output{};
    if (entry != nullptr && entry->bytes.size() == sizeof(BokehOutput)) {
      std::memcpy(&output, entry->bytes.data(), sizeof(BokehOutput));
    }
    return output;
  }
  // Gives 0 when the entry is missing or is not 8 bytes long, so a test should compare with a
  // nonzero count.
  uint64_t PublishedFrameCount() const {
    std::unique_ptr<vek::host::PublishedEntry> entry =
        host_.LastPublished(kProcessedFrameNumberTag);
    EXPECT_NE(entry, nullptr);
    return entry != nullptr && entry->bytes.size() == 8 ? Get<uint64_t>(entry->bytes, 0) : 0;
  }

  // The port id ties the frame to a camera through the mapping: after ConfigureTwoCameras, 100
  // stands for camera 10 and 200 for camera 20. Different seeds tell frames apart.
  static ImageBuffer Frame(uint32_t portId, uint8_t seed) {
    ImageBuffer frame = ImageBuffer::Yuv420(3, 8, 4, 8, 4);
    frame.FillPattern(seed);
    frame.list()->portId = portId;
    return frame;
  }

  // Members are destroyed in reverse order, so the order here matters: session_ goes before
  // library_, whose table it was built on, then host_, and log_ last, so that it captures lines
  // until the end.
  vek::test::LogCapture log_;
  vek::test::RecordingNodeHost host_;
  std::unique_ptr<vek::host::NodeLibrary> library_;
  VekNodeCallbackTable* table_ = nullptr;
  std::unique_ptr<vek::host::NodeSession> session_;
  // An opaque value that points to no object; it may be passed on and compared but not
  // dereferenced.
  void* const hostHandle_ = reinterpret_cast<void*>(0xC0FFEE);
  VekDependencyInfo dependency_{};
  std::vector<void*> nodes_;
};

}  // namespace vek::dummyrtb_test
