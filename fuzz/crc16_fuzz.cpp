// The CRC-16 against the table-driven reference: both checksums agree with
// it, a stored checksum matches exactly when it equals the straight or the
// reflected one, and only the bytes given are read (the copy is sized
// exactly).
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "calibration/crc16/crc16_checksums.h"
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
  VEK_FUZZ_CHECK(vek::calibration::MatchesEitherChecksum(checksums, reference) ==
                 (reference == straight || reference == reflected));
  return 0;
}
