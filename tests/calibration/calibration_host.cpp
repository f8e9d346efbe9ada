/*
 * Runs one calibration library inside a throwaway device root and reads back what it did. SetUp
 * makes the folder and points two environment variables at it, Load lets the library's entry fill
 * the table, and tests call the formatters through that table. Results come back as statuses,
 * files under the root and captured log lines. Load has to come before Reconfigure and Statuses,
 * because both call through pointers that it sets.
 */
#include "calibration_host.h"

#include <android/log.h>
#include <stdlib.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "devicepath/device_path.h"

namespace vek::test {

void CalibrationHostTest::SetUp() {
  char pattern[] = "/tmp/vek_calibration_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  root_ = pattern;
  std::filesystem::create_directories(root_ + "/data/vendor/camera");
  setenv("VEK_DEVICE_ROOT", root_.c_str(), 1);
  setenv("VEK_PROPERTY_FILE", (root_ + "/build.prop").c_str(), 1);
}

void CalibrationHostTest::TearDown() {
  // The library goes first, while its folder and variables still exist. The pointers left in
  // entry_ and table_ must not be called afterwards.
  library_.reset();
  unsetenv("VEK_DEVICE_ROOT");
  unsetenv("VEK_PROPERTY_FILE");
  std::filesystem::remove_all(root_);
}

void CalibrationHostTest::SetDebugProperty(const std::string& value) {
  // Opening the stream truncates the file, so the new value replaces an earlier one. The temporary
  // stream closes at the end of the statement, which puts the text on disk before the next Load.
  std::ofstream(root_ + "/build.prop") << "persist.vendor.camera.cal.debug=" << value << "\n";
}

void CalibrationHostTest::Load(const char* fileName, const CalibrationApiTable& initial) {
  std::string error;
  library_ = vek::host::CalibrationLibrary::Open(vek::host::BuiltLibraryPath(fileName), &error);
  ASSERT_NE(library_, nullptr) << error;
  entry_ = library_->entry();
  table_ = initial;
  entry_(&table_);
}

void CalibrationHostTest::Reconfigure() { entry_(&table_); }

CalibrationStatusRecord CalibrationHostTest::Statuses() {
  CalibrationStatusRecord statuses;
  // A field that the library does not write then reads as 0xAB bytes and not as a plausible
  // status.
  std::memset(&statuses, 0xAB, sizeof(statuses));
  table_.get_cal_status(&statuses);
  return statuses;
}

std::string CalibrationHostTest::OnDisk(const char* devicePath) const {
  return vek::DevicePath(devicePath);
}

bool CalibrationHostTest::Exists(const char* devicePath) const {
  return std::filesystem::exists(OnDisk(devicePath));
}

std::string CalibrationHostTest::ReadFile(const char* devicePath) const {
  // A file that cannot be opened gives an empty string, just as an empty file does; Exists tells
  // the two apart.
  std::ifstream file(OnDisk(devicePath), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void CalibrationHostTest::RemoveFile(const char* devicePath) const {
  std::filesystem::remove(OnDisk(devicePath));
}

size_t CalibrationHostTest::Logged(int priority, const std::string& step,
                                   const std::string& tail) const {
  size_t count = 0;
  for (const LogLine& line : logs_.AndroidLines()) {
    const std::string& text = line.message;
    if (line.tag != "VEY_CAL" || line.priority != priority || text.rfind(step + ":", 0) != 0) {
      continue;
    }
    // Skips the source line number, which changes with every edit of the library. For the step
    // "check_crc16" the digits start at index 12. At least one digit is required, and the rest
    // must equal tail to the last character, a newline included.
    size_t position = step.size() + 1;
    const size_t digitsStart = position;
    while (position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]))) {
      ++position;
    }
    if (position > digitsStart && text.compare(position, std::string::npos, tail) == 0) {
      ++count;
    }
  }
  return count;
}

size_t CalibrationHostTest::LoggedAt(int priority) const {
  size_t count = 0;
  for (const LogLine& line : logs_.AndroidLines()) {
    if (line.tag == "VEY_CAL" && line.priority == priority) ++count;
  }
  return count;
}

std::string ImageBytes(const uint8_t* data, size_t size) {
  // The explicit size keeps zero bytes, which would otherwise end the string early.
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace vek::test
