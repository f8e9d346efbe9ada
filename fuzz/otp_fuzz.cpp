// The GC02M1 OTP library through its table: each input is a series of
// images, one per call, so that the process-wide page choice is exercised.
// A model of that choice, kept across calls and inputs as the library keeps
// it, predicts every status and every factor; the record changes only as
// the status allows, and nothing is written outside it.
#include <vector>

#include "calibration_fuzz.h"

namespace {

constexpr uint32_t kImageSize = 17;
constexpr size_t kPage0Start = 0, kPage0Length = 7, kPage0Crc = 7;
constexpr size_t kPage1Start = 9, kPage1Length = 6, kPage1Crc = 15;

vek::fuzz::CalibrationLibrary* g_library = nullptr;

// The page choice as the library keeps it, from its load on.
struct PageChoice {
  bool selected = false;
  size_t page = 0;
} g_model;

struct PageRatios {
  float goldenRg, goldenBg, unitRg, unitBg;
};

PageRatios RatiosOf(const uint8_t* image, size_t page) {
  const uint8_t* b = image + 8 * page;
  auto ratio = [](uint32_t value) { return static_cast<float>(value / 4096.0); };
  return {ratio(b[1] | ((b[2] & 0xF0u) << 4)), ratio(b[3] | ((b[2] & 0x0Fu) << 8)),
          ratio(b[4] | ((b[5] & 0xF0u) << 4)), ratio(b[6] | ((b[5] & 0x0Fu) << 8))};
}

// Updates the model as the library's page choice does; false when the
// examined page fails its checksum.
bool ChoosePage(const uint8_t* image) {
  if (g_model.selected) return true;
  const uint8_t flags = image[0];
  if ((flags >> 6) == 1) {
    if (!vek::fuzz::ChecksumMatches(image, kPage0Start, kPage0Length, kPage0Crc)) return false;
    g_model.page = 0;
  } else if (((flags >> 4) & 3) == 1) {
    if (!vek::fuzz::ChecksumMatches(image, kPage1Start, kPage1Length, kPage1Crc)) return false;
    g_model.page = 1;
  } else {
    g_model.page = 0;
  }
  g_model.selected = true;
  return true;
}

void CheckOneCall(const std::vector<uint8_t>& image, bool rightSize) {
  vek::fuzz::Guarded record(sizeof(WbCalibrationRecord));
  const std::vector<uint8_t> before = record.Snapshot();
  g_library->table.format_wbdata(image.data(), static_cast<uint32_t>(image.size()),
                                 record.as<WbCalibrationRecord>());
  VEK_FUZZ_CHECK(record.Intact());

  CalibrationStatus expected = CalibrationStatus::kUnknownFailure;
  PageRatios ratios{};
  if (rightSize) {
    if (!ChoosePage(image.data())) {
      expected = CalibrationStatus::kCrcFailure;
    } else {
      ratios = RatiosOf(image.data(), g_model.page);
      expected = ratios.goldenRg == 0 || ratios.goldenBg == 0 ? CalibrationStatus::kLimitFailure
                                                              : CalibrationStatus::kOk;
    }
  }
  const WbCalibrationRecord& wb = *record.as<WbCalibrationRecord>();
  if (expected == CalibrationStatus::kOk) {
    VEK_FUZZ_CHECK(wb.isValid == 1 && wb.kindCode == 3 && wb.grOverGb == 1.0f);
    VEK_FUZZ_CHECK(wb.rOverG == ratios.unitRg / ratios.goldenRg);
    VEK_FUZZ_CHECK(wb.bOverG == ratios.unitBg / ratios.goldenBg);
  } else {
    VEK_FUZZ_CHECK(wb.isValid == 0);
    VEK_FUZZ_CHECK(std::memcmp(record.data() + 4, before.data() + 4, before.size() - 4) == 0);
  }
  VEK_FUZZ_CHECK(vek::fuzz::FetchStatuses(g_library->table).wbStatus == expected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vek::fuzz::SilenceLogs();
  static vek::fuzz::CalibrationLibrary library =
      vek::fuzz::OpenCalibrationLibrary("com.vey.eeprom.vey_kestrel_gc02m1_otp.so");
  g_library = &library;
  return 0;
}

// Input: records of [mode byte][length byte, used in the wrong-size mode]
// [17 image bytes], as many as the input holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t offset = 0;
  while (offset + 2 <= size) {
    const vek::fuzz::ImageMode mode = vek::fuzz::ModeOf(data[offset]);
    const size_t wrongLength = data[offset + 1] % 40;
    offset += 2;
    const size_t take = std::min<size_t>(kImageSize, size - offset);
    std::vector<uint8_t> image(data + offset, data + offset + take);
    offset += take;
    image.resize(mode == vek::fuzz::ImageMode::kWrongSize ? wrongLength : kImageSize, 0);
    if (mode == vek::fuzz::ImageMode::kStraightChecksums ||
        mode == vek::fuzz::ImageMode::kReflectedChecksums) {
      vek::fuzz::PutChecksum(image.data(), kPage0Start, kPage0Length, kPage0Crc, mode);
      vek::fuzz::PutChecksum(image.data(), kPage1Start, kPage1Length, kPage1Crc, mode);
    }
    const std::vector<uint8_t> original = image;
    CheckOneCall(image, image.size() == kImageSize);
    VEK_FUZZ_CHECK(image == original);
  }
  return 0;
}
