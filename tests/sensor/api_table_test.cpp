/*
 * Checks that the sensor library's entry point fills a host's table with version values and
 * function pointers, leaves the other bytes alone, and that the functions themselves can't be
 * looked up by name.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sensor_library.h"

namespace {

using vek::test::SensorLibraryTest;

TEST_F(SensorLibraryTest, TableGetsHeaderAndFunctionsAndKeepsTheRest) {
  SensorApiTable table;
  std::memset(&table, 0xAB, sizeof(table));
  auto getApis = library_->FunctionNamed<GetSensorLibraryAPIsFunction>("GetSensorLibraryAPIs");
  getApis(&table);

  // Still the 0xAB fill, so the library must not write this field.
  EXPECT_EQ(table.leadingValue, 0xABABABABu);
  EXPECT_EQ(table.headerValues[0], 1u);
  EXPECT_EQ(table.headerValues[1], 0u);
  for (uint8_t byte : table.reserved12) EXPECT_EQ(byte, 0xAB);
  EXPECT_EQ(table.CalculateExposure, table_.CalculateExposure);
  EXPECT_EQ(table.FillExposureSettings, table_.FillExposureSettings);
}

TEST_F(SensorLibraryTest, OnlyTheEntryIsResolvableByName) {
  EXPECT_EQ(library_->Symbol("CalculateExposure"), nullptr);
  EXPECT_EQ(library_->Symbol("FillExposureSettings"), nullptr);
}

}  // namespace
