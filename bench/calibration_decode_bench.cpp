// Decoding a whole OV16A1Q EEPROM image: manufacturing data, white balance
// and the four lens-shading tables, as the sensor-driver host asks for them.
#include <android/log.h>
#include <benchmark/benchmark.h>

#include "calibration/ov16a1q_eeprom/eeprom_formatters.h"
#include "calibration/images/calibration_images.h"

namespace {

using vek::calibration_images::EepromImage;
using vek::calibration_images::EepromWhiteBalance;

// The decoders log every call; the benchmark measures decoding, not logging.
void DiscardLogLine(const __android_logger_data*, const char*) {}

// Builds an image whose unit ratio lies about 3% above the golden one (0x2100 / 0x2000 = 1.03125).
EepromImage RealisticImage() {
  EepromWhiteBalance wb;
  wb.goldenRg = 0x2000;
  wb.unitRg = 0x2100;
  wb.rgLowerTolerance = 20;
  wb.rgUpperTolerance = 20;
  EepromImage image;
  image.whiteBalance(wb);
  for (size_t table = 0; table < EepromImage::kLensShadingTables; ++table) {
    for (size_t point = 0; point < EepromImage::kLensShadingPoints; ++point) {
      // Neighbouring points differ by 3 and neighbouring tables by 1, so the tables are not copies
      // of each other. Table 3, point 220 holds 1024 + 660 + 3 = 1687.
      image.lensShading(table, point, static_cast<uint16_t>(0x0400 + 3 * point + table));
    }
  }
  // Comes after all the fields are set, because a checksum taken earlier would not cover the final
  // contents.
  image.withCrc();
  return image;
}

// The image is built once, outside the timed loop, and the three records are reused by every
// iteration.
void BM_DecodeWholeEepromImage(benchmark::State& state) {
  __android_log_set_logger(&DiscardLogLine);
  const EepromImage image = RealisticImage();
  WbCalibrationRecord wb{};
  ManufacturingInfoRecord mnf{};
  LscCalibrationRecord lsc{};
  for (auto _ : state) {
    vek::calibration::ov16a1q::FormatMnfData(image.data(), image.size(), &mnf);
    vek::calibration::ov16a1q::FormatWbData(image.data(), image.size(), &wb);
    vek::calibration::ov16a1q::FormatLsc(image.data(), image.size(), &lsc);
    // Marks one field of each record as used, so that the compiler cannot discard the decoding as
    // unread.
    benchmark::DoNotOptimize(lsc.lscTable[3][220]);
    benchmark::DoNotOptimize(wb.rOverG);
    benchmark::DoNotOptimize(mnf.serialNumber[0]);
  }
  // Every iteration decodes the same image, so checking the last result is enough to keep a
  // rejected image from being reported as a timing.
  if (lsc.isValid != 1 || wb.isValid != 1) {
    state.SkipWithError("the image did not decode");
  }
  // The image counts once per iteration, although three decoders receive it.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.size());
  // The logger is process-wide, so later log lines would be dropped without this.
  __android_log_set_logger(&__android_log_stderr_logger);
}
BENCHMARK(BM_DecodeWholeEepromImage);

}  // namespace

BENCHMARK_MAIN();
