// The readable forms of the camera host's reports.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace vek::camera_host {

// A report's figure as text: floating point to two decimals, strings as
// they are ("inf").
std::string ReportText(const nlohmann::json& value);

void PrintMfnrSummary(const nlohmann::json& report, std::ostream& out);
// One row per replayed request: inputs, result, merged or copied, and the
// comparison with the phone's output dump.
void PrintReplaySummary(const nlohmann::json& report, std::ostream& out);
// One row per request.
void PrintRtbSummary(const nlohmann::json& report, std::ostream& out);
// One line: the report's error, or the first callback that failed.
std::string FailureReason(const nlohmann::json& report);

}  // namespace vek::camera_host
