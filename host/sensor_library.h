// A sensor library opened by path, as the sensor-driver host opens it, with
// the table its GetSensorLibraryAPIs filled.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "host/shared_library.h"
#include "sensorinterface/exposure_records.h"

namespace vek::host {

class SensorLibrary {
 public:
  // Null with *error set when the file does not load or lacks the entry.
  static std::unique_ptr<SensorLibrary> Open(const std::string& path, std::string* error);

  const SensorApiTable& table() const { return table_; }
  const SharedLibrary& library() const { return *library_; }

 private:
  SensorLibrary(std::unique_ptr<SharedLibrary> library, const SensorApiTable& table)
      : library_(std::move(library)), table_(table) {}

  std::unique_ptr<SharedLibrary> library_;
  SensorApiTable table_;
};

}  // namespace vek::host
