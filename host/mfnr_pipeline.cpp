/*
 * Feeds a NodeHost what an MFNR node looks up and reads back the crops the node publishes. The ids
 * in MfnrTagIds link both directions, so the same set has to go into every call for one host. Crop
 * and gain are stored per frame number, under ids carrying inputMetadataFlag, because the host
 * matches the tag id exactly, flag bits included.
 */
#include "host/mfnr_pipeline.h"

#include <cstring>

#include "hostinterface/metadata_tags.h"

namespace vek::host {

std::vector<VendorTagDefinition> MfnrVendorTags(const MfnrTagIds& ids) {
  return {{"com.oph.cropregions", "VekNodeResidualCrop", ids.residualCrop},
          {"org.tarn.camera2.ref.cropsize", "RefCropSize", ids.refCropSize},
          {"com.oph.vek.cameraconfiguration", "PhysicalCameraConfigs", ids.physicalCameraConfigs},
          {"org.tarn.camera2.statsconfigs", "AECFrameControl", ids.aecFrameControl}};
}

void SetUpMfnrPipeline(NodeHost& host, const MfnrTagIds& ids, void* hostHandle, uint32_t cameraId,
                       uint32_t lensFacing) {
  DefineVendorTags(host, MfnrVendorTags(ids));
  host.SetCameraId(hostHandle, cameraId);
  // Static metadata is read with the camera id as request id.
  host.SetMetadataValue<uint32_t>(cameraId, kStaticLensFacingTag, lensFacing);
}

void SetMfnrCrop(NodeHost& host, const MfnrTagIds& ids, uint64_t frameNumber,
                 const CropRegion& crop, const std::array<uint32_t, 2>& referenceSize) {
  host.SetMetadataValue(frameNumber, kAndroidCropRegionTag | inputMetadataFlag, crop);
  host.SetMetadataValue(frameNumber, ids.refCropSize | inputMetadataFlag, referenceSize);
}

void SetMfnrGain(NodeHost& host, const MfnrTagIds& ids, uint64_t frameNumber, float gain) {
  // Everything but the gain stays zero; the float fills bytes 56 to 59 of the 64.
  std::vector<uint8_t> record(kAecRecordSize, 0);
  std::memcpy(record.data() + kAecGainOffset, &gain, sizeof(gain));
  host.SetMetadata(frameNumber, ids.aecFrameControl | inputMetadataFlag, std::move(record));
}

std::vector<CropRegion> PublishedMfnrCrops(const NodeHost& host, const MfnrTagIds& ids) {
  std::vector<CropRegion> crops;
  for (const Publication& publication : host.Publications()) {
    for (const PublishedEntry& entry : publication.entries) {
      // The size test keeps the copy below in bounds and drops entries published with null data,
      // whose bytes are empty. The host copies count x element size, one byte per element by
      // default: a crop published as count 4 arrives as 4 bytes and is skipped unless
      // SetTagElementSize gave its tag 4, which makes 16.
      if (entry.tagId != ids.residualCrop || entry.bytes.size() != sizeof(CropRegion)) continue;
      CropRegion crop;
      std::memcpy(crop.data(), entry.bytes.data(), sizeof(crop));
      crops.push_back(crop);
    }
  }
  return crops;
}

}  // namespace vek::host
