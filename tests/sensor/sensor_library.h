// Plays the sensor-driver host: opens the built GC02M1 library with dlopen
// and fills a table through GetSensorLibraryAPIs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/sensor_library.h"
#include "shared_library.h"

namespace vektest {

class SensorLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    sensor_ = vekhost::SensorLibrary::Open(BuiltLibraryPath("com.oph.sensor.vey_gc02m1.so"),
                                           &error);
    ASSERT_NE(sensor_, nullptr) << error;
    table_ = sensor_->table();
    library_ = &sensor_->library();
  }

  std::unique_ptr<vekhost::SensorLibrary> sensor_;
  const SharedLibrary* library_ = nullptr;
  SensorApiTable table_;
};

}  // namespace vektest
