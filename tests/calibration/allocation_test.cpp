// The calibration libraries allocate nothing, also while writing a raw dump.
// This host program counts every allocation made through its own operator
// new, which the loaded libraries share with it.
#include <android/log.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "calibration/images/calibration_images.h"
#include "counting_allocator.h"
#include "host/calibration_library.h"
#include "host/shared_library.h"

namespace {

using vek::calibration_images::EepromImage;
using vek::calibration_images::OtpImage;

// Counts the libraries' log lines without allocating.
std::atomic<int> g_logLines{0};
// Ignores the message on purpose, since storing it would allocate and show up in the count that
// the tests compare with zero.
void CountLine(const __android_logger_data*, const char*) { g_logLines++; }

class CalibrationAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vek_calibration_allocation_XXXXXX";
    // mkdtemp writes the unique name over the X's, so the pattern has to be a writable array and
    // not a string literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/data/vendor/camera");
    // Has to be on disk before Load, because the library reads the property while it fills the
    // table. With the value 1 the format calls also write the raw dump that the tests look for.
    std::ofstream(root_ + "/build.prop") << "persist.vendor.camera.cal.debug=1\n";
    setenv("VEK_DEVICE_ROOT", root_.c_str(), 1);
    setenv("VEK_PROPERTY_FILE", (root_ + "/build.prop").c_str(), 1);
    // The logger is one setting for the whole process, so TearDown puts the stderr logger back for
    // later tests.
    __android_log_set_logger(&CountLine);
  }
  void TearDown() override {
    __android_log_set_logger(&__android_log_stderr_logger);
    unsetenv("VEK_DEVICE_ROOT");
    unsetenv("VEK_PROPERTY_FILE");
    std::filesystem::remove_all(root_);
  }
  // Runs before the first AllocationCount reading, because the path and error strings built here
  // allocate through the shared operator new.
  void Load(const char* fileName) {
    std::string error;
    library_ = vek::host::CalibrationLibrary::Open(vek::host::BuiltLibraryPath(fileName), &error);
    ASSERT_NE(library_, nullptr) << error;
    library_->FillTable(&table_);
  }
  // Joins strings and so allocates. Call it only after the allocation difference has been taken.
  bool Dumped(const char* fileName) const {
    return std::filesystem::exists(root_ + "/data/vendor/camera/" + fileName);
  }

  std::string root_;
  std::unique_ptr<vek::host::CalibrationLibrary> library_;
  CalibrationApiTable table_{};
};

TEST_F(CalibrationAllocation, EepromFormattersAndDumpAllocateNothing) {
  Load("com.vey.eeprom.vey_gt24p64e_ov16a1q_eeprom.so");
  const EepromImage image = EepromImage().withCrc();
  ManufacturingInfoRecord mnf{};
  WbCalibrationRecord wb{};
  LscCalibrationRecord lsc{};
  CalibrationStatusRecord statuses{};
  const int linesBefore = g_logLines.load();
  // Read last before the table calls, so that the image, the records and the loading stay outside
  // the counted stretch.
  const int before = vek::test::AllocationCount();
  table_.format_mnf_data(image.data(), image.size(), &mnf);
  table_.format_wbdata(image.data(), image.size(), &wb);
  table_.format_lsc(image.data(), image.size(), &lsc);
  table_.get_cal_status(&statuses);
  // Kept in a local before the first EXPECT, since the test framework may allocate by itself.
  const int allocations = vek::test::AllocationCount() - before;
  EXPECT_EQ(allocations, 0);
  // Shows that logging really took place, so a count of zero cannot come from a path that stayed
  // silent.
  EXPECT_GT(g_logLines.load(), linesBefore);
  EXPECT_TRUE(Dumped("vey_gt24p64e_ov16a_cali_dump.bin"));
  EXPECT_EQ(statuses.mnfStatus, CalibrationStatus::kOk);
}

TEST_F(CalibrationAllocation, OtpFormatterAndDumpAllocateNothing) {
  Load("com.vey.eeprom.vey_kestrel_gc02m1_otp.so");
  const OtpImage image = OtpImage().flags(0x40).page(0, {0x800, 0x800, 0x900, 0x900}).withCrc();
  WbCalibrationRecord wb{};
  CalibrationStatusRecord statuses{};
  const int before = vek::test::AllocationCount();
  table_.format_wbdata(image.data(), image.size(), &wb);
  table_.get_cal_status(&statuses);
  const int allocations = vek::test::AllocationCount() - before;
  EXPECT_EQ(allocations, 0);
  EXPECT_TRUE(Dumped("vey_gc02m1_otp_cali_dump.bin"));
  // A kOk status means the image was decoded, so the count covers the full path and not an early
  // exit on a bad CRC.
  EXPECT_EQ(statuses.wbStatus, CalibrationStatus::kOk);
}

}  // namespace
