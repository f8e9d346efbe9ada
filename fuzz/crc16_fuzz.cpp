// check_crc16 against the table-driven reference: the answer is 1 exactly
// when the reference equals the straight or the reflected checksum, and the
// routine reads only the bytes it is given (the copy is sized exactly).
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "calibration/common/crc16.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vek::fuzz::SilenceLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // 0: a reference taken from the input; 1 and 2: the block's own checksum,
  // straight or reflected, so that the match branch is reached.
  const uint8_t mode = input.ConsumeIntegralInRange<uint8_t>(0, 2);
  const uint16_t randomReference = input.ConsumeIntegral<uint16_t>();
  const std::vector<uint8_t> block = input.ConsumeRemainingBytes<uint8_t>();
  const uint16_t straight = vek::fuzz::ReferenceCrcStraight(block.data(), block.size());
  const uint16_t reflected = vek::fuzz::ReferenceCrcReflected(block.data(), block.size());
  const uint16_t reference = mode == 0 ? randomReference : mode == 1 ? straight : reflected;

  const auto checksums = vek::calibration::ComputeCrc16Checksums(
      block.data(), static_cast<uint32_t>(block.size()));
  VEK_FUZZ_CHECK(checksums.straight == straight);
  VEK_FUZZ_CHECK(checksums.reflected == reflected);
  const int match =
      vek::calibration::check_crc16(block.data(), static_cast<uint32_t>(block.size()), reference);
  VEK_FUZZ_CHECK(match == ((reference == straight || reference == reflected) ? 1 : 0));
  return 0;
}
