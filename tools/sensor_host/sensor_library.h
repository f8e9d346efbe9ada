// A sensor library opened by path, as the sensor-driver host opens it, with
// the table its GetSensorLibraryAPIs filled.
#pragma once

#include <memory>
#include <string>

#include "sensor/gc02m1/sensor_host_records.h"

namespace vek::sensorhost {

class SensorLibrary {
 public:
  // Null with *error set when the file does not load or lacks the entry.
  static std::unique_ptr<SensorLibrary> Open(const std::string& path, std::string* error);
  ~SensorLibrary();
  SensorLibrary(const SensorLibrary&) = delete;
  SensorLibrary& operator=(const SensorLibrary&) = delete;

  const SensorApiTable& table() const { return table_; }

 private:
  SensorLibrary(void* handle, const SensorApiTable& table) : handle_(handle), table_(table) {}

  void* handle_;
  SensorApiTable table_;
};

}  // namespace vek::sensorhost
