// The process-wide state of a calibration library: its status record and
// the debug switch. Each library builds these sources in on its own, so
// each has its own state, created at load and gone at unload. The host makes
// one call at a time, so no lock guards it.
#pragma once

#include "sensorinterface/calibration_records.h"

namespace vek::calibration {

struct CalibrationState {
  CalibrationStatusRecord statuses;
  bool debugDumpEnabled;
};

CalibrationState& LibraryState();

// Re-reads "persist.vendor.camera.cal.debug": any non-zero leading integer
// enables the raw dump.
void ReadDebugProperty();

// The start of GetEEPROMLibraryAPIs in both libraries: refuses a null
// table (logged), re-reads the debug property and writes the header values.
// The library then writes its own slots.
bool BeginApiTable(CalibrationApiTable* table);

// Copies the statuses out and logs the factory status line under getterName.
void ReportStatuses(const char* getterName, CalibrationStatusRecord* status);

}  // namespace vek::calibration
