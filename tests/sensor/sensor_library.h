// Plays the sensor-driver host: opens the built GC02M1 library with dlopen
// and fills a table through GetSensorLibraryAPIs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/sensor_library.h"
#include "host/shared_library.h"

namespace vek::test {

class SensorLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    sensor_ = vek::host::SensorLibrary::Open(
        vek::host::BuiltLibraryPath("com.oph.sensor.vey_gc02m1.so"), &error);
    ASSERT_NE(sensor_, nullptr) << error;
    table_ = sensor_->table();
    library_ = &sensor_->library();
  }

  std::unique_ptr<vek::host::SensorLibrary> sensor_;
  const vek::host::SharedLibrary* library_ = nullptr;
  SensorApiTable table_;
};

}  // namespace vek::test
