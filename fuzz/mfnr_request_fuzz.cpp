// MFNR capture requests through the node's table and the PC host: a node
// created against host services that may refuse its tag queries, buffer
// properties that pick either path, then a few requests with random
// image-list geometry (counts, strides, sizes, formats, null entries) and
// random request metadata (crop region, reference size, AEC record, each
// present or absent). The node must answer with a documented result code,
// never write outside the output buffer or into the inputs, publish an even
// crop for every request it serves, and be destroyable afterwards.
#include <dlfcn.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <string>
#include <vector>

#include "host/node_host.h"
#include "fuzz_images.h"
#include "fuzz_support.h"
#include "lowlight/replacement/replacement_counts.h"

namespace {

constexpr uint32_t kResidualCropTag = 0x80010000;
constexpr uint32_t kRefCropSizeTag = 0x80020000;
constexpr uint32_t kCameraConfigsTag = 0x80030000;
constexpr uint32_t kAecTag = 0x80040000;
constexpr uint32_t kInputFlag = 0x08000000;
constexpr uint32_t kCropRegionTag = 0x000D0000;
constexpr uint32_t kLensFacingTag = 0x70080005;
constexpr uint32_t kCameraId = 3;
void* const kHostHandle = reinterpret_cast<void*>(0x5000);

std::unique_ptr<vekhost::NodeLibrary> g_node;
LowLightShotReadCallCountsFn g_readCounts = nullptr;

int32_t ProcessCalls() {
  LowLightShotCallCounts counts{};
  g_readCounts(&counts);
  return counts.processCalls;
}

std::vector<uint8_t> Bytes(FuzzedDataProvider& input, size_t size) {
  std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(size);
  bytes.resize(size, 0);
  return bytes;
}

// Residual crops published for a request.
std::vector<std::vector<uint8_t>> CropsFor(const vekhost::NodeHost& host, uint64_t request) {
  std::vector<std::vector<uint8_t>> crops;
  for (const vekhost::Publication& publication : host.Publications()) {
    for (const vekhost::PublishedEntry& entry : publication.entries) {
      if (entry.tagId == kResidualCropTag && entry.requestId == request) crops.push_back(entry.bytes);
    }
  }
  return crops;
}

void OneRequest(FuzzedDataProvider& input, vekhost::NodeHost& host,
                VekNodeCallbackTable& table, void* node, uint64_t frameNumber,
                bool residualTagKnown) {
  const uint8_t metadata = input.ConsumeIntegral<uint8_t>();
  if (metadata & 1) host.SetMetadata(frameNumber, kCropRegionTag | kInputFlag, Bytes(input, 16));
  if (metadata & 2) host.SetMetadata(frameNumber, kRefCropSizeTag | kInputFlag, Bytes(input, 8));
  if (metadata & 4) host.SetMetadata(frameNumber, kAecTag | kInputFlag, Bytes(input, 64));

  const uint32_t inputCount = input.ConsumeIntegralInRange<uint32_t>(0, 14);
  vekfuzz::GuardedInputs inputs = vekfuzz::ConsumeInputs(input, inputCount);
  vekfuzz::GuardedImage output(input);
  output.Remember();
  const bool nullOutput = input.ConsumeIntegralInRange<uint8_t>(0, 15) == 0;
  VekImageList* outputs[1] = {nullOutput ? nullptr : output.list()};

  VekNodeProcessRequestInfo info{};
  info.size = sizeof(info);
  info.nodeHandle = node;
  info.frameNumber = frameNumber;
  info.inputCount = inputCount;
  info.inputBuffers = inputs.lists.empty() ? nullptr : inputs.lists.data();
  info.outputBuffers = outputs;
  const int32_t processCallsBefore = ProcessCalls();
  const VekResult result = table.processRequest(&info);
  const bool libraryRan = ProcessCalls() != processCallsBefore;

  VEK_FUZZ_CHECK(result == VekResultSuccess || result == VekResultFailed);
  for (const auto& image : inputs.images) {
    VEK_FUZZ_CHECK(image->CanariesIntact() && image->RecordUnchanged() && image->PixelsUnchanged());
  }
  VEK_FUZZ_CHECK(output.CanariesIntact() && output.OnlyDescriptionChanged());
  const bool malformed = inputCount == 0 || inputs.anyNull || nullOutput;
  if (malformed) {
    // Refused before anything is touched.
    VEK_FUZZ_CHECK(result == VekResultFailed && !libraryRan);
    VEK_FUZZ_CHECK(output.RecordUnchanged() && output.PixelsUnchanged());
  }
  if (libraryRan) VEK_FUZZ_CHECK(inputCount <= 12);
  if (result != VekResultSuccess) {
    VEK_FUZZ_CHECK(output.RecordUnchanged());
    if (!libraryRan) VEK_FUZZ_CHECK(output.PixelsUnchanged());
    return;
  }
  // Served: exactly one even crop published for the request.
  const std::vector<std::vector<uint8_t>> crops = CropsFor(host, frameNumber);
  if (residualTagKnown) {
    VEK_FUZZ_CHECK(crops.size() == 1 && crops[0].size() == 16);
    uint32_t crop[4];
    std::memcpy(crop, crops[0].data(), sizeof(crop));
    VEK_FUZZ_CHECK((crop[0] % 2 == 0 || crop[0] == UINT32_MAX) &&
                   (crop[1] % 2 == 0 || crop[1] == UINT32_MAX));
    VEK_FUZZ_CHECK(crop[2] % 2 == 0 && crop[3] % 2 == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vekfuzz::SilenceLogs();
  // The node opens the low-light library by name; the replacement loaded
  // first answers that name.
  void* const lowLight =
      dlopen(VEK_LOW_LIGHT_DIR "/average/libferol_low_light_shot.so", RTLD_NOW | RTLD_GLOBAL);
  VEK_FUZZ_CHECK(lowLight != nullptr);
  g_readCounts = reinterpret_cast<LowLightShotReadCallCountsFn>(
      dlsym(lowLight, kLowLightShotReadCallCountsSymbol));
  VEK_FUZZ_CHECK(g_readCounts != nullptr);
  g_node = vekfuzz::LoadEnteredNode("com.ferol.node.mfnr.so");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  VekNodeCallbackTable& table = *g_node->table();
  vekhost::NodeHost host;
  // Each tag query of creation may be refused with a host code.
  const uint8_t refusals = input.ConsumeIntegral<uint8_t>();
  const VekResult refusal = input.ConsumeBool() ? VekResultFailed : VekResultUnsupported;
  auto tag = [&](int bit, const char* section, const char* name, uint32_t id) {
    if (refusals & (1 << bit)) {
      host.FailVendorTag(section, name, refusal);
    } else {
      host.DefineVendorTag(section, name, id);
    }
  };
  tag(0, "com.oph.cropregions", "VekNodeResidualCrop", kResidualCropTag);
  tag(1, "org.tarn.camera2.ref.cropsize", "RefCropSize", kRefCropSizeTag);
  tag(2, "com.oph.vek.cameraconfiguration", "PhysicalCameraConfigs", kCameraConfigsTag);
  tag(3, "org.tarn.camera2.statsconfigs", "AECFrameControl", kAecTag);
  host.SetCameraId(kHostHandle, kCameraId);
  if (refusals & 16) {
    host.SetMetadataValue<uint32_t>(kCameraId, kLensFacingTag, input.ConsumeIntegral<uint8_t>());
  }
  VEK_FUZZ_CHECK(table.setNodeInterface(host.Interface()) == VekResultSuccess);

  VekNodeCreateInfo create{};
  create.size = sizeof(create);
  create.hostHandle = kHostHandle;
  const VekResult created = table.create(&create);
  const bool refused = (refusals & 6) != 0;
  if (refused) {
    // The host's own code, and no node handed out.
    VEK_FUZZ_CHECK(created == refusal && create.nodeHandle == nullptr);
    return 0;
  }
  VEK_FUZZ_CHECK(created == VekResultSuccess && create.nodeHandle != nullptr);
  void* const node = create.nodeHandle;

  // Buffer properties: below 640 x 480 the node copies, above it merges.
  VekBufferFormat format{input.ConsumeIntegralInRange<uint32_t>(0, 1280),
                         input.ConsumeIntegralInRange<uint32_t>(0, 960)};
  VekNodeSetBufferPropertiesInfo properties{};
  properties.size = sizeof(properties);
  properties.nodeHandle = node;
  properties.formatInfo = &format;
  VEK_FUZZ_CHECK(table.setBufferInfo(&properties) == VekResultSuccess);

  const uint32_t requests = input.ConsumeIntegralInRange<uint32_t>(1, 4);
  for (uint32_t request = 0; request < requests; ++request) {
    OneRequest(input, host, table, node, 100 + request, (refusals & 1) == 0);
  }

  VekNodedestroyInfo destroy{};
  destroy.size = sizeof(destroy);
  destroy.nodeHandle = node;
  VEK_FUZZ_CHECK(table.destroy(&destroy) == VekResultSuccess);
  return 0;
}
