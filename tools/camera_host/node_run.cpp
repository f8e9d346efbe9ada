/*
 * Opens a node library for one run, lists its callback results as JSON and destroys a node that is
 * still set at the end.
 */
#include "node_run.h"

namespace vek::camera_host {

std::unique_ptr<NodeRun> NodeRun::Open(const std::string& libraryPath, nlohmann::json* report) {
  auto run = std::make_unique<NodeRun>();
  std::string error;
  run->session = vek::host::NodeSession::Open(libraryPath, &error);
  if (run->session == nullptr) {
    (*report)["error"] = error;
    return nullptr;
  }
  return run;
}

NodeRun::~NodeRun() {
  // After a failed Open both node and session are null, so this test also protects the call below.
  if (node != nullptr) {
    session->Destroy(&node);
  }
}

nlohmann::json NodeRun::Calls() const {
  nlohmann::json calls = nlohmann::json::array();
  for (const vek::host::NodeCall& call : session->calls()) {
    calls.push_back({{"callback", call.callback}, {"result", call.result}});
  }
  return calls;
}

}  // namespace vek::camera_host
