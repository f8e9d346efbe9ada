// Plays the sensor-driver host for one calibration library in a test: loads
// the built library with dlopen, fills a host-owned table through its entry
// and gives every test its own folder for properties and device files.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/calibration_library.h"
#include "log_capture.h"
#include "host/shared_library.h"

namespace vek::test {

constexpr const char* kEepromLibrary = "com.vey.eeprom.vey_gt24p64e_ov16a1q_eeprom.so";
constexpr const char* kOtpLibrary = "com.vey.eeprom.vey_kestrel_gc02m1_otp.so";
constexpr const char* kEepromDump = "/data/vendor/camera/vey_gt24p64e_ov16a_cali_dump.bin";
constexpr const char* kOtpDump = "/data/vendor/camera/vey_gc02m1_otp_cali_dump.bin";
constexpr uint32_t kOtpSize = 17;

class CalibrationHostTest : public ::testing::Test {
 protected:
  // A fresh folder as VEK_DEVICE_ROOT (with /data/vendor/camera in it) and
  // a property file in it as VEK_PROPERTY_FILE, without properties yet.
  void SetUp() override;
  void TearDown() override;

  // Writes "persist.vendor.camera.cal.debug=<value>"; read at the next Load
  // or Reconfigure.
  void SetDebugProperty(const std::string& value);
  // Opens the library and calls GetEEPROMLibraryAPIs on table(), which
  // starts as initial.
  void Load(const char* fileName, const CalibrationApiTable& initial = CalibrationApiTable{});
  // Calls GetEEPROMLibraryAPIs again on the same table.
  void Reconfigure();

  const CalibrationApiTable& table() const { return table_; }
  GetEEPROMLibraryAPIsFunction entry() const { return entry_; }
  CalibrationStatusRecord Statuses();

  // Where a device path lands in this test's folder.
  std::string OnDisk(const char* devicePath) const;
  bool Exists(const char* devicePath) const;
  std::string ReadFile(const char* devicePath) const;
  void RemoveFile(const char* devicePath) const;

  // Android log lines under "VEY_CAL" with this priority reading
  // "<step>:<line number><tail>"; tail is the format after "%s:%d".
  size_t Logged(int priority, const std::string& step, const std::string& tail) const;
  // Lines of this priority, whatever their text.
  size_t LoggedAt(int priority) const;

  LogCapture logs_;
  std::string root_;

 private:
  std::unique_ptr<vek::host::CalibrationLibrary> library_;
  GetEEPROMLibraryAPIsFunction entry_ = nullptr;
  CalibrationApiTable table_{};
};

std::string ImageBytes(const uint8_t* data, size_t size);

}  // namespace vek::test
