// The library's C boundary: the host resolves GetSensorLibraryAPIs by name
// and reaches the other two functions through the table it fills.
#include "sensor/gc02m1/exposure_register_list.h"
#include "sensor/gc02m1/gain_split.h"
#include "sensorinterface/exposure_records.h"

extern "C" {

int32_t CalculateExposure(ExposureInfo* out, const ExposureRequest* in) noexcept {
  if (out == nullptr || in == nullptr) return 0;
  return vek::gc02m1::GainSplit::Calculate(*in, out);
}

int32_t FillExposureSettings(RegisterSettingList* out, ExposureSettingsRequest* in) noexcept {
  if (out == nullptr || in == nullptr || in->registerConfig == nullptr) return 0;
  // The host's output list is longer than a RegisterSettingList: it has room
  // for every entry the library can write, reached through this pointer.
  RegisterSetting* entries = out->entries;
  uint32_t count = 0;
  const int32_t result = vek::gc02m1::ExposureRegisterList(entries).Fill(in, &count);
  out->count = count;
  return result;
}

__attribute__((visibility("default"))) void GetSensorLibraryAPIs(SensorApiTable* table) noexcept {
  table->headerValues[0] = 1;
  table->headerValues[1] = 0;
  table->CalculateExposure = &CalculateExposure;
  table->FillExposureSettings = &FillExposureSettings;
}

}  // extern "C"
