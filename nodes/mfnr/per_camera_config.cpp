/*
 * Takes the camera count, the primary entry and its lens facing from one host metadata record.
 * Initialize calls it after querying the record's tag id, because that id forms part of the lookup
 * key. Initialize then replaces lensFacing if the camera's static metadata has a value.
 */
#include "nodes/common/byte_reader.h"
#include "hostinterface/camera_config.h"
#include "hostinterface/multicamera_payloads.h"
#include "hostinterface/node_utils.h"
#include "nodes/common/node_log.h"
#include "nodes/mfnr/mfnr_library_state.h"
#include "nodes/mfnr/vek_mfnr_node.h"

VekResult VekMFNRNode::GetPerCameraConfig() {
  namespace layout = physical_camera_configs;
  VEK_LOG_VERBOSE("Enter");
  VekResult result = VekResultSuccess;
  const void* const configs =
      VekNodeUtils::GetMetaData(0, physicalCameraConfigsTagId | configMetadataFlag,
                                kVekMetadataKindRead, &g_nodeInterface, hostHandle);
  if (configs == nullptr) {
    // Without a configuration the node serves a single camera.
    numPhysicalCameras = 1;
    // lensFacing keeps its value on this path, and the result stays a success, so Initialize
    // carries on.
    primaryCameraIndex = 0;
    VEK_LOG_VERBOSE("fail to get PhysicalCameraConfigs");
  } else {
    const uint32_t count = vek::u32At(configs, layout::kCameraCountOffset);
    // The primary camera value is used as an entry position.
    const uint32_t primary = vek::u32At(configs, layout::kPrimaryCameraIdOffset);
    VEK_LOG_VERBOSE("number of physical cameras %d", count);
    // A count equal to MaxLinkedCameras still passes. Both checks run before any field is written,
    // so a refused configuration leaves the node's fields unchanged.
    if (count > MaxLinkedCameras) {
      VEK_LOG_ERROR("Number of linked cameras %d, exceeds max supported linked cameras %d ",
                    count, MaxLinkedCameras);
      result = VekResultFailed;
    } else if (primary >= layout::kEntryCapacity) {
      VEK_LOG_ERROR("Primary camera %u is outside the %u entries of PhysicalCameraConfigs",
                    primary, layout::kEntryCapacity);
      result = VekResultFailed;
    } else {
      numPhysicalCameras = count;
      primaryCameraIndex = primary;
      // The bound on primary keeps this offset within the entries.
      lensFacing = static_cast<uint16_t>(vek::u32At(
          configs, layout::EntryOffset(primary) + layout::kEntryLensFacingOffset));
    }
  }
  VEK_LOG_VERBOSE("Exit");
  return result;
}
