// Records exchanged with the sensor-driver host. The host owns every record;
// a library writes into one only during a call and keeps no pointer to it.
// Multi-byte members are in the host's native byte order.
#pragma once

#include <cstddef>
#include <cstdint>

// Outcome of decoding one calibration block, as the host reads it.
enum class CalibrationStatus : int32_t {
  kNotAvailable = -1,  // the block was never decoded
  kOk = 0,
  kCrcFailure = 1,      // checksum mismatch, or no usable OTP page
  kLimitFailure = 2,    // implausible values (limits, a zero golden value)
  kUnknownFailure = 3,  // the raw image had the wrong size (or was missing)
};
static_assert(sizeof(CalibrationStatus) == 4);

struct WbCalibrationRecord {
  uint32_t isValid;
  uint32_t kindCode;
  float rOverG;
  float bOverG;
  float grOverGb;
};
static_assert(offsetof(WbCalibrationRecord, isValid) == 0);
static_assert(offsetof(WbCalibrationRecord, kindCode) == 4);
static_assert(offsetof(WbCalibrationRecord, rOverG) == 8);
static_assert(offsetof(WbCalibrationRecord, bOverG) == 12);
static_assert(offsetof(WbCalibrationRecord, grOverGb) == 16);
static_assert(sizeof(WbCalibrationRecord) == 20);

constexpr size_t kLscTableCount = 4;
constexpr size_t kLscMeshPointCount = 221;

struct LscCalibrationRecord {
  uint32_t isValid;
  uint32_t kindCode;
  uint16_t meshPointCount;
  uint16_t unused;  // never written by the libraries
  float lscTable[kLscTableCount][kLscMeshPointCount];
};
static_assert(offsetof(LscCalibrationRecord, isValid) == 0);
static_assert(offsetof(LscCalibrationRecord, kindCode) == 4);
static_assert(offsetof(LscCalibrationRecord, meshPointCount) == 8);
static_assert(offsetof(LscCalibrationRecord, unused) == 10);
static_assert(offsetof(LscCalibrationRecord, lscTable) == 12);
static_assert(offsetof(LscCalibrationRecord, lscTable[1]) == 896);
static_assert(offsetof(LscCalibrationRecord, lscTable[2]) == 1780);
static_assert(offsetof(LscCalibrationRecord, lscTable[3]) == 2664);
static_assert(sizeof(LscCalibrationRecord) == 3548);

// Ten NUL-terminated texts of at most 39 characters each.
constexpr size_t kManufacturingTextSize = 40;

struct ManufacturingInfoRecord {
  char integrator[kManufacturingTextSize];
  char serialNumber[kManufacturingTextSize];
  char reservedText[kManufacturingTextSize];  // never written by the libraries
  char tableRevision[kManufacturingTextSize];
  char partNumber[kManufacturingTextSize];
  char actuatorId[kManufacturingTextSize];
  char lensId[kManufacturingTextSize];
  char factoryId[kManufacturingTextSize];
  char manufactureLine[kManufacturingTextSize];
  char manufactureDate[kManufacturingTextSize];
};
static_assert(offsetof(ManufacturingInfoRecord, integrator) == 0);
static_assert(offsetof(ManufacturingInfoRecord, serialNumber) == 40);
static_assert(offsetof(ManufacturingInfoRecord, reservedText) == 80);
static_assert(offsetof(ManufacturingInfoRecord, tableRevision) == 120);
static_assert(offsetof(ManufacturingInfoRecord, partNumber) == 160);
static_assert(offsetof(ManufacturingInfoRecord, actuatorId) == 200);
static_assert(offsetof(ManufacturingInfoRecord, lensId) == 240);
static_assert(offsetof(ManufacturingInfoRecord, factoryId) == 280);
static_assert(offsetof(ManufacturingInfoRecord, manufactureLine) == 320);
static_assert(offsetof(ManufacturingInfoRecord, manufactureDate) == 360);
static_assert(sizeof(ManufacturingInfoRecord) == 400);

struct CalibrationStatusRecord {
  CalibrationStatus mnfStatus;
  CalibrationStatus wbStatus;
  CalibrationStatus afStatus;
  CalibrationStatus lsStatus;
  CalibrationStatus pdafStatus;
  CalibrationStatus dualStatus;
  CalibrationStatus oisStatus;
  CalibrationStatus stereoCalStatus;
  uint8_t reservedTail[12];  // always zero
};
static_assert(offsetof(CalibrationStatusRecord, mnfStatus) == 0);
static_assert(offsetof(CalibrationStatusRecord, wbStatus) == 4);
static_assert(offsetof(CalibrationStatusRecord, afStatus) == 8);
static_assert(offsetof(CalibrationStatusRecord, lsStatus) == 12);
static_assert(offsetof(CalibrationStatusRecord, pdafStatus) == 16);
static_assert(offsetof(CalibrationStatusRecord, dualStatus) == 20);
static_assert(offsetof(CalibrationStatusRecord, oisStatus) == 24);
static_assert(offsetof(CalibrationStatusRecord, stereoCalStatus) == 28);
static_assert(offsetof(CalibrationStatusRecord, reservedTail) == 32);
static_assert(sizeof(CalibrationStatusRecord) == 44);

// A formatter decodes one block of the raw image (read only, size in bytes)
// into the host's record and returns nothing; the outcome is its status.
extern "C" {
typedef void (*CalibrationLscFormatter)(const uint8_t* image, uint32_t size,
                                        LscCalibrationRecord* record);
typedef void (*CalibrationWbFormatter)(const uint8_t* image, uint32_t size,
                                       WbCalibrationRecord* record);
typedef void (*CalibrationMnfFormatter)(const uint8_t* image, uint32_t size,
                                        ManufacturingInfoRecord* record);
typedef void (*CalibrationStatusGetter)(CalibrationStatusRecord* status);
}

// Filled by GetEEPROMLibraryAPIs; members a library does not supply keep
// what the host put there unless the library clears them.
struct CalibrationApiTable {
  uint32_t leadingValue;
  uint32_t headerValues[2];
  uint32_t unused;
  CalibrationLscFormatter format_lsc;
  CalibrationWbFormatter format_wbdata;
  void* furtherSlots[6];  // at 32, 40, 48, 56, 64, 72
  CalibrationMnfFormatter format_mnf_data;
  CalibrationStatusGetter get_cal_status;
};
static_assert(offsetof(CalibrationApiTable, leadingValue) == 0);
static_assert(offsetof(CalibrationApiTable, headerValues) == 4);
static_assert(offsetof(CalibrationApiTable, headerValues[1]) == 8);
static_assert(offsetof(CalibrationApiTable, unused) == 12);
static_assert(offsetof(CalibrationApiTable, format_lsc) == 16);
static_assert(offsetof(CalibrationApiTable, format_wbdata) == 24);
static_assert(offsetof(CalibrationApiTable, furtherSlots) == 32);
static_assert(offsetof(CalibrationApiTable, furtherSlots[5]) == 72);
static_assert(offsetof(CalibrationApiTable, format_mnf_data) == 80);
static_assert(offsetof(CalibrationApiTable, get_cal_status) == 88);
static_assert(sizeof(CalibrationApiTable) == 96);

// The one exported function of each calibration library.
extern "C" typedef void (*GetEEPROMLibraryAPIsFunction)(CalibrationApiTable* table);
