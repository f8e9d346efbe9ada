#include "calibration/common/raw_dump.h"

#include <sys/stat.h>

#include <cstdio>

#include "calibration/common/calibration_log.h"
#include "devicepath/device_path.h"

namespace vek::calibration {
namespace {
constexpr const char* kDumpDirectory = "/data/vendor/camera/";
constexpr size_t kPathBufferSize = 128;
// The device path as opened: on the PC it sits under the device root.
constexpr size_t kOpenedPathBufferSize = 4096;
}  // namespace

void WriteRawDump(const RawDumpTarget& target, const uint8_t* image, size_t size) {
  if (target.doubleBlankStartLine) {
    VEY_CAL_INFO(target.step, " start writing file");
  } else {
    VEY_CAL_INFO(target.step, "start writing file");
  }
  char path[kPathBufferSize] = {};
  std::snprintf(path, sizeof(path), "%s%s", kDumpDirectory, target.fileName);
  // Log lines keep the device path; the file is opened where the platform
  // maps it, in a fixed buffer since the library allocates nothing. A path
  // that does not fit counts as one that cannot be opened.
  char openedPath[kOpenedPathBufferSize];
  std::FILE* file = vek::DevicePathInto(path, openedPath, sizeof(openedPath))
                        ? std::fopen(openedPath, "wb")
                        : nullptr;
  if (file != nullptr) {
    if (target.setReadableMode) {
      chmod(openedPath, 0644);
    }
    std::fwrite(image, 1, size, file);
    VEY_CAL_INFO(target.step, " Writing to %s", path);
    std::fclose(file);
  } else {
    VEY_CAL_ERROR(target.step, "Cannot open file name: %s", path);
  }
  VEY_CAL_INFO(target.step, " end writing file");
}

}  // namespace vek::calibration
