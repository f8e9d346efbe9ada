/*
 * Turns a JSON array into a RegisterSettingList, checking each value on the way. Number and
 * ReadRegisterList signal bad content by throwing, as the JSON library does, and a single handler
 * turns all of it into one message prefixed with the path. The caller's list is written only after
 * the last entry has passed, so a failure leaves it unchanged.
 */
#include "register_lists.h"

#include "json_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vek::sensor_host {
namespace {

constexpr uint32_t kDefaultCodePair = 1;

// Accepts a JSON integer or text; 1.0 is refused because it is stored as a float. The what
// argument names the entry and member for the message.
uint32_t Number(const nlohmann::json& value, const std::string& what) {
  if (value.is_number_integer() && value.get<int64_t>() >= 0 &&
      value.get<int64_t>() <= std::numeric_limits<uint32_t>::max()) {
    return value.get<uint32_t>();
  }
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose the base: "0x10" is 16, "10" is 10 and "010" is octal 8.
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    // Empty text would otherwise parse as 0, the end check refuses trailing characters as in
    // "12ab", and errno catches values too large for the parsed type.
    if (!text.empty() && *end == '\0' && errno == 0 &&
        parsed <= std::numeric_limits<uint32_t>::max()) {
      return static_cast<uint32_t>(parsed);
    }
  }
  throw std::invalid_argument(what + " must be a 32-bit unsigned number, not " + value.dump());
}

}  // namespace

bool ReadRegisterList(const std::string& path, RegisterSettingList* list, std::string* error) {
  nlohmann::json document;
  if (!vek::tools::ReadJsonFile(path, &document, error)) return false;
  // nlohmann reports wrong types by exception; they end here as a message.
  try {
    if (!document.is_array()) throw std::invalid_argument("the list must be a JSON array");
    // Checked before the loop, which indexes the fixed array by document position.
    if (document.size() > kRegisterSettingListEntries) {
      throw std::invalid_argument(std::to_string(document.size()) + " entries, at most " +
                                  std::to_string(kRegisterSettingListEntries) + " fit");
    }
    RegisterSettingList read{};
    for (size_t index = 0; index < document.size(); ++index) {
      const nlohmann::json& entry = document[index];
      const std::string where = "entry " + std::to_string(index) + ": ";
      RegisterSetting& setting = read.entries[index];
      // at throws when the member is missing or the entry is not an object, which makes address
      // and data mandatory.
      setting.registerAddress = Number(entry.at("address"), where + "\"address\"");
      setting.registerData = Number(entry.at("data"), where + "\"data\"");
      const nlohmann::json codePair =
          entry.value("codePair", nlohmann::json::array({kDefaultCodePair, kDefaultCodePair}));
      if (!codePair.is_array() || codePair.size() != 2) {
        throw std::invalid_argument(where + "\"codePair\" must hold two numbers");
      }
      setting.codePair[0] = Number(codePair[0], where + "\"codePair\"");
      setting.codePair[1] = Number(codePair[1], where + "\"codePair\"");
      setting.extraValue =
          Number(entry.value("extraValue", nlohmann::json(0)), where + "\"extraValue\"");
    }
    // An empty array is valid and gives count 0.
    read.count = static_cast<uint32_t>(document.size());
    *list = read;
  } catch (const std::exception& exception) {
    *error = path + ": " + exception.what();
    return false;
  }
  return true;
}

}  // namespace vek::sensor_host
