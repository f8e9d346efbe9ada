// The arithmetic of the MFNR node's residual crop: the request's crop region
// scaled into the produced frame, intersected with the node's crop state and
// made even. The node reads the metadata and publishes the result; this part
// only computes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "nodes/common/node_log.h"

namespace vek::mfnr {

// A crop as the node keeps and publishes it (the 16 bytes of
// "VekNodeResidualCrop").
struct Crop {
  uint32_t left;
  uint32_t top;
  uint32_t width;
  uint32_t height;
};
static_assert(offsetof(Crop, left) == 0);
static_assert(offsetof(Crop, top) == 4);
static_assert(offsetof(Crop, width) == 8);
static_assert(offsetof(Crop, height) == 12);
static_assert(sizeof(Crop) == 16);

// The size the request's crop region refers to ("RefCropSize").
struct CropSize {
  uint32_t width;
  uint32_t height;
};

// Decoders of the values the host returns for the crop region (four u32:
// left, top, width, height) and the reference size (two u32: width, height);
// null gives no value. The host's memory is only read.
std::optional<Crop> ReadCrop(const void* value);
std::optional<CropSize> ReadCropSize(const void* value);

// The node's new crop state, which it also publishes, for a frame of
// frameWidth x frameHeight. halCrop and referenceSize are the request's
// values (absent when the host has none); cropState is the node's crop state
// before this request (zero on the copy path). Its lines are logged under
// the caller's place, the node's GetMergedCrop step, which publishes the
// result without further log lines.
Crop MergeCrop(const std::optional<Crop>& halCrop, const std::optional<CropSize>& referenceSize,
               uint32_t frameWidth, uint32_t frameHeight, const Crop& cropState,
               LogPlace caller = LogPlace());

}  // namespace vek::mfnr
