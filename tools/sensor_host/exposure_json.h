// The results of the sensor library's two calls as JSON, members named as
// in the host records.
#pragma once

#include <nlohmann/json.hpp>

#include "sensorinterface/exposure_records.h"

namespace vek::sensor_host {

nlohmann::ordered_json ExposureInfoJson(int32_t result, const ExposureInfo& info);

// Lists at most kFilledRegisterListMaxEntries entries, whatever the count.
nlohmann::ordered_json ExposureSettingsJson(int32_t result, const ExposureSettingsRequest& request,
                                            const FilledRegisterSettingList& list);

}  // namespace vek::sensor_host
