// The pipeline around the MFNR node: the vendor tags it asks for, its
// camera's static lens facing, and a capture request's input metadata.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/node_host.h"
#include "host/vendor_tags.h"

namespace vek::host {

// The ids this host answers; callers that check published entries pick them.
struct MfnrTagIds {
  uint32_t residualCrop = 0x80010000;
  uint32_t refCropSize = 0x80020000;
  uint32_t physicalCameraConfigs = 0x80030000;
  uint32_t aecFrameControl = 0x80040000;
};

// Android tags the node reads by their fixed ids.
constexpr uint32_t kAndroidCropRegionTag = 0x000D0000;
constexpr uint32_t kStaticLensFacingTag = 0x70080005;
// The AEC frame control record: 64 bytes, the float gain at byte 56.
constexpr size_t kAecRecordSize = 64;
constexpr size_t kAecGainOffset = 56;

// Every vendor tag the node asks for, with its id.
std::vector<VendorTagDefinition> MfnrVendorTags(const MfnrTagIds& ids);

// Defines the node's tags and gives hostHandle's camera its lens facing.
void SetUpMfnrPipeline(NodeHost& host, const MfnrTagIds& ids, void* hostHandle, uint32_t cameraId,
                       uint32_t lensFacing);

using CropRegion = std::array<uint32_t, 4>;  // left, top, width, height

// A request's crop region against its reference size.
void SetMfnrCrop(NodeHost& host, const MfnrTagIds& ids, uint64_t frameNumber,
                 const CropRegion& crop, const std::array<uint32_t, 2>& referenceSize);
// A request's AEC record carrying gain.
void SetMfnrGain(NodeHost& host, const MfnrTagIds& ids, uint64_t frameNumber, float gain);

// The residual crops published so far, in order.
std::vector<CropRegion> PublishedMfnrCrops(const NodeHost& host, const MfnrTagIds& ids);

}  // namespace vek::host
