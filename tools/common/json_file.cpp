/*
 * Opens and parses a JSON file, reporting either failure as a message instead of an exception.
 */
#include "json_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace vek::tools {

bool ReadJsonFile(const std::string& path, nlohmann::json* document, std::string* error) {
  std::ifstream file(path);
  if (!file) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  *document = nlohmann::json::parse(file, nullptr, false);
  // With exceptions turned off, the parser marks bad input as discarded; *document then holds that
  // marker, not its earlier value.
  if (document->is_discarded()) {
    *error = path + ": malformed JSON";
    return false;
  }
  return true;
}

}  // namespace vek::tools
