// One node library driven the way the camera pipeline host drives it:
// entry, service table, create, buffer negotiation, requests, destroy.
// Every callback's result is kept for the run's report.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/node_host.h"

namespace camerahost {

// Two-plane 4:2:0 YUV with the host's format code 3.
constexpr uint32_t kFormatYuv420 = 3;

class PipelineSession {
 public:
  // Null with *error set when the library cannot be loaded or entered.
  // prepareHost runs before the node is handed the service table, which is
  // when a node asks for its own tag section.
  static std::unique_ptr<PipelineSession> Open(
      const std::string& libraryPath, std::string* error,
      const std::function<void(vekhost::NodeHost&)>& prepareHost = {});
  ~PipelineSession();

  vekhost::NodeHost& host() { return host_; }
  void* hostHandle() { return &hostHandleTarget_; }

  VekResult Create(uint32_t nodeId, uint32_t nodeCapsFlags, uint32_t nodeInstanceId);
  // Asks for the node's demands on a width x height stream with numInputPorts
  // inputs and returns what the node wrote for the output.
  BufferSizeRequirement QueryBuffers(uint32_t width, uint32_t height, uint32_t numInputPorts);
  VekResult SetBufferProperties(uint32_t width, uint32_t height);
  VekResult PostPipelineCreate();
  VekResult Process(uint64_t frameNumber, std::vector<VekImageList*> inputs, VekImageList* output,
                    VekDependencyInfo* dependency = nullptr);
  VekResult Destroy();

  const nlohmann::json& calls() const { return calls_; }

 private:
  PipelineSession() = default;
  VekResult Record(const char* callback, VekResult result);

  vekhost::NodeHost host_;
  std::unique_ptr<vekhost::NodeLibrary> library_;
  VekNodeCallbackTable* table_ = nullptr;
  void* node_ = nullptr;
  int hostHandleTarget_ = 0;  // its address is the node's host handle
  nlohmann::json calls_ = nlohmann::json::array();
};

}  // namespace camerahost
