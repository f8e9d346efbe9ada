// VekDummyRTBNode: one pipeline node of a multi-camera bokeh pipeline that
// passes the master camera's frame through and publishes which camera is
// and should be master, and which cameras are active.
#pragma once

#include <cstdint>
#include <memory>

#include "hostinterface/buffer_negotiation.h"
#include "hostinterface/camera_config.h"
#include "hostinterface/multicamera_payloads.h"
#include "hostinterface/node_records.h"
#include "hostinterface/process_request.h"
#include "hostinterface/vek_result.h"
#include "nodes/dummyrtb/bokeh_metadata.h"

namespace vek::dummyrtb {

struct LinkedCamera {
  // Borrowed: this camera's entry inside the pipeline's
  // "PhysicalCameraConfigs" metadata, which the host keeps in place and
  // unchanged for the node's whole life.
  const uint8_t* cameraConfig = nullptr;
  uint32_t inputPortId = 0;
  // False until the input mapping names a port, so an unmapped camera
  // matches no buffer whatever port ids the host uses.
  bool hasInputPort = false;

  uint32_t CameraId() const;
  float FocalLength() const;
};

class VekDummyRTBNode {
 public:
  // The configured node, or null with the reason: VekResultNoMemory when it
  // cannot be allocated, VekResultFailed when the camera configuration or
  // the input mapping is unusable.
  static std::unique_ptr<VekDummyRTBNode> Create(const VekNodeCreateInfo& info, VekResult* result);
  virtual ~VekDummyRTBNode() = default;
  VekDummyRTBNode(const VekDummyRTBNode&) = delete;
  VekDummyRTBNode& operator=(const VekDummyRTBNode&) = delete;

  VekResult QueryBufferInfo(VekNodeQueryBufferInfo* info) const;
  void SetBufferInfo(const VekNodeSetBufferPropertiesInfo& info);
  VekResult ProcessRequest(const VekNodeProcessRequestInfo& info);
  // Milliseconds the host should allow for a flush.
  uint64_t FlushResponseTime() const;

 private:
  explicit VekDummyRTBNode(const VekNodeCreateInfo& info);

  void ReadInducedSleep();
  bool ConfigureCameraInfo();
  bool ConfigureInputBufferMapping();

  // The input buffer a processing pass copies: the first on the master
  // camera's port, or buffer 0 when none is.
  struct InputChoice {
    uint32_t position = 0;
    bool onMasterPort = false;
    // For the log line of a buffer on the master's port.
    uint32_t entryMasterId = 0;
    uint32_t masterPortId = 0;
    uint32_t bufferPortId = 0;
  };

  // Request steps (request_processing.cpp).
  bool ReportTimestampDependency(const VekNodeProcessRequestInfo& info, VekResult* result) const;
  InputChoice ChooseInputBuffer(const VekNodeProcessRequestInfo& info,
                                const uint8_t* inputMetadata) const;
  VekResult CopyMasterFrame(const VekNodeProcessRequestInfo& info, uint32_t position);
  void PublishOutputMetadata(uint64_t frameNumber);

  // Master and active-camera selection (master_selection.cpp).
  void SelectMaster(const uint8_t* inputMetadata);
  uint32_t RecommendAmongThree(const uint8_t* inputMetadata, bool* active) const;

  void* hostHandle;
  uint32_t nodeId;
  uint32_t nodeCapsFlags;
  uint32_t outputWidth = 0;
  uint32_t outputHeight = 0;
  uint64_t processedFrameNumber = 0;
  // currentMasterId, recommendedMasterId, activeCameraMask and a fourth
  // word, published together as "OutputMetadataBokeh".
  BokehOutputRecord bokehOutput{};
  LinkedCamera linkedCameras[MaxLinkedCameras];
  uint32_t numPhysicalCameras = 0;
  uint32_t primaryCameraId = 0;
  uint32_t primaryCameraIndex = 0;
  uint32_t nodeInstanceId;
  uint32_t inducedSleepMs = 0;
};

}  // namespace vek::dummyrtb
