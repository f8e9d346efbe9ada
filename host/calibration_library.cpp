/*
 * Opens a shared library and resolves its entry function before building the wrapper, so a
 * CalibrationLibrary that exists has a non-null entry; either failure yields null.
 */
#include "host/calibration_library.h"

namespace vek::host {

std::unique_ptr<CalibrationLibrary> CalibrationLibrary::Open(const std::string& path,
                                                             std::string* error) {
  std::unique_ptr<SharedLibrary> library = SharedLibrary::Open(path, error);
  if (library == nullptr) {
    return nullptr;
  }
  const auto entry =
      library->FunctionNamed<GetEEPROMLibraryAPIsFunction>("GetEEPROMLibraryAPIs");
  if (entry == nullptr) {
    if (error != nullptr) *error = path + " has no GetEEPROMLibraryAPIs";
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot call it.
  return std::unique_ptr<CalibrationLibrary>(new CalibrationLibrary(std::move(library), entry));
}

}  // namespace vek::host
