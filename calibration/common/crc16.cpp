/*
 * Tests a stored checksum against both CRC forms from ComputeCrc16Checksums and logs all three
 * values with the verdict, on a match as well as on a mismatch.
 */
#include "calibration/common/crc16.h"

#include "calibration/common/calibration_log.h"

namespace vek::calibration {

int check_crc16(const uint8_t* data, uint32_t length, uint32_t reference) {
  const Crc16Checksums checksums = ComputeCrc16Checksums(data, length);
  const int match = MatchesEitherChecksum(checksums, reference) ? 1 : 0;
  VEY_CAL_INFO("check_crc16", "REF_CRC 0x%x CALC CRC 0x%x CALC Reverse CRC 0x%x matches? %d\n",
               reference, static_cast<unsigned>(checksums.straight),
               static_cast<unsigned>(checksums.reflected), match);
  return match;
}

}  // namespace vek::calibration
