// JSON documents the host programs read from files the user names.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vek::tools {

// False with *error "<path>: <reason>" when the file cannot be read or holds
// no well-formed JSON.
bool ReadJsonFile(const std::string& path, nlohmann::json* document, std::string* error);

}  // namespace vek::tools
