/*
 * Holds the one status record and debug flag that this library's formatters and table functions
 * share through LibraryState(). BeginApiTable refreshes the flag from the system property, so a
 * changed property takes effect when the host next fetches the table. Formatters record their
 * results in the statuses, and ReportStatuses later hands the host a copy of them.
 */
#include "calibration/common/calibration_state.h"

#include <cstdlib>
#include <cstring>

#include "calibration/common/calibration_log.h"
#include "cutils/properties.h"
#include "sensorinterface/calibration_status_text.h"

namespace vek::calibration {
namespace {

constexpr uint32_t kHeaderValues[2] = {1, 0};
constexpr CalibrationStatus kNeverDecoded = CalibrationStatus::kNotAvailable;

// A block whose formatter has not run yet reads as kNotAvailable, which keeps it apart from a
// block that failed to decode.
CalibrationState g_calibrationState = {
    {kNeverDecoded, kNeverDecoded, kNeverDecoded, kNeverDecoded, kNeverDecoded, kNeverDecoded,
     kNeverDecoded, kNeverDecoded, {}},
    false,
};

}  // namespace

CalibrationState& LibraryState() { return g_calibrationState; }

void ReadDebugProperty() {
  char value[PROPERTY_VALUE_MAX] = {};
  // An unset property reads as "0" and leaves the dump off; "2x" parses as 2 and turns it on,
  // while "on" parses as 0.
  property_get("persist.vendor.camera.cal.debug", value, "0");
  // strtol rather than atoi: the same leading integer, without undefined
  // behaviour on values out of range.
  g_calibrationState.debugDumpEnabled = std::strtol(value, nullptr, 10) != 0;
}

bool BeginApiTable(CalibrationApiTable* table) {
  if (table == nullptr) {
    VEY_CAL_ERROR("GetEEPROMLibraryAPIs", "Null library table");
    return false;
  }
  ReadDebugProperty();
  table->headerValues[0] = kHeaderValues[0];
  table->headerValues[1] = kHeaderValues[1];
  return true;
}

void ReportStatuses(const char* getterName, CalibrationStatusRecord* status) {
  if (status == nullptr) {
    VEY_CAL_ERROR(getterName, "Null status record");
    return;
  }
  const CalibrationStatusRecord& own = g_calibrationState.statuses;
  // Copies the whole record, including the trailing member that the log line below leaves out.
  std::memcpy(status, &own, sizeof(own));
  VEY_CAL_INFO(getterName,
               "[FACTORY] [VEY_CALIBRATION] mnfStatus: %s; wbStatus: %s; afStatus: %s; "
               "lsStatus: %s; pdafStatus: %s; dualStatus:%s; oisStatus:%s; stereoCalStatus:%s",
               CalibrationStatusText(own.mnfStatus), CalibrationStatusText(own.wbStatus),
               CalibrationStatusText(own.afStatus), CalibrationStatusText(own.lsStatus),
               CalibrationStatusText(own.pdafStatus), CalibrationStatusText(own.dualStatus),
               CalibrationStatusText(own.oisStatus), CalibrationStatusText(own.stereoCalStatus));
}

}  // namespace vek::calibration
