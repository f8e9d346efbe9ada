// The MFNR crop merge over a chain of requests: random crop regions,
// reference sizes, frame sizes and absent values, with the crop state
// carried from request to request (and cleared where a copy-path request
// clears it). Each result is compared with the rule written out in 64-bit
// arithmetic, and must be even; the decoders read only the 16 and 8 bytes
// the host hands out.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "fuzz_support.h"
#include "nodes/mfnr_crop/crop_merge.h"

namespace {

using vek::mfnr::Crop;
using vek::mfnr::CropSize;

// Host memory of exactly the value's size, so that a longer read is caught.
template <size_t Bytes>
std::vector<uint8_t> HostValue(FuzzedDataProvider& input) {
  std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(Bytes);
  bytes.resize(Bytes, 0);
  return bytes;
}

uint32_t Scale(uint32_t value, uint32_t numerator, uint32_t denominator) {
  return denominator == 0 ? 0 : static_cast<uint32_t>(value * numerator) / denominator;
}

Crop Expected(const std::optional<Crop>& hal, std::optional<CropSize> reference, uint32_t width,
              uint32_t height, const Crop& state) {
  Crop merged;
  if (!hal || !reference) {
    merged = {state.left, state.top, state.width != 0 ? state.width : width,
              state.height != 0 ? state.height : height};
  } else {
    if (reference->width == 0 || reference->height == 0) reference = CropSize{width, height};
    const Crop scaled = {Scale(hal->left, width, reference->width),
                         Scale(hal->top, height, reference->height),
                         Scale(hal->width, width, reference->width),
                         Scale(hal->height, height, reference->height)};
    merged = scaled;
    if (state.width != 0 && state.height != 0) {
      const uint32_t left = std::max(state.left, scaled.left);
      const uint32_t top = std::max(state.top, scaled.top);
      const uint32_t right = std::min(scaled.left + scaled.width, state.left + state.width);
      const uint32_t bottom = std::min(scaled.top + scaled.height, state.top + state.height);
      // Crops without a shared pixel give the request's own crop.
      if (right > left && bottom > top) merged = {left, top, right - left, bottom - top};
    }
  }
  const bool leftMoved = (merged.left & 1) != 0 && merged.left != UINT32_MAX;
  const bool topMoved = (merged.top & 1) != 0 && merged.top != UINT32_MAX;
  auto even = [](uint32_t length, bool moved) {
    return (moved && length > 0 ? length - 1 : length) & ~1u;
  };
  return {merged.left + (leftMoved ? 1 : 0), merged.top + (topMoved ? 1 : 0),
          even(merged.width, leftMoved), even(merged.height, topMoved)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vek::fuzz::SilenceLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  Crop state{};
  while (input.remaining_bytes() > 0) {
    const uint8_t flags = input.ConsumeIntegral<uint8_t>();
    if (flags & 4) state = {};  // a copy-path request clears the state
    const std::vector<uint8_t> halBytes = HostValue<16>(input);
    const std::vector<uint8_t> referenceBytes = HostValue<8>(input);
    // Mostly frame-like sizes, now and then any value.
    const bool anySize = (flags & 8) != 0;
    const uint32_t width = anySize ? input.ConsumeIntegral<uint32_t>()
                                   : input.ConsumeIntegralInRange<uint32_t>(0, 8192);
    const uint32_t height = anySize ? input.ConsumeIntegral<uint32_t>()
                                    : input.ConsumeIntegralInRange<uint32_t>(0, 8192);

    const std::optional<Crop> hal =
        vek::mfnr::ReadCrop((flags & 1) ? halBytes.data() : nullptr);
    const std::optional<CropSize> reference =
        vek::mfnr::ReadCropSize((flags & 2) ? referenceBytes.data() : nullptr);
    VEK_FUZZ_CHECK(hal.has_value() == ((flags & 1) != 0));
    VEK_FUZZ_CHECK(reference.has_value() == ((flags & 2) != 0));
    if (hal) VEK_FUZZ_CHECK(std::memcmp(&*hal, halBytes.data(), 16) == 0);
    if (reference) VEK_FUZZ_CHECK(std::memcmp(&*reference, referenceBytes.data(), 8) == 0);

    const Crop merged = vek::mfnr::MergeCrop(hal, reference, width, height, state);
    const Crop expected = Expected(hal, reference, width, height, state);
    VEK_FUZZ_CHECK(std::memcmp(&merged, &expected, sizeof(Crop)) == 0);
    VEK_FUZZ_CHECK((merged.left % 2 == 0 || merged.left == UINT32_MAX) &&
                   (merged.top % 2 == 0 || merged.top == UINT32_MAX));
    VEK_FUZZ_CHECK(merged.width % 2 == 0 && merged.height % 2 == 0);
    state = merged;
  }
  return 0;
}
