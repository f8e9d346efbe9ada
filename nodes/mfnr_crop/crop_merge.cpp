#include "nodes/mfnr_crop/crop_merge.h"

#include <algorithm>

#include "nodes/common/byte_reader.h"
#include "nodes/common/node_log.h"

namespace vek::mfnr {
namespace {

// Unsigned 32-bit scaling: the product wraps, and a zero divisor (a frame
// or reference side of 0) gives 0 instead of a fault.
uint32_t Scale(uint32_t value, uint32_t numerator, uint32_t denominator) {
  if (denominator == 0) {
    return 0;
  }
  return (value * numerator) / denominator;
}

Crop ScaleToFrame(const Crop& halCrop, CropSize reference, uint32_t frameWidth,
                  uint32_t frameHeight) {
  if (reference.width == 0 || reference.height == 0) {
    reference = {frameWidth, frameHeight};
  }
  return {Scale(halCrop.left, frameWidth, reference.width),
          Scale(halCrop.top, frameHeight, reference.height),
          Scale(halCrop.width, frameWidth, reference.width),
          Scale(halCrop.height, frameHeight, reference.height)};
}

// Intersection of the scaled crop with the crop state. When they share no
// pixel, the subtractions would wrap into a huge crop; the request's own
// crop is the meaningful answer then.
Crop Intersect(const Crop& scaled, const Crop& state) {
  const uint32_t left = std::max(state.left, scaled.left);
  const uint32_t top = std::max(state.top, scaled.top);
  const uint32_t right = std::min(scaled.left + scaled.width, state.left + state.width);
  const uint32_t bottom = std::min(scaled.top + scaled.height, state.top + state.height);
  if (right <= left || bottom <= top) {
    return scaled;
  }
  return {left, top, right - left, bottom - top};
}

uint32_t RoundUpToEven(uint32_t value) {
  return value == UINT32_MAX ? value : value + (value & 1u);
}

// A side that loses its first pixel to an even start also loses one at its
// end, and a side of 0 stays 0 instead of wrapping.
uint32_t EvenLength(uint32_t length, bool startMoved) {
  if (startMoved && length > 0) {
    --length;
  }
  return length & ~1u;
}

Crop MakeEven(const Crop& crop) {
  const uint32_t left = RoundUpToEven(crop.left);
  const uint32_t top = RoundUpToEven(crop.top);
  return {left, top, EvenLength(crop.width, left != crop.left),
          EvenLength(crop.height, top != crop.top)};
}

}  // namespace

std::optional<Crop> ReadCrop(const void* value) {
  if (value == nullptr) {
    return std::nullopt;
  }
  return Crop{u32At(value, 0), u32At(value, 4), u32At(value, 8), u32At(value, 12)};
}

std::optional<CropSize> ReadCropSize(const void* value) {
  if (value == nullptr) {
    return std::nullopt;
  }
  return CropSize{u32At(value, 0), u32At(value, 4)};
}

Crop MergeCrop(const std::optional<Crop>& halCrop, const std::optional<CropSize>& referenceSize,
               uint32_t frameWidth, uint32_t frameHeight, const Crop& cropState, LogPlace caller) {
  Crop scaled = {};
  Crop merged;
  if (!halCrop.has_value() || !referenceSize.has_value()) {
    VEK_LOG_ERROR_AT(caller, "Hal crop or reference crop NULL");
    merged = {cropState.left, cropState.top,
              cropState.width != 0 ? cropState.width : frameWidth,
              cropState.height != 0 ? cropState.height : frameHeight};
  } else {
    VEK_LOG_VERBOSE_AT(caller, " Hal crop %d %d %d %d, ref crop %d %d", halCrop->left,
                       halCrop->top, halCrop->width, halCrop->height, referenceSize->width,
                       referenceSize->height);
    scaled = ScaleToFrame(*halCrop, *referenceSize, frameWidth, frameHeight);
    merged = (cropState.width != 0 && cropState.height != 0) ? Intersect(scaled, cropState)
                                                             : scaled;
  }
  VEK_LOG_VERBOSE_AT(
      caller, " MFNR crop %d %d %d %d, Hal crop %d %d %d %d, Final crop not even %d %d %d %d",
      cropState.left, cropState.top, cropState.width, cropState.height, scaled.left, scaled.top,
      scaled.width, scaled.height, merged.left, merged.top, merged.width, merged.height);
  return MakeEven(merged);
}

}  // namespace vek::mfnr
