// A sensor library opened by path, as the sensor-driver host opens it, with
// the table its GetSensorLibraryAPIs filled.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "host/shared_library.h"
#include "sensor/gc02m1/sensor_host_records.h"

namespace vek::sensorhost {

class SensorLibrary {
 public:
  // Null with *error set when the file does not load or lacks the entry.
  static std::unique_ptr<SensorLibrary> Open(const std::string& path, std::string* error);

  const SensorApiTable& table() const { return table_; }

 private:
  SensorLibrary(std::unique_ptr<vekhost::SharedLibrary> library, const SensorApiTable& table)
      : library_(std::move(library)), table_(table) {}

  std::unique_ptr<vekhost::SharedLibrary> library_;
  SensorApiTable table_;
};

}  // namespace vek::sensorhost
