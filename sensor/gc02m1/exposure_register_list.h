// Builds the list of sensor register writes that set a gain, an exposure
// line count and a frame length, framed by the host's own register writes.
#pragma once

#include "sensorinterface/exposure_records.h"

namespace vek::gc02m1 {

class ExposureRegisterList {
 public:
  // entries: the output list's entries, with room for
  // kFilledRegisterListMaxEntries. Borrowed for the length of one call.
  explicit ExposureRegisterList(RegisterSetting* entries) : entries_(entries) {}

  // Fills the list from request (whose registerConfig is not null), raises
  // request->lineCount to the sensor's minimum and stores the entry count in
  // *count. Returns 1 when the count is below the host's limit, else 0.
  // A pre or post list whose count exceeds its entries is a corrupt request:
  // then nothing is written, *count is 0 and the result 0.
  int32_t Fill(ExposureSettingsRequest* request, uint32_t* count);

 private:
  // Whether a host entry's extraValue is copied or left as the output held it.
  enum class HostEntryExtra { kCopied, kLeftAlone };
  void AppendHostEntries(const RegisterSettingList& list, HostEntryExtra extra);
  void AppendGenerated(uint32_t registerAddress, uint32_t registerData);

  RegisterSetting* entries_;
  // The host reads the count as a 16-bit quantity.
  uint16_t count_ = 0;
};

}  // namespace vek::gc02m1
