// One node library under the camera host: the PC host's service table, the
// library's session and the one node it creates, with the calls for the
// report.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "host/node_session.h"

namespace vek::camera_host {

struct NodeRun {
  // Null with the reason as the report's "error" when the library cannot be
  // loaded or entered. The service table is handed over once the host's tags
  // are defined, as a node asks for its own section then.
  static std::unique_ptr<NodeRun> Open(const std::string& libraryPath, nlohmann::json* report);
  ~NodeRun();

  void* hostHandle() { return &hostHandleTarget; }
  // Every callback called and its result, in order.
  nlohmann::json Calls() const;

  vek::host::NodeHost host;
  std::unique_ptr<vek::host::NodeSession> session;
  void* node = nullptr;
  int hostHandleTarget = 0;  // its address is the node's host handle
};

}  // namespace vek::camera_host
