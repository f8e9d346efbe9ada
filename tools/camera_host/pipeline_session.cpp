/*
 * Drives one node library through its callback table and logs the callback results as JSON. Open
 * loads the library and hands over the host's services, Create obtains the node handle, and the
 * later calls pass that handle in a freshly filled struct. Destroy ends the node's life, and the
 * destructor calls it if a handle is still held.
 */
#include "pipeline_session.h"

namespace camerahost {

std::unique_ptr<PipelineSession> PipelineSession::Open(
    const std::string& libraryPath, std::string* error,
    const std::function<void(vekhost::NodeHost&)>& prepareHost) {
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<PipelineSession> session(new PipelineSession());
  if (prepareHost) {
    prepareHost(session->host_);
  }
  session->library_ = vekhost::NodeLibrary::Load(libraryPath, error);
  if (session->library_ == nullptr) {
    return nullptr;
  }
  session->table_ = session->library_->Enter();
  if (session->table_->create == nullptr || session->table_->setNodeInterface == nullptr) {
    *error = libraryPath + " installed no callbacks";
    return nullptr;
  }
  // A failing result is logged but does not fail Open; callers find it in calls().
  session->Record("setNodeInterface",
                  session->table_->setNodeInterface(session->host_.Interface()));
  return session;
}

PipelineSession::~PipelineSession() {
  // The destructor's body runs before the members go, so the library behind table_ is still loaded
  // here.
  if (node_ != nullptr) {
    Destroy();
  }
}

// Hands the result back unchanged, so a callback can be wrapped where it is called.
VekResult PipelineSession::Record(const char* callback, VekResult result) {
  calls_.push_back({{"callback", callback}, {"result", result}});
  return result;
}

VekResult PipelineSession::Create(uint32_t nodeId, uint32_t nodeCapsFlags,
                                  uint32_t nodeInstanceId) {
  VekNodeCreateInfo info{};
  info.size = sizeof(info);
  info.hostHandle = hostHandle();
  info.nodeId = nodeId;
  info.nodeCapsFlags = nodeCapsFlags;
  info.nodeInstanceId = nodeInstanceId;
  const VekResult result = Record("create", table_->create(&info));
  // A failed create leaves no handle, so the destructor will not destroy a node that never came to
  // be.
  node_ = result == VekResultSuccess ? info.nodeHandle : nullptr;
  return result;
}

BufferSizeRequirement PipelineSession::QueryBuffers(uint32_t width, uint32_t height,
                                                    uint32_t numInputPorts) {
  BufferSizeRequirement downstream{width, height, width, height, width, height, 0, {}};
  OutputPortBufferOptions output{};
  output.downstream = &downstream;
  // These options are locals: the node may use the pointers to them just during the call.
  std::vector<InputPortBufferOptions> inputs(numInputPorts);
  VekNodeQueryBufferInfo info{};
  info.size = sizeof(info);
  info.nodeHandle = node_;
  info.outputOptions = &output;
  info.numInputPorts = numInputPorts;
  info.inputOptions = inputs.data();
  Record("queryBufferInfo", table_->queryBufferInfo(&info));
  return output.requirement;
}

VekResult PipelineSession::SetBufferProperties(uint32_t width, uint32_t height) {
  VekBufferFormat format{width, height};
  VekNodeSetBufferPropertiesInfo info{};
  info.size = sizeof(info);
  info.nodeHandle = node_;
  info.formatInfo = &format;
  return Record("setBufferInfo", table_->setBufferInfo(&info));
}

VekResult PipelineSession::PostPipelineCreate() {
  // This callback is optional; without it the step counts as a success and nothing is logged.
  if (table_->postPipelineCreate == nullptr) {
    return VekResultSuccess;
  }
  return Record("postPipelineCreate", table_->postPipelineCreate(node_));
}

VekResult PipelineSession::Process(uint64_t frameNumber, std::vector<VekImageList*> inputs,
                                   VekImageList* output, VekDependencyInfo* dependency) {
  // The node takes an array of outputs, here with one element.
  VekImageList* outputs[1] = {output};
  VekNodeProcessRequestInfo info{};
  info.size = sizeof(info);
  info.nodeHandle = node_;
  info.frameNumber = frameNumber;
  info.dependencyInfo = dependency;
  info.inputCount = static_cast<uint32_t>(inputs.size());
  info.inputBuffers = inputs.data();
  info.outputBuffers = outputs;
  return Record("processRequest", table_->processRequest(&info));
}

VekResult PipelineSession::Destroy() {
  VekNodedestroyInfo info{};
  info.size = sizeof(info);
  info.nodeHandle = node_;
  const VekResult result = Record("destroy", table_->destroy(&info));
  // The node may clear the handle in the struct. Taking it back keeps the destructor from
  // destroying the node a second time.
  node_ = info.nodeHandle;
  return result;
}

}  // namespace camerahost
