#include "nodes/common/byte_reader.h"
#include "nodes/common/node_log.h"
#include "nodes/dummyrtb/dummyrtb_node.h"

namespace vek::dummyrtb {
namespace {

// The zoom the user asked for is this width over the primary camera's crop width.
constexpr float kZoomReferenceWidth = 8000.0f;
// From this zoom on, the two longest cameras are used instead of the two shortest.
constexpr float kZoomThreshold = 2.0f;
constexpr uint32_t kThreeCameras = 3;
constexpr uint32_t kTwoCameras = 2;

}  // namespace

void VekDummyRTBNode::SelectMaster(const uint8_t* inputMetadata) {
  namespace layout = input_metadata_bokeh;
  bool active[MaxLinkedCameras] = {};
  if (numPhysicalCameras == kThreeCameras) {
    bokehOutput.recommendedMasterId = RecommendAmongThree(inputMetadata, active);
  } else if (numPhysicalCameras == kTwoCameras) {
    // The ids of the two-camera rule come from the request's input record.
    const uint32_t entry = linkedCameras[0].FocalLength() < linkedCameras[1].FocalLength() ? 1 : 0;
    bokehOutput.recommendedMasterId =
        BokehEntryU32(inputMetadata, entry, layout::kEntryCameraIdOffset);
    active[0] = true;
    active[1] = true;
  }
  bokehOutput.currentMasterId =
      BokehEntryU32(inputMetadata, 0, layout::kEntryMasterCameraIdOffset);

  uint32_t mask = 0;
  for (uint32_t i = 0; i < numPhysicalCameras; ++i) {
    if (active[i]) {
      mask |= 1u << i;
    }
  }
  bokehOutput.activeCameraMask = mask;
  for (uint32_t i = 0; i < numPhysicalCameras; ++i) {
    VEK_LOG_VERBOSE("Active cameras camera id[%d], index [%d] Active[%d]",
                    linkedCameras[i].CameraId(), i, active[i] ? 1 : 0);
  }
}

uint32_t VekDummyRTBNode::RecommendAmongThree(const uint8_t* inputMetadata, bool* active) const {
  const uint32_t cropWidth = BokehEntryU32(
      inputMetadata, primaryCameraIndex, input_metadata_bokeh::kEntryUserCropWidthOffset);
  float zoom = 0.0f;
  if (cropWidth == 0) {
    VEK_LOG_ERROR("primary camera: %d, usercropregion is 0", primaryCameraId);
  } else {
    zoom = kZoomReferenceWidth / static_cast<float>(cropWidth);
    VEK_LOG_VERBOSE("zoom: %f", zoom);
  }

  // Positions by focal length, shortest first; a bubble sort keeps cameras
  // of equal focal length in their configured order.
  uint32_t order[kThreeCameras] = {0, 1, 2};
  for (uint32_t pass = 0; pass + 1 < kThreeCameras; ++pass) {
    for (uint32_t place = 0; place + 1 < kThreeCameras - pass; ++place) {
      if (linkedCameras[order[place]].FocalLength() >
          linkedCameras[order[place + 1]].FocalLength()) {
        const uint32_t swapped = order[place];
        order[place] = order[place + 1];
        order[place + 1] = swapped;
      }
    }
  }

  const uint32_t first = zoom < kZoomThreshold ? 0 : 1;
  active[order[first]] = true;
  active[order[first + 1]] = true;
  // The ids of the three-camera rule come from the camera configuration.
  return linkedCameras[order[first + 1]].CameraId();
}

}  // namespace vek::dummyrtb
