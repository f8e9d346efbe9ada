// VekMFNRNode's side of buffer negotiation: the query answer and the
// buffer properties that switch the multi-frame path on or off.
#include "nodes/common/node_log.h"
#include "nodes/mfnr/buffer_negotiation.h"
#include "nodes/mfnr/vek_mfnr_node.h"

namespace {
constexpr char kAlgoMutexName[] = "SerializeMFNRAlgo";
}  // namespace

VekResult VekMFNRNode::QueryBufferInfo(VekNodeQueryBufferInfo& info) {
  return vek::mfnr::FillBufferRequirements(info);
}

VekResult VekMFNRNode::SetBufferInfo(VekNodeSetBufferPropertiesInfo& info) {
  VEK_LOG_VERBOSE("Enter");
  outputWidth = info.formatInfo->width;
  outputHeight = info.formatInfo->height;
  // The configuration may have changed since creation; a configuration the
  // node cannot serve was already refused there.
  (void)GetPerCameraConfig();
  mfnrEnabled = vek::mfnr::MfnrEnabledForOutput(outputWidth, outputHeight);

  VekResult result = VekResultSuccess;
  // A repeated negotiation keeps the lock it created before: requests may
  // still be serialised on it, and a second lock would only leak the first.
  if (mfnrEnabled != 0 && algoMutex == nullptr) {
    algoMutex = CreateRecursiveNodeMutex(kAlgoMutexName);
    if (algoMutex == nullptr) {
      VEK_LOG_ERROR("Mutex creation failed");
      result = VekResultFailed;
    }
  }
  VEK_LOG_VERBOSE("Exit");
  return result;
}
