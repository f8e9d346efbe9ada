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
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_images.h"
#include "fuzz_support.h"
#include "host/mfnr_pipeline.h"
#include "host/node_session.h"
#include "lowlight/replacement/replacement_counts.h"

namespace {

const vek::host::MfnrTagIds kTagIds{};
constexpr uint32_t kInputFlag = 0x08000000;
constexpr uint32_t kCameraId = 3;
void* const kHostHandle = reinterpret_cast<void*>(0x5000);

std::unique_ptr<vek::host::NodeLibrary> g_node;
LowLightShotReadCallCountsFn g_readCounts = nullptr;

// The tag queries this input's host refuses, with its code; every other
// query goes to the PC host.
std::set<std::pair<std::string, std::string>> g_refusedTags;
VekResult g_refusal = VekResultFailed;
VekResult (*g_hostVendorTagBase)(VekVendorTagBaseInfo*) = nullptr;

VekResult RefusingVendorTagBase(VekVendorTagBaseInfo* info) {
  if (info != nullptr && info->componentName != nullptr && info->tagName != nullptr &&
      g_refusedTags.count({info->componentName, info->tagName}) != 0) {
    return g_refusal;
  }
  return g_hostVendorTagBase(info);
}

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
std::vector<std::vector<uint8_t>> CropsFor(const vek::host::NodeHost& host, uint64_t request) {
  std::vector<std::vector<uint8_t>> crops;
  for (const vek::host::Publication& publication : host.Publications()) {
    for (const vek::host::PublishedEntry& entry : publication.entries) {
      if (entry.tagId == kTagIds.residualCrop && entry.requestId == request) {
        crops.push_back(entry.bytes);
      }
    }
  }
  return crops;
}

void OneRequest(FuzzedDataProvider& input, vek::host::NodeHost& host,
                vek::host::NodeSession& session, void* node, uint64_t frameNumber,
                bool residualTagKnown) {
  const uint8_t metadata = input.ConsumeIntegral<uint8_t>();
  if (metadata & 1) {
    host.SetMetadata(frameNumber, vek::host::kAndroidCropRegionTag | kInputFlag, Bytes(input, 16));
  }
  if (metadata & 2) {
    host.SetMetadata(frameNumber, kTagIds.refCropSize | kInputFlag, Bytes(input, 8));
  }
  if (metadata & 4) {
    host.SetMetadata(frameNumber, kTagIds.aecFrameControl | kInputFlag,
                     Bytes(input, vek::host::kAecRecordSize));
  }

  const uint32_t inputCount = input.ConsumeIntegralInRange<uint32_t>(0, 14);
  vek::fuzz::GuardedInputs inputs = vek::fuzz::ConsumeInputs(input, inputCount);
  vek::fuzz::GuardedImage output(input);
  output.Remember();
  const bool nullOutput = input.ConsumeIntegralInRange<uint8_t>(0, 15) == 0;

  const int32_t processCallsBefore = ProcessCalls();
  const VekResult result =
      session.Process(node, frameNumber, inputs.lists, nullOutput ? nullptr : output.list());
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
  vek::fuzz::SilenceLogs();
  // The node opens the low-light library by name; the replacement loaded
  // first answers that name.
  void* const lowLight =
      dlopen(VEK_LOW_LIGHT_DIR "/average/libferol_low_light_shot.so", RTLD_NOW | RTLD_GLOBAL);
  VEK_FUZZ_CHECK(lowLight != nullptr);
  g_readCounts = reinterpret_cast<LowLightShotReadCallCountsFn>(
      dlsym(lowLight, kLowLightShotReadCallCountsSymbol));
  VEK_FUZZ_CHECK(g_readCounts != nullptr);
  g_node = vek::fuzz::LoadEnteredNode("com.ferol.node.mfnr.so");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  vek::host::NodeSession session(*g_node->table());
  vek::host::NodeHost host;
  // Each tag query of creation may be refused with a host code.
  const uint8_t refusals = input.ConsumeIntegral<uint8_t>();
  g_refusal = input.ConsumeBool() ? VekResultFailed : VekResultUnsupported;
  g_refusedTags.clear();
  const std::vector<vek::host::VendorTagDefinition> tags = vek::host::MfnrVendorTags(kTagIds);
  for (size_t bit = 0; bit < tags.size(); ++bit) {
    if (refusals & (1 << bit)) g_refusedTags.insert({tags[bit].section, tags[bit].tag});
  }
  vek::host::DefineVendorTags(host, tags);
  host.SetCameraId(kHostHandle, kCameraId);
  if (refusals & 16) {
    host.SetMetadataValue<uint32_t>(kCameraId, vek::host::kStaticLensFacingTag,
                                    input.ConsumeIntegral<uint8_t>());
  }
  VekNodeInterface services = *host.Interface();
  g_hostVendorTagBase = services.getVendorTagBase;
  services.getVendorTagBase = &RefusingVendorTagBase;
  VEK_FUZZ_CHECK(session.SetNodeInterface(&services) == VekResultSuccess);

  void* node = nullptr;
  const VekResult created = session.Create(kHostHandle, {}, &node);
  const bool refused = (refusals & 6) != 0;
  if (refused) {
    // The host's own code, and no node handed out.
    VEK_FUZZ_CHECK(created == g_refusal && node == nullptr);
    return 0;
  }
  VEK_FUZZ_CHECK(created == VekResultSuccess && node != nullptr);

  // Buffer properties: below 640 x 480 the node copies, above it merges.
  const uint32_t width = input.ConsumeIntegralInRange<uint32_t>(0, 1280);
  const uint32_t height = input.ConsumeIntegralInRange<uint32_t>(0, 960);
  VEK_FUZZ_CHECK(session.SetBufferProperties(node, width, height) == VekResultSuccess);

  const uint32_t requests = input.ConsumeIntegralInRange<uint32_t>(1, 4);
  for (uint32_t request = 0; request < requests; ++request) {
    OneRequest(input, host, session, node, 100 + request, (refusals & 1) == 0);
  }
  VEK_FUZZ_CHECK(session.Destroy(&node) == VekResultSuccess);
  return 0;
}
