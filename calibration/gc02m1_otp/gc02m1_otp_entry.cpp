// The library's C boundary: the exported entry that fills the host's table,
// and the table's functions, each handing over to the decoder.
#include "sensorinterface/calibration_records.h"
#include "calibration/common/calibration_state.h"
#include "calibration/gc02m1_otp/otp_formatter.h"

namespace {
// The further slots this library clears (table offsets 32, 40 and 64).
constexpr size_t kClearedFurtherSlots[] = {0, 1, 4};
}  // namespace

extern "C" {

static void gc02m1_otp_format_wbdata(const uint8_t* image, uint32_t size,
                                     WbCalibrationRecord* record) noexcept {
  vek::calibration::gc02m1::FormatWbData(image, size, record);
}

static void gc02m1_otp_get_cal_status(CalibrationStatusRecord* status) noexcept {
  vek::calibration::ReportStatuses("gc02m1_otp_get_cal_status", status);
}

__attribute__((visibility("default"))) void GetEEPROMLibraryAPIs(
    CalibrationApiTable* table) noexcept {
  if (!vek::calibration::BeginApiTable(table)) {
    return;
  }
  table->format_lsc = nullptr;
  table->format_wbdata = gc02m1_otp_format_wbdata;
  for (size_t slot : kClearedFurtherSlots) {
    table->furtherSlots[slot] = nullptr;
  }
  table->format_mnf_data = nullptr;
  table->get_cal_status = gc02m1_otp_get_cal_status;
}

}  // extern "C"
