// VekMFNRNode's request path: the checks of the request's buffers, the
// choice between the multi-frame path and the copy of the last frame, and
// the copy itself.
#include "nodes/common/frame_copy.h"
#include "nodes/common/node_log.h"
#include "nodes/mfnr/low_light_library.h"
#include "nodes/mfnr/mfnr_library_state.h"
#include "nodes/mfnr/vek_mfnr_node.h"

namespace {

// Both paths read the last input and write output 0: a request without
// them, or with a missing buffer, is refused before anything is touched.
VekResult CheckRequestBuffers(const VekNodeProcessRequestInfo& info) {
  if (info.inputCount == 0 || info.inputBuffers == nullptr) {
    VEK_LOG_ERROR("Request %lu has no input buffer",
                  static_cast<unsigned long>(info.frameNumber));
    return VekResultFailed;
  }
  for (uint32_t i = 0; i < info.inputCount; ++i) {
    if (info.inputBuffers[i] == nullptr) {
      VEK_LOG_ERROR("Input buffer %u of request %lu is NULL", i,
                    static_cast<unsigned long>(info.frameNumber));
      return VekResultFailed;
    }
  }
  if (info.outputBuffers == nullptr || info.outputBuffers[0] == nullptr) {
    VEK_LOG_ERROR("Request %lu has no output buffer",
                  static_cast<unsigned long>(info.frameNumber));
    return VekResultFailed;
  }
  return VekResultSuccess;
}

}  // namespace

VekResult VekMFNRNode::ProcessRequest(VekNodeProcessRequestInfo& info) {
  VEK_LOG_VERBOSE("Enter");
  VekResult result = CheckRequestBuffers(info);
  if (result == VekResultSuccess) {
    // Without a library or engine the capture still gets its last frame.
    if (mfnrEnabled == 0 || !LowLightEngineReady()) {
      inputFrameCount = info.inputCount;
      currentRequestId = info.frameNumber;
      // The copy is the full last frame: only the request's own crop applies.
      mfnrCrop[0] = mfnrCrop[1] = mfnrCrop[2] = mfnrCrop[3] = 0;
      VekImageList& lastInput = *info.inputBuffers[inputFrameCount - 1];
      GetMergedCrop(lastInput.planes[0].width, lastInput.planes[0].height);
      // A failed copy is logged only; the request still succeeds.
      CopyImage(*info.outputBuffers[0], lastInput);
      VEK_LOG_VERBOSE("MFNR disabled for request id %lu Num Frame %d",
                      static_cast<unsigned long>(info.frameNumber), inputFrameCount);
    } else if (!CanRunMultiFrame(info)) {
      result = VekResultFailed;
    } else {
      bool algoRan = false;
      {
        NodeMutexLock lock(*algoMutex);
        if (lock.locked()) {
          inputFrameCount = info.inputCount;
          currentRequestId = info.frameNumber;
          currentOutputBuffers = info.outputBuffers;
          result = ApplyMFNRAlgo(info);
          algoRan = true;
        }
      }
      if (!algoRan) {
        VEK_LOG_ERROR("Unable to take lock %s", algoMutex->name);
        result = VekResultFailed;
      } else if (result != VekResultSuccess) {
        VEK_LOG_ERROR("MFNR Algo failed");
        result = VekResultFailed;
      }
    }
  }
  VEK_LOG_VERBOSE("Exit");
  return result;
}

bool VekMFNRNode::LowLightEngineReady() const {
  if (FerolLowLightShotLibrary::get() == nullptr) {
    VEK_LOG_ERROR("MFNR enabled but the low-light library is not loaded: copying the last frame");
    return false;
  }
  if (!llsInitialized || llsHandle == nullptr) {
    VEK_LOG_ERROR("MFNR enabled but the low-light engine was not created: copying the last frame");
    return false;
  }
  return true;
}

bool VekMFNRNode::CanRunMultiFrame(const VekNodeProcessRequestInfo& info) const {
  if (info.inputCount > kLowLightShotMaxFrames) {
    VEK_LOG_ERROR("Request %lu has %u input buffers, the library takes at most %u",
                  static_cast<unsigned long>(info.frameNumber), info.inputCount,
                  kLowLightShotMaxFrames);
    return false;
  }
  if (algoMutex == nullptr) {
    VEK_LOG_ERROR("MFNR enabled without its algo lock (no buffer properties, or lock creation "
                  "failed): request %lu refused",
                  static_cast<unsigned long>(info.frameNumber));
    return false;
  }
  return true;
}

void VekMFNRNode::CopyImage(VekImageList& destination, VekImageList& source) {
  const vek::FrameCopyResult result = vek::CopyFrame(
      destination, source, vek::FrameCopyOptions{/*rowCopyFormat1=*/true}, g_nodeInterface.cacheOps);
  if (result == vek::FrameCopyResult::kFewerOutputPlanes) {
    VEK_LOG_ERROR("Invalid argument: output numberOfPlanes is smaller than input");
  }
}
