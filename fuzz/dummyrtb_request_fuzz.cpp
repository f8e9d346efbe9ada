// Dummy RTB requests through the node's table and the PC host: a node
// created over one to four linked cameras with random ids, focal lengths
// and ports, then a few calls whose sensor timestamp, bokeh input record,
// dependency record, input lists (counts, geometry, ports, null entries) and
// output vary. Each call must answer the documented code, report the
// dependency exactly when the timestamp is missing, copy the master
// camera's frame and nothing else, leave the inputs alone, write nothing
// outside the output buffer and publish its metadata with the call count.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzz_images.h"
#include "fuzz_support.h"
#include "host/dummyrtb_pipeline.h"
#include "host/node_session.h"

namespace {

constexpr vek::host::DummyRtbTagIds kTagIds{};
constexpr uint32_t kInputFlag = 0x08000000;
using vek::host::kSensorTimestampTag;
constexpr uint32_t kNodeId = 40;
constexpr uint32_t kNodeInstanceId = 1;
constexpr uint32_t kCameraIds[] = {10, 20, 30, 40, 50};
void* const kHostHandle = reinterpret_cast<void*>(0xC0FFEE);

std::unique_ptr<vek::host::NodeLibrary> g_node;

struct Camera {
  uint32_t id;
  bool hasPort;
  uint32_t port;
};

uint64_t LastProcessedCount(const vek::host::NodeHost& host) {
  std::unique_ptr<vek::host::PublishedEntry> entry =
      host.LastPublished(kTagIds.processedFrameNumber());
  VEK_FUZZ_CHECK(entry != nullptr && entry->bytes.size() == 8);
  uint64_t count;
  std::memcpy(&count, entry->bytes.data(), sizeof(count));
  return count;
}

// The buffer the node must copy: the first one on the port of the first
// linked camera whose id is the record's master, else buffer 0.
size_t ExpectedChoice(const std::vector<Camera>& cameras, uint32_t masterId,
                      const std::vector<VekImageList*>& inputs) {
  for (const Camera& camera : cameras) {
    if (camera.id != masterId) continue;
    if (!camera.hasPort) return 0;
    for (size_t position = 0; position < inputs.size(); ++position) {
      if (inputs[position] != nullptr && inputs[position]->portId == camera.port) return position;
    }
    return 0;
  }
  return 0;
}

void OneCall(FuzzedDataProvider& input, vek::host::NodeHost& host, vek::host::NodeSession& session,
             void* node, const std::vector<Camera>& cameras, uint64_t frameNumber,
             uint64_t callNumber) {
  const uint8_t flags = input.ConsumeIntegral<uint8_t>();
  const bool timestamp = (flags & 1) != 0;
  const bool bokeh = (flags & 2) != 0;
  const bool dependencyRecord = (flags & 4) == 0;
  // A repeated request carries only what this call's flags say.
  host.RemoveMetadata(frameNumber, kSensorTimestampTag);
  host.RemoveMetadata(frameNumber, kTagIds.inputBokeh | kInputFlag);
  if (timestamp) host.SetMetadataValue<uint64_t>(frameNumber, kSensorTimestampTag, 1000);
  uint32_t masterId = 0;
  if (bokeh) {
    vek::host::InputBokeh record;
    for (uint32_t entry = 0; entry < 4; ++entry) {
      record.Entry(entry, kCameraIds[input.ConsumeIntegralInRange<size_t>(0, 4)],
                   kCameraIds[input.ConsumeIntegralInRange<size_t>(0, 4)],
                   input.ConsumeIntegral<uint32_t>());
    }
    vek::host::SetDummyRtbBokeh(host, kTagIds, frameNumber, record);
    std::memcpy(&masterId, record.Bytes().data() + 24, sizeof(masterId));
  }

  const uint32_t inputCount = input.ConsumeIntegralInRange<uint32_t>(0, 5);
  vek::fuzz::GuardedInputs inputs = vek::fuzz::ConsumeInputs(input, inputCount);
  vek::fuzz::GuardedImage output(input);
  output.Remember();
  const bool nullOutput = input.ConsumeIntegralInRange<uint8_t>(0, 15) == 0;

  VekDependencyInfo dependency{};
  const VekResult result =
      session.Process(node, frameNumber, inputs.lists, nullOutput ? nullptr : output.list(),
                      dependencyRecord ? &dependency : nullptr);

  for (const auto& image : inputs.images) {
    VEK_FUZZ_CHECK(image->CanariesIntact() && image->RecordUnchanged() && image->PixelsUnchanged());
  }
  VEK_FUZZ_CHECK(output.CanariesIntact() && output.OnlyDescriptionChanged());
  // Every call that passed the record checks publishes, counting calls.
  VEK_FUZZ_CHECK(LastProcessedCount(host) == callNumber);
  VEK_FUZZ_CHECK(host.LastPublished(kTagIds.outputBokeh) != nullptr);

  if (!timestamp) {
    VEK_FUZZ_CHECK(result == (dependencyRecord ? VekResultSuccess : VekResultInvalidArgument));
    if (dependencyRecord) {
      VEK_FUZZ_CHECK(dependency.propertyCount == 1 &&
                     dependency.propertyTags[0] == kSensorTimestampTag &&
                     dependency.propertyOffsets[0] == 0 && dependency.hostHandle == kHostHandle);
    }
    VEK_FUZZ_CHECK(output.RecordUnchanged() && output.PixelsUnchanged());
    return;
  }
  VEK_FUZZ_CHECK(dependency.propertyCount == 0);
  const size_t choice = ExpectedChoice(cameras, masterId, inputs.lists);
  const bool copyPossible =
      bokeh && !inputs.lists.empty() && inputs.lists[choice] != nullptr && !nullOutput;
  VEK_FUZZ_CHECK(result == (copyPossible ? VekResultSuccess : VekResultInvalidArgument));
  if (!copyPossible) {
    VEK_FUZZ_CHECK(output.RecordUnchanged() && output.PixelsUnchanged());
    return;
  }
  // The output now describes the chosen buffer, unless it has too few
  // planes to take it.
  const VekImageList& chosen = *inputs.lists[choice];
  if (output.original().numberOfPlanes >= chosen.numberOfPlanes) {
    VEK_FUZZ_CHECK(output.list()->format == chosen.format &&
                   output.list()->imageCount == chosen.imageCount &&
                   output.list()->numberOfPlanes == chosen.numberOfPlanes);
  } else {
    VEK_FUZZ_CHECK(output.RecordUnchanged() && output.PixelsUnchanged());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vek::fuzz::SilenceLogs();
  g_node = vek::fuzz::LoadEnteredNode("com.oph.node.dummyrtb.so");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  vek::host::NodeSession session(*g_node->table());
  vek::host::NodeHost host;
  vek::host::SetUpDummyRtbPipeline(host, kTagIds);

  // One to four cameras with distinct ids, each with or without a port.
  std::vector<Camera> cameras;
  vek::host::PhysicalCameraConfigs configs;
  vek::host::InputMapping mapping;
  const uint32_t cameraCount = input.ConsumeIntegralInRange<uint32_t>(1, 4);
  const size_t firstId = input.ConsumeIntegralInRange<size_t>(0, 4);
  for (uint32_t k = 0; k < cameraCount; ++k) {
    const Camera camera{kCameraIds[(firstId + k) % 5], input.ConsumeBool(),
                        input.ConsumeIntegralInRange<uint32_t>(0, 3)};
    configs.Camera(camera.id, input.ConsumeFloatingPointInRange<float>(1.0f, 12.0f));
    if (camera.hasPort) mapping.Port(camera.id, camera.port, kNodeId, kNodeInstanceId);
    cameras.push_back(camera);
  }
  configs.Primary(cameras[input.ConsumeIntegralInRange<size_t>(0, cameraCount - 1)].id);
  vek::host::SetDummyRtbCameras(host, kTagIds, configs, mapping);
  VEK_FUZZ_CHECK(session.SetNodeInterface(host.Interface()) == VekResultSuccess);

  void* node = nullptr;
  const VekResult created = session.Create(kHostHandle, {kNodeId, 0, kNodeInstanceId}, &node);
  if (created != VekResultSuccess) {
    VEK_FUZZ_CHECK(node == nullptr);
    return 0;
  }
  const uint32_t calls = input.ConsumeIntegralInRange<uint32_t>(1, 4);
  for (uint32_t call = 1; call <= calls; ++call) {
    // Now and then the host calls again for the same request.
    const uint64_t frameNumber = 10 + (input.ConsumeBool() ? call : 0);
    OneCall(input, host, session, node, cameras, frameNumber, call);
  }
  VEK_FUZZ_CHECK(session.Destroy(&node) == VekResultSuccess);
  return 0;
}
