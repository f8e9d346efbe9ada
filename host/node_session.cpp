/*
 * Calls the slots of a node's callback table, building the information record for each and logging
 * the result through Record. The table comes either from a library that Open loads and enters,
 * which the session then owns, or from a caller who keeps it alive. Create yields the node handle
 * that the later calls take, and Destroy writes back what the node left of it. Records and the
 * arrays they point to are mostly locals that last for one call.
 */
#include "host/node_session.h"

namespace vek::host {

VekNodeCreateInfo CreateRecord(void* hostHandle, const NodeIdentity& identity) {
  // Zeroed first, so nodeHandle reads null after a create that never sets it.
  VekNodeCreateInfo info{};
  info.size = sizeof(info);
  info.hostHandle = hostHandle;
  info.nodeId = identity.nodeId;
  info.nodeCapsFlags = identity.capsFlags;
  info.nodeInstanceId = identity.instanceId;
  return info;
}

VekNodeProcessRequestInfo RequestRecord(void* node, uint64_t frameNumber,
                                        std::vector<VekImageList*>& inputs,
                                        VekImageList** outputs, VekDependencyInfo* dependency) {
  VekNodeProcessRequestInfo info{};
  info.size = sizeof(info);
  info.nodeHandle = node;
  info.frameNumber = frameNumber;
  info.dependencyInfo = dependency;
  info.inputCount = static_cast<uint32_t>(inputs.size());
  // Points into the caller's vector: adding to inputs afterwards may move its storage and leave
  // the record stale.
  info.inputBuffers = inputs.data();
  info.outputBuffers = outputs;
  return info;
}

std::unique_ptr<NodeSession> NodeSession::Open(const std::string& path, std::string* error) {
  std::unique_ptr<NodeSession> session(new NodeSession());
  session->library_ = NodeLibrary::Load(path, error);
  if (session->library_ == nullptr) {
    return nullptr;
  }
  session->table_ = session->library_->Enter();
  // Only these two slots are checked here. The other methods, PostPipelineCreate aside, call their
  // slot directly and rely on the node having installed it.
  if (session->table_->create == nullptr || session->table_->setNodeInterface == nullptr) {
    if (error != nullptr) *error = path + " installed no callbacks";
    return nullptr;
  }
  return session;
}

VekResult NodeSession::Record(const char* callback, VekResult result) {
  // The slot has already run by now, as it is evaluated as an argument, so a slow node call never
  // holds this lock. Calls are therefore logged in the order they finish, not the order they
  // start. The name is kept as a bare pointer, which is why callers pass string literals.
  const std::lock_guard<std::mutex> lock(callsLock_);
  calls_.push_back({callback, result});
  return result;
}

std::vector<NodeCall> NodeSession::calls() const {
  const std::lock_guard<std::mutex> lock(callsLock_);
  return calls_;
}

VekResult NodeSession::SetNodeInterface(VekNodeInterface* services) {
  return Record("setNodeInterface", table_->setNodeInterface(services));
}

VekResult NodeSession::Create(void* hostHandle, const NodeIdentity& identity, void** node) {
  VekNodeCreateInfo info = CreateRecord(hostHandle, identity);
  const VekResult result = Record("create", table_->create(&info));
  *node = info.nodeHandle;
  return result;
}

VekResult NodeSession::QueryBuffers(void* node, uint32_t width, uint32_t height,
                                    uint32_t numInputPorts, BufferSizeRequirement* output) {
  // The one stream size fills all three pairs: 640 x 480 gives 640, 480, 640, 480, 640, 480, then
  // zeros.
  BufferSizeRequirement downstream{width, height, width, height, width, height, 0, {}};
  OutputPortBufferOptions outputOptions{};
  outputOptions.downstream = &downstream;
  std::vector<InputPortBufferOptions> inputs(numInputPorts);
  VekNodeQueryBufferInfo info{};
  info.size = sizeof(info);
  info.nodeHandle = node;
  info.outputOptions = &outputOptions;
  info.numInputPorts = numInputPorts;
  info.inputOptions = inputs.data();
  const VekResult result = Record("queryBufferInfo", table_->queryBufferInfo(&info));
  // Copied whatever the result was, so after a failed query it holds what the node had written by
  // then. What the node wrote for its input ports is dropped.
  if (output != nullptr) *output = outputOptions.requirement;
  return result;
}

VekResult NodeSession::SetBufferProperties(void* node, uint32_t width, uint32_t height) {
  VekBufferFormat format{width, height};
  VekNodeSetBufferPropertiesInfo info{};
  info.size = sizeof(info);
  info.nodeHandle = node;
  info.formatInfo = &format;
  return Record("setBufferInfo", table_->setBufferInfo(&info));
}

VekResult NodeSession::PostPipelineCreate(void* node) {
  // A skipped call leaves no entry in calls().
  if (table_->postPipelineCreate == nullptr) {
    return VekResultSuccess;
  }
  return Record("postPipelineCreate", table_->postPipelineCreate(node));
}

VekResult NodeSession::Process(void* node, uint64_t frameNumber,
                               std::vector<VekImageList*> inputs, VekImageList* output,
                               VekDependencyInfo* dependency) {
  // This array and the by-value inputs vector end with the call; the image lists they point to
  // belong to the caller.
  VekImageList* outputs[1] = {output};
  VekNodeProcessRequestInfo info = RequestRecord(node, frameNumber, inputs, outputs, dependency);
  return Record("processRequest", table_->processRequest(&info));
}

VekResult NodeSession::Flush(void* node, uint64_t frameNumber) {
  VekNodeFlushRequestInfo info{};
  info.size = sizeof(info);
  info.nodeHandle = node;
  info.frameNumber = frameNumber;
  return Record("flushRequest", table_->flushRequest(&info));
}

VekResult NodeSession::Destroy(void** node) {
  VekNodedestroyInfo info{};
  info.size = sizeof(info);
  info.nodeHandle = *node;
  // The handle goes in by value inside the record, so the caller's copy changes only through the
  // write-back below.
  const VekResult result = Record("destroy", table_->destroy(&info));
  *node = info.nodeHandle;
  return result;
}

}  // namespace vek::host
