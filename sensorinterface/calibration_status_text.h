// The names the factory log line and the host programs give the outcomes
// of decoding a calibration block.
#pragma once

#include "sensorinterface/calibration_records.h"

inline const char* CalibrationStatusText(CalibrationStatus status) {
  switch (status) {
    case CalibrationStatus::kNotAvailable:
      return "NOT_AVAILABLE";
    case CalibrationStatus::kOk:
      return "OK";
    case CalibrationStatus::kCrcFailure:
      return "CRC_FAILURE";
    case CalibrationStatus::kLimitFailure:
      return "LIMIT_FAILURE";
    case CalibrationStatus::kUnknownFailure:
      return "UNKNOWN_FAILURE";
  }
  return "UNKNOWN_FAILURE";
}
