// The merge behind FRL_LLS_Process. Each build of the replacement links one
// implementation: the burst-merge engine, or the per-pixel average that
// tests use for predictable pixels.
#pragma once

#include <cstdint>

#include "lowlight/include/ferol_low_light_shot.h"

namespace vek::lowlight_replacement {

// Per-handle state of the merge; owned by the handle.
struct MergeState;

// False when the state cannot be allocated. *state may be null when the
// merge needs none.
bool CreateMergeState(MergeState** state);
void DestroyMergeState(MergeState* state);

// The second version text.
const char* MergeName();

// Merges input into output; both were checked already (counts, formats,
// sizes, planes, pitches). 0 on success, or the library's error code.
int32_t MergeBurst(MergeState* state, const LowLightShotInput& input,
                   const __tag_FIMG_OFFSCREEN& output, const LowLightShotParams* params);

}  // namespace vek::lowlight_replacement
