#include "sensor/gc02m1/exposure_register_list.h"

#include <algorithm>

#include "sensor/gc02m1/analog_gain_steps.h"
#include "sensor/gc02m1/sensor_log.h"

namespace vek::gc02m1 {
namespace {

// Written with 0 ahead of the exposure registers.
constexpr uint32_t kPageSelectAddress = 0xFE;
constexpr uint32_t kMinLineCount = 4;
// Offsets of the gain registers from the host's gain base address; the
// digital gain's high bits sit one register below the base.
constexpr uint32_t kAnalogGainOffset = 4;
constexpr uint32_t kDigitalGainHighBelowBase = 1;
constexpr uint32_t kGainUnit = 1024;
// A list of this many entries or more is reported as a failure.
constexpr uint16_t kCountLimit = 50;

uint32_t HighBits(uint32_t value) { return (value >> 8) & 0x3F; }
uint32_t LowByte(uint32_t value) { return value & 0xFF; }

// A host list holds at most kRegisterSettingListEntries; a larger count
// marks a corrupt request, and reading that many would run past the list.
bool HostListFits(const RegisterSettingList& list, const char* listName) {
  if (list.count <= kRegisterSettingListEntries) return true;
  GC02M1_LOG("FillExposureSettings, %s count=%u exceeds %u entries", listName, list.count,
             kRegisterSettingListEntries);
  return false;
}

}  // namespace

int32_t ExposureRegisterList::Fill(ExposureSettingsRequest* request, uint32_t* count) {
  const SensorRegisterConfig& config = *request->registerConfig;
  // Checked before anything is written: a corrupt request leaves an empty
  // list and its own record as they were, so the host cannot take a part
  // of a list for the whole.
  const bool preFits = HostListFits(config.preRegisters, "preRegisters");
  const bool postFits = HostListFits(config.postRegisters, "postRegisters");
  if (!preFits || !postFits) {
    *count = 0;
    return 0;
  }
  AppendHostEntries(config.preRegisters, HostEntryExtra::kCopied);

  request->lineCount = std::max(request->lineCount, kMinLineCount);
  const uint32_t lineCount = request->lineCount;
  const uint32_t frameLength = request->frameLengthLines;

  AppendGenerated(kPageSelectAddress, 0);
  AppendGenerated(config.frameLengthAddress, HighBits(frameLength));
  AppendGenerated(config.frameLengthAddress + 1, LowByte(frameLength));
  AppendGenerated(config.lineCountAddress, HighBits(lineCount));
  AppendGenerated(config.lineCountAddress + 1, LowByte(lineCount));
  GC02M1_LOG("FillExposureSettings, reg_fline=%d, reg_line=%d", static_cast<int>(frameLength),
             static_cast<int>(lineCount));

  const uint32_t gain = request->gain;
  const AnalogGainStep& step = AnalogGainStepFor(gain);
  // The part of the gain above the chosen step, in units of 1/1024; unsigned
  // 32-bit arithmetic, truncated.
  const uint32_t digitalGain = gain * kGainUnit / step.stepGain;
  const uint32_t digitalHigh = HighBits(digitalGain);
  const uint32_t digitalLow = LowByte(digitalGain);
  AppendGenerated(config.gainAddress + kAnalogGainOffset, step.code);
  AppendGenerated(config.gainAddress - kDigitalGainHighBelowBase, digitalHigh);
  AppendGenerated(config.gainAddress, digitalLow);
  GC02M1_LOG("FillExposureSettings, gain=%d, gain_b6=%d, gain_b1=%d, gain_b2=%d\n",
             static_cast<int>(gain), static_cast<int>(step.code), static_cast<int>(digitalHigh),
             static_cast<int>(digitalLow));

  // Unlike the pre entries, the post entries' extraValue is left as the
  // output list held it.
  AppendHostEntries(config.postRegisters, HostEntryExtra::kLeftAlone);

  *count = count_;
  return count_ < kCountLimit ? 1 : 0;
}

void ExposureRegisterList::AppendHostEntries(const RegisterSettingList& list,
                                             HostEntryExtra extra) {
  for (uint32_t index = 0; index < list.count; ++index) {
    const RegisterSetting& source = list.entries[index];
    RegisterSetting& target = entries_[count_++];
    target.registerAddress = source.registerAddress;
    target.codePair[0] = source.codePair[0];
    target.codePair[1] = source.codePair[1];
    if (extra == HostEntryExtra::kCopied) {
      target.extraValue = source.extraValue;
    }
    target.registerData = source.registerData;
  }
}

void ExposureRegisterList::AppendGenerated(uint32_t registerAddress, uint32_t registerData) {
  RegisterSetting& target = entries_[count_++];
  target.registerAddress = registerAddress;
  target.codePair[0] = 1;
  target.codePair[1] = 1;
  target.extraValue = 0;
  target.registerData = registerData;
}

}  // namespace vek::gc02m1
