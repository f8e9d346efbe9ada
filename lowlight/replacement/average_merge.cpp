// Per-pixel temporal average of the burst, rounded to nearest: predictable
// pixels for the tests that drive the node end to end.
#include <algorithm>

#include "lowlight/replacement/burst_merge.h"
#include "lowlight/replacement/plane_extent.h"

namespace vek::lowlight_replacement {

namespace {

// Columns per pass: the running sums of one pass stay on the stack.
constexpr size_t kColumnsPerPass = 2048;

// The division by the frame count is a multiply and shift: for sums below
// 4096 and counts up to 12, (sum * ceil(65536 / count)) >> 16 equals
// sum / count exactly.
void AveragePlane(const LowLightShotInput& input, const __tag_FIMG_OFFSCREEN& output, int plane) {
  const PlaneExtent extent = ExtentOf(output, plane);
  const auto count = static_cast<uint32_t>(input.frameCount);
  const uint32_t reciprocal = (65536 + count - 1) / count;
  const uint32_t half = count / 2;
  uint16_t sums[kColumnsPerPass];
  for (size_t row = 0; row < extent.rows; ++row) {
    auto* const outputRow = static_cast<uint8_t*>(output.planes[plane]) +
                            row * static_cast<size_t>(output.pitches[plane]);
    for (size_t first = 0; first < extent.rowBytes; first += kColumnsPerPass) {
      const size_t columns = std::min(kColumnsPerPass, extent.rowBytes - first);
      std::fill(sums, sums + columns, static_cast<uint16_t>(half));
      for (int32_t frame = 0; frame < input.frameCount; ++frame) {
        const __tag_FIMG_OFFSCREEN& image = *input.frames[frame];
        const uint8_t* const inputRow = static_cast<const uint8_t*>(image.planes[plane]) +
                                        row * static_cast<size_t>(image.pitches[plane]) + first;
        for (size_t column = 0; column < columns; ++column) {
          sums[column] = static_cast<uint16_t>(sums[column] + inputRow[column]);
        }
      }
      for (size_t column = 0; column < columns; ++column) {
        outputRow[first + column] = static_cast<uint8_t>((sums[column] * reciprocal) >> 16);
      }
    }
  }
}

}  // namespace

bool CreateMergeState(MergeState** state) {
  *state = nullptr;
  return true;
}

void DestroyMergeState(MergeState*) {}

const char* MergeName() { return "temporal-average-1.0"; }

int32_t MergeBurst(MergeState*, const LowLightShotInput& input, const __tag_FIMG_OFFSCREEN& output,
                   const LowLightShotParams*) {
  AveragePlane(input, output, 0);
  AveragePlane(input, output, 1);
  return 0;
}

}  // namespace vek::lowlight_replacement
