// Whether the MFNR node merged a request's burst through the low-light
// library or fell back to copying the last input frame, and why. A copy
// looks like a success to the pipeline (result 0), so the host programs
// say it plainly instead of leaving it to the library's log.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/low_light_library.h"
#include "host/node_host.h"

namespace vek::camera_host {

struct MergeConditions {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t inputCount = 0;
  const vek::host::LowLightLibrary* library = nullptr;  // null: none could be loaded
  std::string libraryError;                           // why, when null
};

// The reasons the node copies instead of merging that can be told before the
// request: MFNR switched off by its property, a frame below the node's merge
// size, no low-light library. Empty when the node should merge.
std::vector<std::string> CopyReasons(const MergeConditions& conditions);

// After a successful request: {"merged": true, "library": {...}} or
// {"merged": false, "copied": true, "reasons": [...]}. The multi-frame step
// invalidates the cache of every input, the copy only that of the last, so
// a burst of two or more frames shows which path ran even when no reason
// was known beforehand (a library whose engine could not be created).
nlohmann::json MergeOutcome(const MergeConditions& conditions, const vek::host::NodeHost& host,
                            const std::vector<VekImageList*>& inputs);

// The terminal line for a copy: "the output is the last input frame
// COPIED, not merged: ...". Empty for a merge.
std::string CopyWarning(const nlohmann::json& outcome);

}  // namespace vek::camera_host
