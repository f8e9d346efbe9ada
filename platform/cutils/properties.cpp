/*
 * Answers property_get from a text file, keeping no state between calls, so an edited file takes
 * effect at the next call. LookUp finds the value, and CopyValue writes either that or the default
 * into the caller's buffer.
 */
#include "cutils/properties.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace {

constexpr const char* kPropertyFileVariable = "VEK_PROPERTY_FILE";
constexpr const char* kBlanks = " \t\r\n";

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) {
    return {};
  }
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::optional<std::string> LookUp(const char* key) {
  const char* path = std::getenv(kPropertyFileVariable);
  if (path == nullptr || key == nullptr) {
    return std::nullopt;
  }
  std::ifstream file(path);
  std::optional<std::string> found;
  std::string line;
  // A file that cannot be opened fails the first getline, so the result stays empty.
  while (std::getline(file, line)) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') {
      continue;
    }
    // Only the first equals sign splits the line: "a = b=c" gives the name "a" and the value
    // "b=c".
    const size_t equals = trimmed.find('=');
    if (equals == std::string::npos) {
      continue;
    }
    if (Trim(trimmed.substr(0, equals)) == key) {
      // The scan goes on after a match, so a later "name=" replaces an earlier value with empty
      // text.
      found = Trim(trimmed.substr(equals + 1));
    }
  }
  return found;
}

int CopyValue(const char* text, char* value) {
  // At most 91 characters are copied, which leaves the last of 92 bytes for the NUL.
  const size_t length = strnlen(text, PROPERTY_VALUE_MAX - 1);
  std::memcpy(value, text, length);
  value[length] = '\0';
  return static_cast<int>(length);
}

}  // namespace

int property_get(const char* key, char* value, const char* default_value) {
  if (value == nullptr) {
    return 0;
  }
  // As on the phone, a property set to an empty value has its default.
  const std::optional<std::string> found = LookUp(key);
  if (found.has_value() && !found->empty()) {
    return CopyValue(found->c_str(), value);
  }
  return CopyValue(default_value != nullptr ? default_value : "", value);
}
