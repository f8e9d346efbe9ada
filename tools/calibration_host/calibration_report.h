// Runs every formatter a calibration library supplies on one raw image and
// reports the decoded records and the library's statuses.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vek::calibration_host {

// "ok" is false when the library cannot be loaded or has no table.
nlohmann::json DecodeImage(const std::string& libraryPath, const std::vector<uint8_t>& image);

}  // namespace vek::calibration_host
