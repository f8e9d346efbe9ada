#include "sensor/gc02m1/gain_split.h"

#include <algorithm>

#include "sensor/gc02m1/sensor_log.h"

namespace vek::gc02m1 {
namespace {

constexpr double kMinSensorGain = 1.0;
constexpr double kMaxAnalogGain = 12.0;
// The digital stage is never asked for more than unity gain.
constexpr double kMaxDigitalGain = 1.0;
constexpr uint32_t kGainUnit = 1024;
constexpr uint32_t kMinAnalogRegGain = 1024;
constexpr uint32_t kMaxAnalogRegGain = 12288;

// Written as max-then-min with the bound first so that a NaN gain lands on
// the lower bound instead of reaching the integer conversion.
double ClampSensorGain(double gain) {
  return std::min(std::max(kMinSensorGain, gain), kMaxAnalogGain);
}

}  // namespace

int32_t GainSplit::Calculate(const ExposureRequest& request, ExposureInfo* out) {
  const double realGain = request.realGain;

  const uint32_t analogRegGain = static_cast<uint32_t>(ClampSensorGain(realGain) * kGainUnit);
  const uint32_t limitedAnalogRegGain =
      std::min(std::max(analogRegGain, kMinAnalogRegGain), kMaxAnalogRegGain);
  const float analogRealGain = static_cast<float>(limitedAnalogRegGain) / kGainUnit;

  double digitalGain = realGain > kMaxAnalogGain ? realGain / analogRealGain : 1.0;
  digitalGain = std::min(digitalGain, kMaxDigitalGain);
  const uint32_t digitalRegGain = static_cast<uint32_t>(digitalGain * kGainUnit);
  const float digitalRealGain = static_cast<float>(digitalRegGain >> 10);

  // Single precision and the unclamped request, so gains outside the
  // sensor's range end up here.
  const float ispGain = request.realGain / (analogRealGain * digitalRealGain);

  out->A_Real_gain = analogRealGain;
  out->A_Reg_Gain = analogRegGain;
  out->D_Real_gain = digitalRealGain;
  out->D_Reg_Gain = digitalRegGain;
  out->ISP_Gain = ispGain;
  out->linecount = request.lineCount;

  GC02M1_LOG(
      "CalculateExposure: A_Reg_Gain=%d, A_Real_gain=%f, D_Reg_Gain=%d, D_Real_gain=%f, "
      "ISP_Gain=%f, linecount=%d",
      static_cast<int>(out->A_Reg_Gain), static_cast<double>(out->A_Real_gain),
      static_cast<int>(out->D_Reg_Gain), static_cast<double>(out->D_Real_gain),
      static_cast<double>(out->ISP_Gain), static_cast<int>(out->linecount));
  return 1;
}

}  // namespace vek::gc02m1
