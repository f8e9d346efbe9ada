// Plays the sensor-driver host: opens the built GC02M1 library with dlopen
// and fills a table through GetSensorLibraryAPIs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "sensor/gc02m1/sensor_host_records.h"
#include "shared_library.h"

namespace vektest {

class SensorLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    library_ = SharedLibrary::Open(BuiltLibraryPath("com.oph.sensor.vey_gc02m1.so"), &error);
    ASSERT_NE(library_, nullptr) << error;
    auto getApis = library_->FunctionNamed<GetSensorLibraryAPIsFunction>("GetSensorLibraryAPIs");
    ASSERT_NE(getApis, nullptr);
    std::memset(&table_, 0, sizeof(table_));
    getApis(&table_);
    ASSERT_NE(table_.CalculateExposure, nullptr);
    ASSERT_NE(table_.FillExposureSettings, nullptr);
  }

  std::unique_ptr<SharedLibrary> library_;
  SensorApiTable table_;
};

}  // namespace vektest
