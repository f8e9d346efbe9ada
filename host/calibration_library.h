// A calibration library opened by path, as the sensor-driver host opens it,
// and entered through GetEEPROMLibraryAPIs.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "host/shared_library.h"
#include "sensorinterface/calibration_records.h"

namespace vek::host {

class CalibrationLibrary {
 public:
  // Null with *error set when the file does not load or lacks the entry.
  static std::unique_ptr<CalibrationLibrary> Open(const std::string& path, std::string* error);

  // Calls GetEEPROMLibraryAPIs on a host-owned table, as the host does at
  // load and again at each reconfiguration.
  void FillTable(CalibrationApiTable* table) const { entry_(table); }
  GetEEPROMLibraryAPIsFunction entry() const { return entry_; }
  const SharedLibrary& library() const { return *library_; }

 private:
  CalibrationLibrary(std::unique_ptr<SharedLibrary> library, GetEEPROMLibraryAPIsFunction entry)
      : library_(std::move(library)), entry_(entry) {}

  std::unique_ptr<SharedLibrary> library_;
  GetEEPROMLibraryAPIsFunction entry_;
};

}  // namespace vek::host
