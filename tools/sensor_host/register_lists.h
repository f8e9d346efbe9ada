// The host's pre and post register lists, read from JSON: an array of at
// most 10 entries such as
//
//   [{"address": "0x0100", "data": 1}, {"address": 254, "data": 0,
//     "codePair": [1, 1], "extraValue": 0}]
//
// Addresses and data are numbers or "0x" hex text; codePair defaults to
// [1, 1] and extraValue to 0.
#pragma once

#include <string>

#include "sensorinterface/exposure_records.h"

namespace vek::sensor_host {

// False with *error set on a missing file, malformed JSON, more than 10
// entries or a value that is not a 32-bit unsigned number.
bool ReadRegisterList(const std::string& path, RegisterSettingList* list, std::string* error);

}  // namespace vek::sensor_host
