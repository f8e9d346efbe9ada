#include "sensor/gc02m1/analog_gain_steps.h"

namespace vek::gc02m1 {

// In ascending order of gain, which the step choice relies on.
const AnalogGainStep AnalogGainSteps[kAnalogGainStepCount] = {
    {1024, 0}, {1536, 1}, {2035, 2},  {2519, 3},  {3165, 4},  {3626, 5},  {4147, 6},  {4593, 7},
    {5095, 8}, {5697, 9}, {6270, 10}, {6714, 11}, {7210, 12}, {7686, 13}, {8214, 14}, {10337, 15},
};

const AnalogGainStep& AnalogGainStepFor(uint32_t gain) {
  size_t chosen = 0;
  for (size_t index = 1; index < kAnalogGainStepCount; ++index) {
    if (AnalogGainSteps[index].stepGain > gain) break;
    chosen = index;
  }
  return AnalogGainSteps[chosen];
}

}  // namespace vek::gc02m1
