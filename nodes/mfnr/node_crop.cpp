// VekMFNRNode::GetMergedCrop: the metadata side of the residual crop. The
// arithmetic lives in crop_merge; here the request's values are read and
// the result is kept and published.
#include "hostinterface/metadata_access.h"
#include "hostinterface/metadata_tags.h"
#include "nodes/common/node_log.h"
#include "nodes/mfnr_crop/crop_merge.h"
#include "nodes/mfnr/mfnr_library_state.h"
#include "nodes/mfnr/vek_mfnr_node.h"

namespace {

// android.scaler.cropRegion.
constexpr uint32_t kAndroidCropRegionTag = 0x000D0000;

// The record that addresses one tag of one request with the node's host
// handle; kind 2 reads, 0 writes.
MetadataAccessInfo OneTagAccess(const uint32_t* tag, MetadataAccessEntry* entry, void* hostHandle,
                                uint32_t kind) {
  MetadataAccessInfo access{};
  access.size = sizeof(MetadataAccessInfo);
  access.hostHandle = hostHandle;
  access.tagCount = 1;
  access.tagList = tag;
  access.entries = entry;
  access.kind = kind;
  return access;
}

// One tag of one request's input metadata, read through the host's
// getMetadata slot with a freshly zeroed record; null when absent.
const void* ReadInputMetadata(uint32_t tagId, uint64_t requestId, void* hostHandle) {
  const uint32_t tag = tagId | inputMetadataFlag;
  MetadataAccessEntry entry{};
  entry.requestId = requestId;
  MetadataAccessInfo read = OneTagAccess(&tag, &entry, hostHandle, kMetadataAccessKindRead);
  g_nodeInterface.getMetadata(&read);
  return entry.data;
}

}  // namespace

void VekMFNRNode::GetMergedCrop(uint32_t width, uint32_t height) {
  using vek::mfnr::Crop;
  VEK_LOG_VERBOSE("Enter");
  const void* const halCrop =
      ReadInputMetadata(kAndroidCropRegionTag, currentRequestId, hostHandle);
  const void* const referenceSize =
      ReadInputMetadata(refCropSizeTagId, currentRequestId, hostHandle);
  // The host's values are decoded into copies: its metadata is read only.
  const Crop finalCrop = vek::mfnr::MergeCrop(
      vek::mfnr::ReadCrop(halCrop), vek::mfnr::ReadCropSize(referenceSize), width, height,
      Crop{mfnrCrop[0], mfnrCrop[1], mfnrCrop[2], mfnrCrop[3]});
  mfnrCrop[0] = finalCrop.left;
  mfnrCrop[1] = finalCrop.top;
  mfnrCrop[2] = finalCrop.width;
  mfnrCrop[3] = finalCrop.height;

  const uint32_t tagId = residualCropTagId;
  MetadataAccessEntry entry{};
  entry.size = kMetadataAccessEntryWriteSize;
  entry.requestId = currentRequestId;
  entry.data = mfnrCrop;
  entry.count = sizeof(mfnrCrop);
  MetadataAccessInfo write = OneTagAccess(&tagId, &entry, hostHandle, kMetadataAccessKindWrite);
  g_nodeInterface.setMetadata(&write);
  VEK_LOG_VERBOSE("Exit");
}
