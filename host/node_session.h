// A node library's callbacks called the way the camera pipeline host calls
// them: every information record is built here, and every call's result is
// kept in order for a run's report.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/node_host.h"

namespace vek::host {

// Two-plane 4:2:0 YUV with the host's format code 3.
constexpr uint32_t kFormatYuv420 = 3;

// Who a created node is in the pipeline.
struct NodeIdentity {
  uint32_t nodeId = 0;
  uint32_t capsFlags = 0;
  uint32_t instanceId = 0;
};

struct NodeCall {
  const char* callback;  // the table slot's name
  VekResult result;
};

// The records as the host builds them, for a caller that alters one member
// (a short size, a null list) before calling the slot itself.
VekNodeCreateInfo CreateRecord(void* hostHandle, const NodeIdentity& identity);
// inputs and outputs must outlive the record.
VekNodeProcessRequestInfo RequestRecord(void* node, uint64_t frameNumber,
                                        std::vector<VekImageList*>& inputs,
                                        VekImageList** outputs,
                                        VekDependencyInfo* dependency = nullptr);

class NodeSession {
 public:
  // Loads the library at path and enters it; null with *error set when it
  // cannot be loaded or installs no create or setNodeInterface.
  static std::unique_ptr<NodeSession> Open(const std::string& path, std::string* error);
  // Over a table entered elsewhere, which must outlive the session.
  explicit NodeSession(VekNodeCallbackTable& table) : table_(&table) {}

  VekNodeCallbackTable& table() { return *table_; }
  NodeLibrary* library() { return library_.get(); }

  VekResult SetNodeInterface(VekNodeInterface* services);
  // *node is what the node left in the record: its handle, null on failure.
  VekResult Create(void* hostHandle, const NodeIdentity& identity, void** node);
  // The node's demands on a width x height stream with numInputPorts inputs;
  // *output is what it wrote for the output port.
  VekResult QueryBuffers(void* node, uint32_t width, uint32_t height, uint32_t numInputPorts,
                         BufferSizeRequirement* output);
  VekResult SetBufferProperties(void* node, uint32_t width, uint32_t height);
  // Success without a call when the node has no such slot.
  VekResult PostPipelineCreate(void* node);
  // output may be null: the host's output list then holds a null entry.
  VekResult Process(void* node, uint64_t frameNumber, std::vector<VekImageList*> inputs,
                    VekImageList* output, VekDependencyInfo* dependency = nullptr);
  VekResult Flush(void* node, uint64_t frameNumber);
  // *node is what the node left in the record (null once deleted).
  VekResult Destroy(void** node);

  // A copy: callbacks may still be recorded on other threads.
  std::vector<NodeCall> calls() const;

 private:
  NodeSession() = default;
  VekResult Record(const char* callback, VekResult result);

  std::unique_ptr<NodeLibrary> library_;
  VekNodeCallbackTable* table_ = nullptr;
  // A host calls nodes from many threads at once; the record is shared.
  mutable std::mutex callsLock_;
  std::vector<NodeCall> calls_;
};

}  // namespace vek::host
