// VekMFNRNode::GetMergedCrop: the metadata side of the residual crop. The
// arithmetic lives in crop_merge; here the request's values are read and
// the result is kept and published.
#include "hostinterface/metadata_access.h"
#include "hostinterface/metadata_tags.h"
#include "hostinterface/node_utils.h"
#include "nodes/mfnr/crop_merge.h"
#include "nodes/mfnr/mfnr_library_state.h"
#include "nodes/mfnr/vek_mfnr_node.h"

namespace {
// android.scaler.cropRegion.
constexpr uint32_t kAndroidCropRegionTag = 0x000D0000;
}  // namespace

void VekMFNRNode::GetMergedCrop(uint32_t width, uint32_t height) {
  using vek::mfnr::Crop;
  const void* const halCrop =
      VekNodeUtils::GetMetaData(currentRequestId, kAndroidCropRegionTag | inputMetadataFlag,
                                kVekMetadataKindRead, &g_nodeInterface, hostHandle);
  const void* const referenceSize =
      VekNodeUtils::GetMetaData(currentRequestId, refCropSizeTagId | inputMetadataFlag,
                                kVekMetadataKindRead, &g_nodeInterface, hostHandle);
  // The host's values are decoded into copies: its metadata is read only.
  const Crop finalCrop = vek::mfnr::GetMergedCrop(
      vek::mfnr::ReadCrop(halCrop), vek::mfnr::ReadCropSize(referenceSize), width, height,
      Crop{mfnrCrop[0], mfnrCrop[1], mfnrCrop[2], mfnrCrop[3]});
  mfnrCrop[0] = finalCrop.left;
  mfnrCrop[1] = finalCrop.top;
  mfnrCrop[2] = finalCrop.width;
  mfnrCrop[3] = finalCrop.height;

  uint32_t tagId = residualCropTagId;
  MetadataAccessEntry entry{};
  entry.size = kMetadataAccessEntryWriteSize;
  entry.requestId = currentRequestId;
  entry.data = mfnrCrop;
  entry.count = sizeof(mfnrCrop);
  MetadataAccessInfo write{};
  write.size = sizeof(MetadataAccessInfo);
  write.hostHandle = hostHandle;
  write.tagCount = 1;
  write.tagList = &tagId;
  write.entries = &entry;
  write.kind = kMetadataAccessKindWrite;
  g_nodeInterface.setMetadata(&write);
}
