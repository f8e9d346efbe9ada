// Splits a requested total gain into the sensor's analog and digital gains
// and the remainder left to the image signal processor.
#pragma once

#include "sensorinterface/exposure_records.h"

namespace vek::gc02m1 {

class GainSplit {
 public:
  // Fills every written member of out and logs the result; returns 1.
  static int32_t Calculate(const ExposureRequest& request, ExposureInfo* out);
};

}  // namespace vek::gc02m1
