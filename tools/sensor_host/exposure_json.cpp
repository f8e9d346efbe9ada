/*
 * Converts exposure results into JSON whose keys keep the order written here, so reports list
 * fields the same way each time.
 */
#include "exposure_json.h"

#include <algorithm>

namespace vek::sensor_host {

nlohmann::ordered_json ExposureInfoJson(int32_t result, const ExposureInfo& info) {
  return {
      {"result", result},
      {"A_Real_gain", info.A_Real_gain},
      {"A_Reg_Gain", info.A_Reg_Gain},
      {"D_Real_gain", info.D_Real_gain},
      {"D_Reg_Gain", info.D_Reg_Gain},
      {"ISP_Gain", info.ISP_Gain},
      {"linecount", info.linecount},
  };
}

// The line count comes from the request, the registers from the filled list.
nlohmann::ordered_json ExposureSettingsJson(int32_t result, const ExposureSettingsRequest& request,
                                            const FilledRegisterSettingList& list) {
  nlohmann::ordered_json registers = nlohmann::ordered_json::array();
  // Keeps the loop inside the fixed array when count exceeds its capacity. The report still gives
  // the raw count, so a "count" above the number of registers shows that entries were left out.
  const uint32_t shown = std::min(list.count, kFilledRegisterListMaxEntries);
  for (uint32_t index = 0; index < shown; ++index) {
    const RegisterSetting& entry = list.entries[index];
    registers.push_back({
        {"registerAddress", entry.registerAddress},
        {"codePair", {entry.codePair[0], entry.codePair[1]}},
        {"extraValue", entry.extraValue},
        {"registerData", entry.registerData},
    });
  }
  return {
      {"result", result},
      {"lineCount", request.lineCount},
      {"count", list.count},
      {"registers", registers},
  };
}

}  // namespace vek::sensor_host
