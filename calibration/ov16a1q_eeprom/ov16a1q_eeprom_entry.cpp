// The library's C boundary: the exported entry that fills the host's table,
// and the table's functions, each handing over to its formatter.
#include "sensorinterface/calibration_records.h"
#include "calibration/common/calibration_state.h"
#include "calibration/ov16a1q_eeprom/eeprom_formatters.h"

extern "C" {

static void vey_gt24p64e_ov16a_format_wbdata(const uint8_t* image, uint32_t size,
                                             WbCalibrationRecord* record) noexcept {
  vek::calibration::ov16a1q::FormatWbData(image, size, record);
}

static void vey_gt24p64e_ov16a_format_mnf_data(const uint8_t* image, uint32_t size,
                                               ManufacturingInfoRecord* record) noexcept {
  vek::calibration::ov16a1q::FormatMnfData(image, size, record);
}

static void vey_gt24p64e_ov16a_format_lsc(const uint8_t* image, uint32_t size,
                                          LscCalibrationRecord* record) noexcept {
  vek::calibration::ov16a1q::FormatLsc(image, size, record);
}

static void vey_gt24p64e_ov16a_get_cal_status(CalibrationStatusRecord* status) noexcept {
  vek::calibration::ReportStatuses("vey_gt24p64e_ov16a_get_cal_status", status);
}

// Slots this library does not supply keep what the host put there.
__attribute__((visibility("default"))) void GetEEPROMLibraryAPIs(
    CalibrationApiTable* table) noexcept {
  if (!vek::calibration::BeginApiTable(table)) {
    return;
  }
  table->format_lsc = vey_gt24p64e_ov16a_format_lsc;
  table->format_wbdata = vey_gt24p64e_ov16a_format_wbdata;
  table->format_mnf_data = vey_gt24p64e_ov16a_format_mnf_data;
  table->get_cal_status = vey_gt24p64e_ov16a_get_cal_status;
}

}  // extern "C"
