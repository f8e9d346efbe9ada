/*
 * Joins an optional root folder and a device path, either into a caller's buffer or into a string.
 * Both forms put exactly one slash at the join.
 */
#include "devicepath/device_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vek {
namespace {

// The folder device paths are mapped under, without trailing slashes; null
// when they are used as they are.
const char* DeviceRoot(size_t* length) {
#if defined(__ANDROID__)
  (void)length;
  return nullptr;
#else
  const char* root = std::getenv("VEK_DEVICE_ROOT");
  if (root == nullptr || root[0] == '\0') {
    return nullptr;
  }
  *length = std::strlen(root);
  // "/tmp/dev//" gives length 8, and "/" gives 0, so "/data/x" then maps to itself.
  while (*length > 0 && root[*length - 1] == '/') {
    --*length;
  }
  return root;
#endif
}

}  // namespace

bool DevicePathInto(const char* path, char* buffer, size_t bufferSize) {
  if (buffer == nullptr || bufferSize == 0) {
    return false;
  }
  const char* devicePath = path != nullptr ? path : "";
  size_t rootLength = 0;
  const char* root = DeviceRoot(&rootLength);
  // root still points at the untrimmed text, so the precision limits what is printed.
  const int written =
      root == nullptr
          ? std::snprintf(buffer, bufferSize, "%s", devicePath)
          : std::snprintf(buffer, bufferSize, "%.*s%s%s", static_cast<int>(rootLength), root,
                          devicePath[0] == '/' ? "" : "/", devicePath);
  // snprintf returns the length without the NUL, so a result equal to bufferSize has already lost
  // a character.
  if (written < 0 || static_cast<size_t>(written) >= bufferSize) {
    buffer[0] = '\0';
    return false;
  }
  return true;
}

std::string DevicePath(const char* path) {
  const std::string devicePath = path != nullptr ? path : "";
  size_t rootLength = 0;
  const char* root = DeviceRoot(&rootLength);
  if (root == nullptr) {
    return devicePath;
  }
  std::string mapped(root, rootLength);
  // An empty path also gets the slash, giving "/tmp/dev/".
  if (devicePath.empty() || devicePath.front() != '/') {
    mapped += '/';
  }
  return mapped + devicePath;
}

}  // namespace vek
