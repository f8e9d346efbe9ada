// Records shared with the sensor-driver host. The host owns every record; the
// library writes into them only during a call and keeps no pointer afterwards.
// Layouts are the host's, byte for byte (little-endian, 64-bit pointers).
#pragma once

#include <cstddef>
#include <cstdint>

struct ExposureRequest {
  float realGain;      // requested total gain, 1.0 = no gain
  uint32_t lineCount;  // exposure time in sensor lines
};
static_assert(offsetof(ExposureRequest, realGain) == 0);
static_assert(offsetof(ExposureRequest, lineCount) == 4);
static_assert(sizeof(ExposureRequest) == 8);

// Member names are the labels of the library's log line.
struct ExposureInfo {
  float A_Real_gain;    // analog gain as a factor
  uint32_t A_Reg_Gain;  // analog gain in units of 1/1024
  float D_Real_gain;    // digital gain as a factor
  uint32_t D_Reg_Gain;  // digital gain in units of 1/1024
  uint8_t reserved16[32];
  float ISP_Gain;      // gain left for the image signal processor
  uint32_t linecount;  // exposure line count
};
static_assert(offsetof(ExposureInfo, A_Real_gain) == 0);
static_assert(offsetof(ExposureInfo, A_Reg_Gain) == 4);
static_assert(offsetof(ExposureInfo, D_Real_gain) == 8);
static_assert(offsetof(ExposureInfo, D_Reg_Gain) == 12);
static_assert(offsetof(ExposureInfo, reserved16) == 16);
static_assert(offsetof(ExposureInfo, ISP_Gain) == 48);
static_assert(offsetof(ExposureInfo, linecount) == 52);
static_assert(sizeof(ExposureInfo) == 56);

// One register write. codePair and extraValue belong to the host; the
// library only copies them or writes the fixed values of its own entries.
struct RegisterSetting {
  uint32_t registerAddress;
  uint32_t codePair[2];
  uint8_t reserved12[4];
  uint32_t extraValue;
  uint8_t reserved20[4];
  uint32_t registerData;
  uint8_t reserved28[12];
};
static_assert(offsetof(RegisterSetting, registerAddress) == 0);
static_assert(offsetof(RegisterSetting, codePair) == 4);
static_assert(offsetof(RegisterSetting, reserved12) == 12);
static_assert(offsetof(RegisterSetting, extraValue) == 16);
static_assert(offsetof(RegisterSetting, reserved20) == 20);
static_assert(offsetof(RegisterSetting, registerData) == 24);
static_assert(offsetof(RegisterSetting, reserved28) == 28);
static_assert(sizeof(RegisterSetting) == 40);

// Entries a list inside SensorRegisterConfig has room for.
constexpr uint32_t kRegisterSettingListEntries = 10;
// Entries FillExposureSettings can write: two full host lists and its own 8.
// The list the host passes to it must have room for this many.
constexpr uint32_t kFilledRegisterListMaxEntries = 2 * kRegisterSettingListEntries + 8;

struct RegisterSettingList {
  uint32_t count;
  uint8_t reserved4[4];
  RegisterSetting entries[kRegisterSettingListEntries];
};
static_assert(offsetof(RegisterSettingList, count) == 0);
static_assert(offsetof(RegisterSettingList, reserved4) == 4);
static_assert(offsetof(RegisterSettingList, entries) == 8);
static_assert(sizeof(RegisterSettingList) == 408);

// The list FillExposureSettings fills: the same layout as RegisterSettingList
// with room for every entry the library can write. Hosts pass it as a
// RegisterSettingList*.
struct FilledRegisterSettingList {
  uint32_t count;
  uint8_t reserved4[4];
  RegisterSetting entries[kFilledRegisterListMaxEntries];
};
static_assert(offsetof(FilledRegisterSettingList, count) == 0);
static_assert(offsetof(FilledRegisterSettingList, entries) == 8);
static_assert(sizeof(FilledRegisterSettingList) == 8 + 28 * 40);

struct SensorRegisterConfig {
  RegisterSettingList preRegisters;   // written before the generated entries
  RegisterSettingList postRegisters;  // written after the generated entries
  uint32_t frameLengthAddress;        // high byte; low byte at address + 1
  uint32_t lineCountAddress;          // high byte; low byte at address + 1
  uint8_t reserved824[4];
  uint32_t gainAddress;  // base of the gain registers
};
static_assert(offsetof(SensorRegisterConfig, preRegisters) == 0);
static_assert(offsetof(SensorRegisterConfig, postRegisters) == 408);
static_assert(offsetof(SensorRegisterConfig, frameLengthAddress) == 816);
static_assert(offsetof(SensorRegisterConfig, lineCountAddress) == 820);
static_assert(offsetof(SensorRegisterConfig, reserved824) == 824);
static_assert(offsetof(SensorRegisterConfig, gainAddress) == 828);
static_assert(sizeof(SensorRegisterConfig) == 832);

struct ExposureSettingsRequest {
  SensorRegisterConfig* registerConfig;
  uint32_t gain;  // analog register gain in units of 1/1024
  uint8_t reserved12[4];
  uint32_t lineCount;         // raised to at least 4 and written back
  uint32_t frameLengthLines;  // frame length in lines
};
static_assert(offsetof(ExposureSettingsRequest, registerConfig) == 0);
static_assert(offsetof(ExposureSettingsRequest, gain) == 8);
static_assert(offsetof(ExposureSettingsRequest, reserved12) == 12);
static_assert(offsetof(ExposureSettingsRequest, lineCount) == 16);
static_assert(offsetof(ExposureSettingsRequest, frameLengthLines) == 20);
static_assert(sizeof(ExposureSettingsRequest) == 24);

// Both return 1 on success and 0 on failure.
using CalculateExposureFunction = int32_t (*)(ExposureInfo* out, const ExposureRequest* in);
using FillExposureSettingsFunction = int32_t (*)(RegisterSettingList* out,
                                                 ExposureSettingsRequest* in);

// Filled by GetSensorLibraryAPIs; members it does not write keep the host's values.
struct SensorApiTable {
  uint32_t leadingValue;
  uint32_t headerValues[2];
  uint8_t reserved12[4];
  CalculateExposureFunction CalculateExposure;
  FillExposureSettingsFunction FillExposureSettings;
};
static_assert(offsetof(SensorApiTable, leadingValue) == 0);
static_assert(offsetof(SensorApiTable, headerValues) == 4);
static_assert(offsetof(SensorApiTable, reserved12) == 12);
static_assert(offsetof(SensorApiTable, CalculateExposure) == 16);
static_assert(offsetof(SensorApiTable, FillExposureSettings) == 24);
static_assert(sizeof(SensorApiTable) == 32);

using GetSensorLibraryAPIsFunction = void (*)(SensorApiTable* table);
