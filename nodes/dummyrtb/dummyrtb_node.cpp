/*
 * Builds the node from the host's configuration metadata and answers its buffer and flush queries.
 * Create runs the setup steps in a fixed order: the optional sleep, the linked cameras, then the
 * input ports. The camera step must come before the port step, because port records are matched
 * against the camera ids it has stored. A node whose camera or port step fails is destroyed and
 * never handed out. What setup and SetBufferInfo store in members is read later by request
 * processing.
 */
#include "nodes/dummyrtb/dummyrtb_node.h"

#include <new>

#include "nodes/common/byte_reader.h"
#include "hostinterface/node_utils.h"
#include "nodes/common/node_log.h"
#include "nodes/dummyrtb/host_metadata.h"

namespace vek::dummyrtb {
namespace {

constexpr const char* kCameraConfigurationSection = "com.oph.vek.cameraconfiguration";
// Modes in which the node declines buffer negotiation; the whole caps word
// is compared, not single bits.
constexpr uint32_t kCapsNoNegotiationA = 2;
constexpr uint32_t kCapsNoNegotiationB = 4;
// Added to the induced sleep for the flush response time.
constexpr uint32_t kFlushResponseBaseMs = 5;

}  // namespace

// The id is read from the borrowed entry on every call, so cameraConfig must already be set.
// ConfigureCameraInfo sets it for the first numPhysicalCameras slots; later slots stay null and
// must not be asked.
uint32_t LinkedCamera::CameraId() const {
  return u32At(cameraConfig, physical_camera_configs::kEntryCameraIdOffset);
}

float LinkedCamera::FocalLength() const {
  return floatAt(cameraConfig, physical_camera_configs::kEntryFocalLengthOffset);
}

VekDummyRTBNode::VekDummyRTBNode(const VekNodeCreateInfo& info)
    : hostHandle(info.hostHandle),
      nodeId(info.nodeId),
      nodeCapsFlags(info.nodeCapsFlags),
      nodeInstanceId(info.nodeInstanceId) {}

std::unique_ptr<VekDummyRTBNode> VekDummyRTBNode::Create(const VekNodeCreateInfo& info,
                                                         VekResult* result) {
  std::unique_ptr<VekDummyRTBNode> node(new (std::nothrow) VekDummyRTBNode(info));
  if (node == nullptr) {
    VEK_LOG_ERROR("Failed to allocate the node");
    *result = VekResultNoMemory;
    return nullptr;
  }
  // No result is checked here: without the metadata inducedSleepMs stays 0, which switches the
  // extra sleep off.
  node->ReadInducedSleep();
  if (!node->ConfigureCameraInfo() || !node->ConfigureInputBufferMapping()) {
    *result = VekResultFailed;
    return nullptr;
  }
  // The index is valid because ConfigureCameraInfo succeeds only after finding the primary camera.
  // Both master ids start with it, so a request that ends before SelectMaster still publishes a
  // linked camera.
  const uint32_t primaryId = node->linkedCameras[node->primaryCameraIndex].CameraId();
  node->bokehOutput.currentMasterId = primaryId;
  node->bokehOutput.recommendedMasterId = primaryId;
  *result = VekResultSuccess;
  return node;
}

void VekDummyRTBNode::ReadInducedSleep() {
  const uint8_t* sleep = ReadConfigMetadata(
      LookupTagId("org.tarn.camera.induceSleepInVekNode", "InduceSleep"), hostHandle);
  if (sleep != nullptr) {
    inducedSleepMs = u32At(sleep, 0);
  }
}

bool VekDummyRTBNode::ConfigureCameraInfo() {
  const uint8_t* configs = ReadConfigMetadata(
      LookupTagId(kCameraConfigurationSection, "PhysicalCameraConfigs"), hostHandle);
  if (configs == nullptr) {
    return false;
  }
  numPhysicalCameras = u32At(configs, physical_camera_configs::kCameraCountOffset);
  primaryCameraId = u32At(configs, physical_camera_configs::kPrimaryCameraIdOffset);
  // This must precede the loop, which writes one linkedCameras slot per camera. A count equal to
  // the maximum fits; a count of 0 passes here but fails the primary camera check below.
  if (numPhysicalCameras > MaxLinkedCameras) {
    VEK_LOG_ERROR("Number of linked cameras %d, exceeds max supported linked cameras %d ",
                  numPhysicalCameras, MaxLinkedCameras);
    return false;
  }
  VEK_LOG_VERBOSE("Number of linked cameras %d, primary camera id %d ", numPhysicalCameras,
                  primaryCameraId);
  bool primaryFound = false;
  for (uint32_t i = 0; i < numPhysicalCameras; ++i) {
    linkedCameras[i].cameraConfig = configs + physical_camera_configs::EntryOffset(i);
    // Every entry is visited: of several carrying the primary id, the last wins.
    if (linkedCameras[i].CameraId() == primaryCameraId) {
      primaryCameraIndex = i;
      primaryFound = true;
    }
  }
  // Creation and the master selection read the primary camera's entry.
  if (!primaryFound) {
    VEK_LOG_ERROR("Primary camera id %u is not among the %u linked cameras", primaryCameraId,
                  numPhysicalCameras);
    return false;
  }
  return true;
}

bool VekDummyRTBNode::ConfigureInputBufferMapping() {
  namespace layout = physical_camera_input_config;
  const uint8_t* mapping = ReadConfigMetadata(
      LookupTagId(kCameraConfigurationSection, "PhysicalCameraInputConfig"), hostHandle);
  if (mapping == nullptr) {
    VEK_LOG_ERROR("PhysicalCameraInputConfig metadata is NULL");
    return false;
  }
  // One record with an unknown camera fails the whole step, yet the loop goes on so that each such
  // record gets its own log line.
  bool allMapped = true;
  const uint32_t entryCount = u32At(mapping, layout::kEntryCountOffset);
  for (uint32_t entry = 0; entry < entryCount; ++entry) {
    const uint8_t* record = mapping + layout::EntryOffset(entry);
    // Both ids must match, so two instances of the same node pick different records. If no record
    // matches, the step still succeeds and the cameras keep hasInputPort false.
    if (u32At(record, layout::kEntryNodeIdOffset) != nodeId ||
        u32At(record, layout::kEntryNodeInstanceIdOffset) != nodeInstanceId) {
      continue;
    }
    const uint32_t cameraId = u32At(record, layout::kEntryCameraIdOffset);
    LinkedCamera* camera = nullptr;
    // The search ends at the first camera with this id. If two records name the same camera, the
    // later one overwrites its port.
    for (uint32_t i = 0; i < numPhysicalCameras && camera == nullptr; ++i) {
      if (linkedCameras[i].CameraId() == cameraId) {
        camera = &linkedCameras[i];
      }
    }
    if (camera == nullptr) {
      VEK_LOG_ERROR("No Camera Index found for camera id: %u", cameraId);
      allMapped = false;
      continue;
    }
    camera->inputPortId = u32At(record, layout::kEntryInputPortIdOffset);
    camera->hasInputPort = true;
    VEK_LOG_VERBOSE("Camera id %d, Full Input buffer Idx %d", cameraId, camera->inputPortId);
  }
  return allMapped;
}

VekResult VekDummyRTBNode::QueryBufferInfo(VekNodeQueryBufferInfo* info) const {
  // A caps word of 2 or 4 is declined, while 6, which has both bits set, goes on to the
  // negotiation.
  if (nodeCapsFlags == kCapsNoNegotiationA || nodeCapsFlags == kCapsNoNegotiationB) {
    return VekResultUnsupported;
  }
  // The host's default answer stands for the node; its outcome is not ours
  // to report.
  VekNodeUtils::DefaultBufferNegotiation(info);
  return VekResultSuccess;
}

void VekDummyRTBNode::SetBufferInfo(const VekNodeSetBufferPropertiesInfo& info) {
  // The size is kept only to be published as "FrameDimension"; until this call it is 0 by 0.
  outputWidth = info.formatInfo->width;
  outputHeight = info.formatInfo->height;
}

uint64_t VekDummyRTBNode::FlushResponseTime() const {
  // An induced sleep of 20 ms gives 25, and no induced sleep gives 5. The sum is taken in 32 bits
  // and then widened.
  return static_cast<uint32_t>(inducedSleepMs + kFlushResponseBaseMs);
}

}  // namespace vek::dummyrtb
