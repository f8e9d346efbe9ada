#include "devicepath/device_path.h"

#include <cstdlib>

namespace vek {

std::string DevicePath(const char* path) {
  const std::string devicePath = path != nullptr ? path : "";
#if defined(__ANDROID__)
  return devicePath;
#else
  const char* root = std::getenv("VEK_DEVICE_ROOT");
  if (root == nullptr || root[0] == '\0') {
    return devicePath;
  }
  std::string mapped = root;
  while (!mapped.empty() && mapped.back() == '/') {
    mapped.pop_back();
  }
  if (devicePath.empty() || devicePath.front() != '/') {
    mapped += '/';
  }
  return mapped + devicePath;
#endif
}

}  // namespace vek
