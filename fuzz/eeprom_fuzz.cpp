// The OV16A1Q EEPROM library through its table: the three formatters on an
// image of the exact size, of a wrong size, or with every checksum rewritten
// so that random content reaches the decoders. Every status is predicted
// from the image; each record changes only as its status allows, and
// nothing is written outside it.
#include <vector>

#include "calibration_fuzz.h"

namespace {

// The numbers here are written out instead of taken from the library's layout header, so a changed
// offset there shows up as a mismatch.
constexpr uint32_t kImageSize = 6432;
// In each of the three blocks the checksum directly follows the data: 0x41 + 43 is 0x6C.
constexpr size_t kWbStart = 0x41, kWbLength = 43, kWbCrc = 0x6C;
constexpr size_t kMnfStart = 0x00, kMnfLength = 37, kMnfCrc = 0x25;
// 1768 bytes are four times 442, the step from one table to the next in CheckLensShading.
constexpr size_t kLscStart = 0xF7, kLscLength = 1768, kLscCrc = 0x7DF;

// Null until LLVMFuzzerInitialize has run, then valid for the rest of the process.
vek::fuzz::CalibrationLibrary* g_library = nullptr;

float Ratio(const uint8_t* image, size_t offset) {
  // Divides in double and narrows afterwards, as the library does, because the results are
  // compared for exact equality.
  return static_cast<float>(vek::fuzz::Be16(image, offset) / 16384.0);
}
float Tolerance(const uint8_t* image, size_t offset) {
  return static_cast<float>(image[offset] / 1000.0);
}

// The white-balance outcome of a well-sized image whose checksum matched.
CalibrationStatus ExpectedWbLimits(const uint8_t* image) {
  const float goldenRg = Ratio(image, 0x53), goldenBg = Ratio(image, 0x55);
  const float unitRg = Ratio(image, 0x61), unitBg = Ratio(image, 0x63);
  // Keep these float sums in the library's form. An algebraically equal test, such as golden minus
  // unit against the tolerance, can round differently on a bound and predict the wrong status.
  const bool inLimits = goldenRg - Tolerance(image, 0x47) <= unitRg &&
                        goldenRg + Tolerance(image, 0x48) >= unitRg &&
                        goldenBg - Tolerance(image, 0x49) <= unitBg &&
                        goldenBg + Tolerance(image, 0x4A) >= unitBg;
  return inLimits ? CalibrationStatus::kOk : CalibrationStatus::kLimitFailure;
}

// Returns the predicted status, not one read back; the caller compares it with the library's
// report after all three formatters have run.
CalibrationStatus CheckWhiteBalance(const std::vector<uint8_t>& image, bool rightSize) {
  vek::fuzz::Guarded record(sizeof(WbCalibrationRecord));
  const std::vector<uint8_t> before = record.Snapshot();
  // An empty wrong-size image may hand over a null pointer with size 0; the expected status is the
  // same as for other wrong sizes.
  g_library->table.format_wbdata(image.data(), static_cast<uint32_t>(image.size()),
                                 record.as<WbCalibrationRecord>());
  VEK_FUZZ_CHECK(record.Intact());
  const WbCalibrationRecord& wb = *record.as<WbCalibrationRecord>();

  CalibrationStatus expected = CalibrationStatus::kUnknownFailure;
  // The block offsets may be read only in an image of the right size, as a shorter vector would
  // end before them. The checksum is judged before the limits, in the formatter's order.
  if (rightSize) {
    expected = !vek::fuzz::ChecksumMatches(image.data(), kWbStart, kWbLength, kWbCrc)
                   ? CalibrationStatus::kCrcFailure
                   : ExpectedWbLimits(image.data());
  }
  if (expected == CalibrationStatus::kOk) {
    const uint8_t* p = image.data();
    VEK_FUZZ_CHECK(wb.isValid == 1 && wb.kindCode == 3);
    // Zero golden ratios do occur: 0/0 gives NaN on both sides, which plain equality would reject,
    // while equal infinities compare equal.
    VEK_FUZZ_CHECK(vek::fuzz::SameFloat(wb.rOverG, Ratio(p, 0x61) / Ratio(p, 0x53)));
    VEK_FUZZ_CHECK(vek::fuzz::SameFloat(wb.bOverG, Ratio(p, 0x63) / Ratio(p, 0x55)));
    VEK_FUZZ_CHECK(vek::fuzz::SameFloat(wb.grOverGb, Ratio(p, 0x65) / Ratio(p, 0x57)));
  } else {
    // isValid cleared, the rest as the host left it.
    VEK_FUZZ_CHECK(wb.isValid == 0);
    // The first four bytes are skipped because clearing isValid changes them even on failure.
    VEK_FUZZ_CHECK(std::memcmp(record.data() + 4, before.data() + 4, before.size() - 4) == 0);
  }
  return expected;
}

CalibrationStatus CheckManufacturing(const std::vector<uint8_t>& image, bool rightSize) {
  vek::fuzz::Guarded record(sizeof(ManufacturingInfoRecord));
  const std::vector<uint8_t> before = record.Snapshot();
  g_library->table.format_mnf_data(image.data(), static_cast<uint32_t>(image.size()),
                                   record.as<ManufacturingInfoRecord>());
  VEK_FUZZ_CHECK(record.Intact());
  CalibrationStatus expected = CalibrationStatus::kUnknownFailure;
  // No limits apply to this block, so with the right size the checksum alone decides.
  if (rightSize) {
    expected = vek::fuzz::ChecksumMatches(image.data(), kMnfStart, kMnfLength, kMnfCrc)
                   ? CalibrationStatus::kOk
                   : CalibrationStatus::kCrcFailure;
  }
  if (expected != CalibrationStatus::kOk) {
    // Unlike the white-balance formatter, this one must not touch a single byte of the record on
    // failure.
    VEK_FUZZ_CHECK(record.Unchanged(before));
    return expected;
  }
  // Every text ends within its 40 bytes; the reserved text is the host's.
  const auto* texts = reinterpret_cast<const char(*)[kManufacturingTextSize]>(record.data());
  for (size_t member = 0; member < 10; ++member) {
    // Member 2 covers bytes 80 to 119, which the formatter does not write, so it need not contain
    // a terminator.
    if (member == 2) continue;
    VEK_FUZZ_CHECK(std::memchr(texts[member], '\0', kManufacturingTextSize) != nullptr);
  }
  VEK_FUZZ_CHECK(std::memcmp(record.data() + 80, before.data() + 80, 40) == 0);
  return expected;
}

CalibrationStatus CheckLensShading(const std::vector<uint8_t>& image, bool rightSize) {
  vek::fuzz::Guarded record(sizeof(LscCalibrationRecord));
  const std::vector<uint8_t> before = record.Snapshot();
  g_library->table.format_lsc(image.data(), static_cast<uint32_t>(image.size()),
                              record.as<LscCalibrationRecord>());
  VEK_FUZZ_CHECK(record.Intact());
  CalibrationStatus expected = CalibrationStatus::kUnknownFailure;
  if (rightSize) {
    expected = vek::fuzz::ChecksumMatches(image.data(), kLscStart, kLscLength, kLscCrc)
                   ? CalibrationStatus::kOk
                   : CalibrationStatus::kCrcFailure;
  }
  if (expected != CalibrationStatus::kOk) {
    VEK_FUZZ_CHECK(record.Unchanged(before));
    return expected;
  }
  const LscCalibrationRecord& lsc = *record.as<LscCalibrationRecord>();
  VEK_FUZZ_CHECK(lsc.isValid == 1 && lsc.kindCode == 3 && lsc.meshPointCount == 221);
  // Bytes 10 and 11 must keep the host's values even on success, so the formatter may not clear
  // the record as a whole.
  VEK_FUZZ_CHECK(std::memcmp(record.data() + 10, before.data() + 10, 2) == 0);
  for (size_t table = 0; table < kLscTableCount; ++table) {
    for (size_t point = 0; point < kLscMeshPointCount; ++point) {
      // Tables lie one after another, points two bytes apart, high byte first: table 1, point 2 is
      // at 0xF7 + 442 + 4 = 0x2B5.
      const uint16_t stored = vek::fuzz::Be16(image.data(), kLscStart + 442 * table + 2 * point);
      // Plain equality is enough, since every 16-bit integer has an exact float value.
      VEK_FUZZ_CHECK(lsc.lscTable[table][point] == static_cast<float>(stored));
    }
  }
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vek::fuzz::SilenceLogs();
  // Static, so the library stays loaded as long as the function pointers in its table are used.
  static vek::fuzz::CalibrationLibrary library =
      vek::fuzz::OpenCalibrationLibrary("com.vey.eeprom.vey_gt24p64e_ov16a1q_eeprom.so");
  g_library = &library;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte selects the mode, so an empty input has nothing to run; one byte alone already
  // gives an all-zero image in the exact-size modes.
  if (size == 0) return 0;
  const vek::fuzz::ImageMode mode = vek::fuzz::ModeOf(data[0]);
  std::vector<uint8_t> image(data + 1, data + size);
  // Must be worked out before the resize, but with it in mind: the other modes always end up at
  // the right size. In wrong-size mode an input of 6433 bytes still leaves exactly 6432 for the
  // image, which the library must then accept.
  const bool rightSize = mode != vek::fuzz::ImageMode::kWrongSize || image.size() == kImageSize;
  if (mode != vek::fuzz::ImageMode::kWrongSize) image.resize(kImageSize, 0);
  if (mode == vek::fuzz::ImageMode::kStraightChecksums ||
      mode == vek::fuzz::ImageMode::kReflectedChecksums) {
    // The three blocks and their checksums do not overlap, so writing one checksum does not spoil
    // another and the order is free.
    vek::fuzz::PutChecksum(image.data(), kWbStart, kWbLength, kWbCrc, mode);
    vek::fuzz::PutChecksum(image.data(), kMnfStart, kMnfLength, kMnfCrc, mode);
    vek::fuzz::PutChecksum(image.data(), kLscStart, kLscLength, kLscCrc, mode);
  }
  // The formatters only read the image.
  const std::vector<uint8_t> original = image;

  const CalibrationStatus wb = CheckWhiteBalance(image, rightSize);
  const CalibrationStatus mnf = CheckManufacturing(image, rightSize);
  const CalibrationStatus lsc = CheckLensShading(image, rightSize);
  VEK_FUZZ_CHECK(image == original);

  // Fetched once after all three calls, which also shows that no formatter disturbs another's
  // status. Statuses outlive an input inside the library, but each one compared here has just been
  // set again.
  const CalibrationStatusRecord statuses = vek::fuzz::FetchStatuses(g_library->table);
  VEK_FUZZ_CHECK(statuses.wbStatus == wb);
  VEK_FUZZ_CHECK(statuses.mnfStatus == mnf);
  VEK_FUZZ_CHECK(statuses.lsStatus == lsc);
  return 0;
}
