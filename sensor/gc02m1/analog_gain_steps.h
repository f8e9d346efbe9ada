// The GC02M1's analog gain steps and the choice of step for a register gain.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek::gc02m1 {

struct AnalogGainStep {
  uint32_t stepGain;  // in units of 1/1024
  uint32_t code;      // value of the analog gain register
};
static_assert(offsetof(AnalogGainStep, stepGain) == 0);
static_assert(offsetof(AnalogGainStep, code) == 4);
static_assert(sizeof(AnalogGainStep) == 8);

constexpr size_t kAnalogGainStepCount = 16;
extern const AnalogGainStep AnalogGainSteps[kAnalogGainStepCount];

// The last step whose gain is not above gain. A gain below the first step
// (1024) gets the first step, so the digital stage then lowers the gain.
const AnalogGainStep& AnalogGainStepFor(uint32_t gain);

}  // namespace vek::gc02m1
