/*
 * Decides whether a finished request gave a real merge or a copied frame, and words the answer for
 * the report and the terminal. CopyReasons judges by conditions known beforehand; when it finds
 * none, MergeOutcome looks at the host's recorded cache calls for evidence. CopyWarning reads the
 * JSON that MergeOutcome builds, so the two must agree on its keys.
 */
#include "merge_outcome.h"

#include <cutils/properties.h>

#include <algorithm>
#include <cstdlib>

namespace vek::camera_host {
namespace {

constexpr char kMfnrSwitchProperty[] = "persist.vendor.camera.enablemfnr";
// The node switches MFNR off for outputs of at most this size.
constexpr uint32_t kCopiedMaxWidth = 639;
constexpr uint32_t kCopiedMaxHeight = 479;

// Lists are matched by address, so inputs must hold the very pointers passed to the request.
bool InvalidatedEveryInput(const vek::host::NodeHost& host,
                           const std::vector<VekImageList*>& inputs) {
  const std::vector<vek::host::CacheOpCall> calls = host.CacheOps();
  return std::all_of(inputs.begin(), inputs.end(), [&calls](const VekImageList* input) {
    return std::any_of(calls.begin(), calls.end(), [input](const vek::host::CacheOpCall& call) {
      return call.list == input && call.invalidate != 0;
    });
  });
}

}  // namespace

std::vector<std::string> CopyReasons(const MergeConditions& conditions) {
  std::vector<std::string> reasons;
  // Read as the node reads it, through the same property stand-in.
  char value[PROPERTY_VALUE_MAX] = {};
  property_get(kMfnrSwitchProperty, value, "1");
  if (std::atoi(value) == 0) {
    reasons.push_back(std::string("MFNR is switched off (") + kMfnrSwitchProperty + "=" + value +
                      ")");
  }
  // Both sides must be small: 639x479 gives a reason, 640x400 does not.
  if (conditions.width <= kCopiedMaxWidth && conditions.height <= kCopiedMaxHeight) {
    reasons.push_back("the frame, " + std::to_string(conditions.width) + "x" +
                      std::to_string(conditions.height) +
                      ", is below the node's merge size (wider than 639 or higher than 479)");
  }
  if (conditions.library == nullptr) {
    reasons.push_back("no low-light library (" + conditions.libraryError + ")");
  }
  return reasons;
}

nlohmann::json MergeOutcome(const MergeConditions& conditions, const vek::host::NodeHost& host,
                            const std::vector<VekImageList*>& inputs) {
  std::vector<std::string> reasons = CopyReasons(conditions);
  // A single input proves nothing, because a copy invalidates that one frame too.
  if (reasons.empty() && inputs.size() > 1 && !InvalidatedEveryInput(host, inputs)) {
    reasons.push_back("the node did not run its multi-frame step (the library log says why)");
  }
  if (!reasons.empty()) return {{"merged", false}, {"copied", true}, {"reasons", reasons}};
  // The library is not null here, since a null one would have added a reason above.
  return {{"merged", true},
          {"library",
           {{"path", conditions.library->path},
            {"version", {conditions.library->firstText, conditions.library->secondText}}}}};
}

std::string CopyWarning(const nlohmann::json& outcome) {
  // The type check comes first because value() throws on JSON that is not an object; a null
  // outcome gives an empty text.
  if (!outcome.is_object() || !outcome.value("copied", false)) return "";
  std::string text = "the output is the last input frame COPIED, not merged: ";
  bool first = true;
  for (const nlohmann::json& reason : outcome["reasons"]) {
    text += (first ? "" : "; ") + reason.get<std::string>();
    first = false;
  }
  return text;
}

}  // namespace vek::camera_host
