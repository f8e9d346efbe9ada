// Where a device path such as "/data/vendor/camera/x.bin" is opened.
//
// On the phone, the path itself. On the PC, when the environment variable
// VEK_DEVICE_ROOT is set and not empty, the same path under that folder, so
// that hosts and tests never write outside a folder of their own. Log lines
// keep the device path.
#pragma once

#include <cstddef>
#include <string>

namespace vek {

std::string DevicePath(const char* path);

// The same into a caller's buffer, for code that must not allocate; false
// (and an empty buffer) when the result does not fit.
bool DevicePathInto(const char* path, char* buffer, size_t bufferSize);

}  // namespace vek
