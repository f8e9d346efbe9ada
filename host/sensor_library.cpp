/*
 * Loads a library, has its exported function fill a table, and gives both to one object, so the
 * table's function pointers stay valid while that object lives.
 */
#include "host/sensor_library.h"

#include <utility>

namespace vek::host {

std::unique_ptr<SensorLibrary> SensorLibrary::Open(const std::string& path, std::string* error) {
  std::unique_ptr<SharedLibrary> library = SharedLibrary::Open(path, error);
  if (library == nullptr) {
    return nullptr;
  }
  const auto getApis =
      library->FunctionNamed<GetSensorLibraryAPIsFunction>("GetSensorLibraryAPIs");
  // Zeroed so that slots left unfilled read as null below.
  SensorApiTable table{};
  if (getApis != nullptr) getApis(&table);
  if (table.CalculateExposure == nullptr || table.FillExposureSettings == nullptr) {
    if (error != nullptr) *error = path + ": no GetSensorLibraryAPIs or an incomplete table";
    return nullptr;
  }
  return std::unique_ptr<SensorLibrary>(new SensorLibrary(std::move(library), table));
}

}  // namespace vek::host
