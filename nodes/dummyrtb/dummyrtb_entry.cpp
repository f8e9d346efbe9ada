// The library's C boundary: VekNodeEntry and the callbacks it installs. Each
// callback checks its record and hands over to VekDummyRTBNode.
#include <memory>

#include "hostinterface/node_callback_table.h"
#include "hostinterface/node_utils.h"
#include "nodes/common/callback_checks.h"
#include "nodes/common/node_log.h"
#include "nodes/dummyrtb/dummyrtb_node.h"
#include "nodes/dummyrtb/library_state.h"
#include "nodes/dummyrtb/vendor_tags.h"

using vek::CheckedNode;
using vek::CheckRecord;
using vek::dummyrtb::VekDummyRTBNode;

namespace {

// The cast is unchecked, so the handle must be a pointer that DummyRTBNodeCreate released and that
// has not been destroyed since; callers test for null first.
VekDummyRTBNode* NodeOf(void* nodeHandle) { return static_cast<VekDummyRTBNode*>(nodeHandle); }

}  // namespace

extern "C" {

// This and the other callbacks are noexcept, so an exception escaping from node code ends the
// process in std::terminate instead of unwinding into the host through the C boundary.
static VekResult DummyRTBNodeGetCaps(VekNodeCapsInfo* pCapsInfo) noexcept {
  // The null member pointer turns off the handle check: capabilities are asked of the library, not
  // of an instance. A record larger than the minimum passes.
  const VekResult result = CheckRecord<VekNodeCapsInfo>(
      pCapsInfo, nullptr, {kVekNodeCapsInfoMinSize, false}, "Invalid argument: pCapsInfo is NULL",
      "VEKNODECAPSINFO is smaller than expected");
  if (result != VekResultSuccess) {
    return result;
  }
  // Capability bits 0, 1 and 2.
  pCapsInfo->nodeCapsMask = 7;
  return VekResultSuccess;
}

static VekResult DummyRTBNodeQueryVendorTag(VekQueryVendorTag* query) noexcept {
  return VekNodeUtils::QueryVendorTag(query, &vek::dummyrtb::kVendorTagInfo);
}

static VekResult DummyRTBNodeCreate(VekNodeCreateInfo* pCreateInfo) noexcept {
  // No handle member is named here because nodeHandle is an output of this call, filled in only
  // once a node exists.
  VekResult result = CheckRecord<VekNodeCreateInfo>(
      pCreateInfo, nullptr, {kVekNodeCreateInfoMinSize, false},
      "Invalid argument: pCreateInfo is NULL", "VEKNODECREATEINFO is smaller than expected");
  if (result != VekResultSuccess) {
    return result;
  }
  // Create reports its outcome through result, which is returned below as it was left. When no
  // node comes back, the record's nodeHandle is not written.
  std::unique_ptr<VekDummyRTBNode> node = VekDummyRTBNode::Create(*pCreateInfo, &result);
  if (node != nullptr) {
    // The host holds the instance as an opaque handle until destroy.
    pCreateInfo->nodeHandle = node.release();
  }
  return result;
}

static VekResult DummyRTBNodeDestroy(VekNodedestroyInfo* pDestroyInfo) noexcept {
  // The handle in this record is cleared after the delete, so a repeated call with the same record
  // returns VekResultInvalidArgument instead of deleting twice. Any other copy of the handle
  // dangles.
  return vek::DestroyNode<VekDummyRTBNode>(pDestroyInfo);
}

static VekResult DummyRTBNodeQueryBufferInfo(VekNodeQueryBufferInfo* info) noexcept {
  VekResult result = VekResultSuccess;
  // A null node means a check failed and result already holds the code: a record one byte below
  // the minimum size gives VekResultFailed, and the node is never called.
  VekDummyRTBNode* const node = CheckedNode<VekDummyRTBNode>(info, &result);
  return node != nullptr ? node->QueryBufferInfo(info) : result;
}

static VekResult DummyRTBNodeSetBufferInfo(VekNodeSetBufferPropertiesInfo* info) noexcept {
  VekResult result = VekResultSuccess;
  VekDummyRTBNode* const node = CheckedNode<VekDummyRTBNode>(info, &result);
  if (node == nullptr) {
    return result;
  }
  // Once the record has passed its checks the host is told success; nothing SetBufferInfo does can
  // change that short of ending the process.
  node->SetBufferInfo(*info);
  return VekResultSuccess;
}

static VekResult DummyRTBNodeProcRequest(VekNodeProcessRequestInfo* info) noexcept {
  VekResult result = VekResultSuccess;
  VekDummyRTBNode* const node = CheckedNode<VekDummyRTBNode>(info, &result);
  return node != nullptr ? node->ProcessRequest(*info) : result;
}

static VekResult DummyRTBNodeSetNodeInterface(VekNodeInterface* iface) noexcept {
  // The two addresses are of namespace-level variables, so what is stored there is shared by all
  // nodes of the library, not kept per instance.
  return VekNodeUtils::SetNodeInterface(iface, vek::dummyrtb::kNodeName,
                                        &vek::dummyrtb::g_nodeInterface,
                                        &vek::dummyrtb::g_vendorTagBase);
}

static VekResult DummyRTBNodeGetFlushResponseTime(VekNodeResponseInfo* pInfo) noexcept {
  // CheckedNode does not fit here: this record carries the node in hVekSession and its size must
  // match exactly. The null tests come first because the later lines read through both pointers.
  if (pInfo == nullptr) {
    VEK_LOG_ERROR("pInfo is NULL");
    return VekResultInvalidArgument;
  }
  if (pInfo->hVekSession == nullptr) {
    VEK_LOG_ERROR("pInfo %p pInfo->hVekSession is NULL", static_cast<void*>(pInfo));
    return VekResultInvalidArgument;
  }
  VEK_LOG_VERBOSE("pInfo %p pInfo->hVekSession %p", static_cast<void*>(pInfo), pInfo->hVekSession);
  // A larger record is refused as well: the host and the node must agree
  // on this record exactly.
  if (pInfo->size != kVekNodeResponseInfoSize) {
    VEK_LOG_ERROR("VEKNODERESPONSEINFO %u is smaller than expected %u", pInfo->size,
                  kVekNodeResponseInfoSize);
    return VekResultFailed;
  }
  pInfo->responseTime = NodeOf(pInfo->hVekSession)->FlushResponseTime();
  return VekResultSuccess;
}

// The callbacks are static, so the host reaches them only through the table filled here; this
// function needs default visibility and C linkage to be found by its plain name.
__attribute__((visibility("default"))) void VekNodeEntry(VekNodeCallbackTable* table) noexcept {
  // A rejected table returns before any slot is assigned, so the host never sees a partly filled
  // one.
  if (!vek::AcceptCallbackTable(table)) {
    return;
  }
  // postPipelineCreate and flushRequest stay as the host set them.
  table->getCapabilities = DummyRTBNodeGetCaps;
  table->queryVendorTag = DummyRTBNodeQueryVendorTag;
  table->create = DummyRTBNodeCreate;
  table->destroy = DummyRTBNodeDestroy;
  table->queryBufferInfo = DummyRTBNodeQueryBufferInfo;
  table->setBufferInfo = DummyRTBNodeSetBufferInfo;
  table->processRequest = DummyRTBNodeProcRequest;
  table->setNodeInterface = DummyRTBNodeSetNodeInterface;
  table->getFlushResponseTime = DummyRTBNodeGetFlushResponseTime;
}

}  // extern "C"
