// The library's C boundary: the host's entry and the callbacks it installs.
// Each callback checks its record and hands over to one VekMFNRNode method.
#include "hostinterface/node_callback_table.h"
#include "hostinterface/node_utils.h"
#include "nodes/common/callback_checks.h"
#include "nodes/common/node_log.h"
#include "nodes/mfnr/mfnr_library_state.h"
#include "nodes/mfnr/vek_mfnr_node.h"

using vek::CheckedNode;
using vek::CheckRecord;

extern "C" {

// The record is neither read nor written, so even a null pointer is answered with success.
static VekResult MFNRNodeGetCaps(VekNodeCapsInfo* /*pCapsInfo*/) noexcept {
  // The node announces no capability bits.
  return VekResultSuccess;
}

// VekMFNRNode::Create runs only after the record passed its check; otherwise the check's own code
// goes back to the host and no node is created.
static VekResult MFNRNodeCreate(VekNodeCreateInfo* pCreateInfo) noexcept {
  VEK_LOG_VERBOSE("Enter");
  VekResult result = CheckRecord<VekNodeCreateInfo>(
      pCreateInfo, nullptr, {kVekNodeCreateInfoMinSize, false},
      "Invalid argument: pCreateInfo is NULL", "VEKNODECREATEINFO is smaller than expected");
  if (result == VekResultSuccess) {
    result = VekMFNRNode::Create(*pCreateInfo);
  }
  VEK_LOG_VERBOSE("Exit");
  return result;
}

static VekResult MFNRNodeDestroy(VekNodedestroyInfo* pDestroyInfo) noexcept {
  return vek::DestroyNode<VekMFNRNode>(pDestroyInfo);
}

// The pattern shared by the callbacks that work on an existing node: CheckedNode turns the host's
// record into the node, or answers null. On null the node method is skipped and the callback
// returns what CheckedNode left in result, which starts as success.
static VekResult MFNRNodeQueryBufferInfo(VekNodeQueryBufferInfo* pQueryBufferInfo) noexcept {
  VekResult result = VekResultSuccess;
  VekMFNRNode* const node = CheckedNode<VekMFNRNode>(pQueryBufferInfo, &result);
  return node != nullptr ? node->QueryBufferInfo(*pQueryBufferInfo) : result;
}

// Besides a refused record, a failure here can mean that the output size enabled the multi-frame
// path but its lock could not be created.
static VekResult MFNRNodeSetBufferInfo(VekNodeSetBufferPropertiesInfo* pSetBufferInfo) noexcept {
  VekResult result = VekResultSuccess;
  VekMFNRNode* const node = CheckedNode<VekMFNRNode>(pSetBufferInfo, &result);
  return node != nullptr ? node->SetBufferInfo(*pSetBufferInfo) : result;
}

static VekResult MFNRNodeProcRequest(VekNodeProcessRequestInfo* pProcessRequestInfo) noexcept {
  VekResult result = VekResultSuccess;
  VekMFNRNode* const node = CheckedNode<VekMFNRNode>(pProcessRequestInfo, &result);
  return node != nullptr ? node->ProcessRequest(*pProcessRequestInfo) : result;
}

// Hands over the addresses of both globals to be filled. The node's later metadata and cache calls
// go through g_nodeInterface, so this has to come before any request.
static VekResult MFNRNodeSetNodeInterface(VekNodeInterface* pNodeInterface) noexcept {
  return VekNodeUtils::SetNodeInterface(pNodeInterface, kMFNRNodeName, &g_nodeInterface,
                                        &g_vendorTagBase);
}

// The handle is only tested for null and never converted to a node, because this node has no work
// to do at this stage.
static VekResult MFNRNodePostPipelineCreate(void* nodeHandle) noexcept {
  if (nodeHandle == nullptr) {
    VEK_LOG_ERROR("Invalid Vek Handle.");
    return VekResultInvalidArgument;
  }
  return VekResultSuccess;
}

static VekResult MFNRNodeFlushRequest(VekNodeFlushRequestInfo* pFlushRequestInfo) noexcept {
  VekResult result = VekResultSuccess;
  VekMFNRNode* const node = CheckedNode<VekMFNRNode>(pFlushRequestInfo, &result);
  return node != nullptr ? node->FlushRequest(pFlushRequestInfo->frameNumber) : result;
}

// The answer is the same constant for every session, 2000 ms or two seconds, so no node is looked
// up. responseTime is written only after the record passed its check and stays untouched on
// failure.
static VekResult MFNRNodeGetFlushResponseTime(VekNodeResponseInfo* pResponseInfo) noexcept {
  // Milliseconds, the unit the host reads this member in.
  constexpr uint64_t kFlushResponseTimeMs = 2000;
  const VekResult result = CheckRecord(
      pResponseInfo, &VekNodeResponseInfo::hVekSession, {kVekNodeResponseInfoSize, true},
      "Invalid argument", "VEKNODERESPONSEINFO is smaller than expected");
  if (result != VekResultSuccess) {
    return result;
  }
  pResponseInfo->responseTime = kFlushResponseTimeMs;
  return VekResultSuccess;
}

// The one callback-related symbol made visible to the host; the callbacks above are static and
// reachable only through the table filled here. C linkage keeps the name unmangled, so it can be
// looked up as plain text.
__attribute__((visibility("default"))) void VekNodeEntry(VekNodeCallbackTable* pCallbackTable) noexcept {
  VEK_LOG_VERBOSE("MFNR VekNodeEntry");
  // A refused table is left without any of this node's callbacks, and since the function returns
  // void, the log and the unfilled slots are the only signs.
  if (!vek::AcceptCallbackTable(pCallbackTable)) {
    return;
  }
  // queryVendorTag (slot 1) stays as the host set it: this node defines no tags.
  pCallbackTable->getCapabilities = MFNRNodeGetCaps;
  pCallbackTable->create = MFNRNodeCreate;
  pCallbackTable->destroy = MFNRNodeDestroy;
  pCallbackTable->queryBufferInfo = MFNRNodeQueryBufferInfo;
  pCallbackTable->setBufferInfo = MFNRNodeSetBufferInfo;
  pCallbackTable->processRequest = MFNRNodeProcRequest;
  pCallbackTable->setNodeInterface = MFNRNodeSetNodeInterface;
  pCallbackTable->postPipelineCreate = MFNRNodePostPipelineCreate;
  pCallbackTable->flushRequest = MFNRNodeFlushRequest;
  pCallbackTable->getFlushResponseTime = MFNRNodeGetFlushResponseTime;
}

}  // extern "C"
