// The result code of FRL_LLS_Process for each status of the burst-merge
// engine: a distinct code per status, so that a failure seen in a log
// names its cause.
#pragma once

#include <cstdint>

#include "lowlight/engine/burst_merger.h"
#include "lowlight/include/ferol_low_light_shot.h"

namespace vek::lowlight_replacement {

inline int32_t CodeOf(lowlight::MergeStatus status) {
  using lowlight::MergeStatus;
  switch (status) {
    case MergeStatus::kOk: return 0;
    case MergeStatus::kBadFrameCount: return kLowLightShotBadInput;
    case MergeStatus::kBadFrame: return kLowLightShotBadDescriptor;
    case MergeStatus::kSizeMismatch: return kLowLightShotSizeMismatch;
    case MergeStatus::kNoMemory: return kLowLightShotNoMemory;
    case MergeStatus::kBadLumaStrength: return kLowLightShotBadLumaStrength;
    case MergeStatus::kBadChromaStrength: return kLowLightShotBadChromaStrength;
    case MergeStatus::kBadMergeTolerance: return kLowLightShotBadMergeTolerance;
    case MergeStatus::kBadSharpen: return kLowLightShotBadSharpen;
    case MergeStatus::kBadThreads: return kLowLightShotBadThreads;
    case MergeStatus::kBadNoiseModel: return kLowLightShotBadNoiseModel;
  }
  // Not a status the engine has: only a fault of this library gets here.
  return kLowLightShotInternalError;
}

}  // namespace vek::lowlight_replacement
