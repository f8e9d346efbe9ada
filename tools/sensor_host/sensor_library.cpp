/*
 * Loads a sensor library and hands out its function table only when both calls the host needs are
 * present.
 */
#include "sensor_library.h"

#include <dlfcn.h>

namespace vek::sensorhost {

std::unique_ptr<SensorLibrary> SensorLibrary::Open(const std::string& path, std::string* error) {
  // RTLD_NOW makes unresolved symbols fail here instead of at the first call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    *error = text != nullptr ? text : "dlopen failed";
    return nullptr;
  }
  auto getApis = reinterpret_cast<GetSensorLibraryAPIsFunction>(
      dlsym(handle, "GetSensorLibraryAPIs"));
  // Zeroed so that a missing entry function and a partly filled table both fail the null check
  // below.
  SensorApiTable table{};
  if (getApis != nullptr) getApis(&table);
  if (table.CalculateExposure == nullptr || table.FillExposureSettings == nullptr) {
    *error = path + ": no GetSensorLibraryAPIs or an incomplete table";
    dlclose(handle);
    return nullptr;
  }
  return std::unique_ptr<SensorLibrary>(new SensorLibrary(handle, table));
}

SensorLibrary::~SensorLibrary() { dlclose(handle_); }

}  // namespace vek::sensorhost
