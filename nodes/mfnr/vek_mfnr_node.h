// VekMFNRNode: one MFNR pipeline node instance, from create to destroy.
// The host holds it only as the opaque node handle of its records.
#pragma once

#include <cstdint>

#include "hostinterface/buffer_negotiation.h"
#include "hostinterface/node_records.h"
#include "hostinterface/process_request.h"
#include "hostinterface/vek_result.h"
#include "nodes/common/node_log.h"
#include "nodes/mfnr/node_mutex.h"

struct FerolLowLightShotFunctionTable;

class VekMFNRNode {
 public:
  // Allocates a node and initialises it from the validated create record.
  // On success the node goes to the record's nodeHandle; on failure it is
  // destroyed again and nodeHandle is left alone.
  static VekResult Create(VekNodeCreateInfo& createInfo);

  VekMFNRNode() = default;
  VekMFNRNode(const VekMFNRNode&) = delete;
  VekMFNRNode& operator=(const VekMFNRNode&) = delete;
  // Releases the engine handle if this node initialised one, then the lock.
  virtual ~VekMFNRNode();

  VekResult Initialize(const VekNodeCreateInfo& createInfo);
  // Binds the low-light library and has CreateLowLightEngine make this
  // node's engine handle; false when either is not available.
  bool InitializeFuncPtrs();
  // Reads the pipeline's camera configuration: 0, or 1 for a configuration
  // the node cannot serve.
  VekResult GetPerCameraConfig();
  VekResult FlushRequest(uint64_t frameNumber);

  // Buffer negotiation and request processing, reached after the callbacks
  // checked their records.
  VekResult QueryBufferInfo(VekNodeQueryBufferInfo& info);
  VekResult SetBufferInfo(VekNodeSetBufferPropertiesInfo& info);
  VekResult ProcessRequest(VekNodeProcessRequestInfo& info);

  // The multi-frame step of one request, run under algoMutex with the
  // request recorded in the node and a library and engine that are ready.
  VekResult ApplyMFNRAlgo(const VekNodeProcessRequestInfo& info);
  // Merges the request's crop with the crop state for a frame of
  // width x height, keeps the result as the crop state and publishes it.
  void GetMergedCrop(uint32_t width, uint32_t height);
  // Copies source's frame into destination; failures are logged only.
  void CopyImage(VekImageList& destination, VekImageList& source);

  // State read and written by the request path of this library.
  void* hostHandle = nullptr;
  uint32_t nodeId = 0;
  uint32_t nodeCapsFlags = 0;
  uint32_t inputFrameCount = 0;
  uint32_t residualCropTagId = 0;
  uint32_t refCropSizeTagId = 0;
  int32_t dumpEnabled = 0;
  uint32_t outputWidth = 0;
  uint32_t outputHeight = 0;
  VekImageList** currentOutputBuffers = nullptr;
  uint32_t mfnrCrop[4] = {0, 0, 0, 0};  // left, top, width, height
  uint32_t physicalCameraConfigsTagId = 0;
  uint32_t numPhysicalCameras = 0;
  uint32_t primaryCameraIndex = 0;
  uint32_t cameraId = 0;
  uint16_t lensFacing = 0;
  NodeMutexPtr algoMutex;
  uint32_t mfnrEnabled = 1;
  uint64_t currentRequestId = 0;
  void* llsHandle = nullptr;  // engine handle from FRL_LLS_Init
  bool llsInitialized = false;  // never cleared once set

 private:
  // Creates the engine handle through the bound library and names the
  // library's version; logs under the caller's place, InitializeFuncPtrs.
  bool CreateLowLightEngine(const FerolLowLightShotFunctionTable& library,
                            vek::LogPlace caller = vek::LogPlace());
  // Request processing steps.
  bool LowLightEngineReady() const;
  // Whether the multi-frame path can take the request: at most as many
  // frames as the library takes, and the algo lock present.
  bool CanRunMultiFrame(const VekNodeProcessRequestInfo& info) const;
  int32_t ReadIso(uint64_t frameNumber);
};
