#include "nodes/common/frame_copy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vek {
namespace {

constexpr uint32_t kFormatSinglePlane = 1;
constexpr uint32_t kFormatYuv420A = 3;
constexpr uint32_t kFormatYuv420B = 4;

// The record holds no more plane sizes and addresses than these, whatever
// the counts say.
uint32_t PlaneCount(const VekImageList& list) {
  return std::min(list.numberOfPlanes, kVekMaxPlanes);
}
uint32_t ImageCount(const VekImageList& list) {
  return std::min(list.imageCount, kVekMaxImagesPerList);
}

void CopyDescription(VekImageList& destination, const VekImageList& source) {
  auto* to = reinterpret_cast<uint8_t*>(&destination);
  const auto* from = reinterpret_cast<const uint8_t*>(&source);
  std::memcpy(to + kVekImageFormatBlockOffset, from + kVekImageFormatBlockOffset,
              kVekImageFormatBlockSize);
  destination.numberOfPlanes = source.numberOfPlanes;
  std::memcpy(destination.planeSize, source.planeSize, sizeof(destination.planeSize));
  destination.imageCount = source.imageCount;
}

void CopyPlanesAsBlocks(VekImageList& destination, const VekImageList& source, uint32_t image) {
  for (uint32_t plane = 0; plane < PlaneCount(destination); ++plane) {
    std::memcpy(destination.planeAddress[image][plane], source.planeAddress[image][plane],
                source.planeSize[plane]);
  }
}

void CopyRows(uint8_t* to, uint32_t toStride, const uint8_t* from, uint32_t fromStride,
              uint32_t rows, uint32_t rowLength) {
  for (uint32_t row = 0; row < rows; ++row) {
    std::memcpy(to + static_cast<size_t>(row) * toStride,
                from + static_cast<size_t>(row) * fromStride, rowLength);
  }
}

}  // namespace

FrameCopyResult CopyFrame(VekImageList& destination, VekImageList& source,
                          const FrameCopyOptions& options, VekCacheOpsFn cacheOps) {
  // The destination's own row layout, before its description is replaced.
  const uint32_t destinationHeight = destination.planes[0].height;
  const uint32_t destinationStride = destination.planes[0].planeStride;
  const uint32_t destinationScanline = destination.planes[0].planeScanline;
  const uint32_t sourceStride = source.planes[0].planeStride;
  const uint32_t sourceScanline = source.planes[0].planeScanline;
  const uint32_t rowCount = std::min(destinationHeight, source.planes[0].height);
  const uint32_t rowLength = std::min(destinationStride, sourceStride);

  if (destination.numberOfPlanes < source.numberOfPlanes) {
    return FrameCopyResult::kFewerOutputPlanes;
  }
  cacheOps(&source, 1, 0);
  CopyDescription(destination, source);

  const bool sameLayout =
      destinationStride == sourceStride && destinationScanline == sourceScanline;
  const uint32_t format = destination.format;
  const bool rowCopy = format == kFormatYuv420A || format == kFormatYuv420B ||
                       (format == kFormatSinglePlane && options.rowCopyFormat1);
  for (uint32_t image = 0; image < ImageCount(destination); ++image) {
    if (sameLayout || !rowCopy) {
      CopyPlanesAsBlocks(destination, source, image);
      continue;
    }
    // The destination keeps its own rows: restore its plane 0 geometry.
    destination.planes[0].height = destinationHeight;
    destination.planes[0].planeStride = destinationStride;
    destination.planes[0].planeScanline = destinationScanline;
    CopyRows(static_cast<uint8_t*>(destination.planeAddress[image][0]), destinationStride,
             static_cast<const uint8_t*>(source.planeAddress[image][0]), sourceStride, rowCount,
             rowLength);
    if (format == kFormatSinglePlane) {
      continue;
    }
    destination.planes[1].height = destinationHeight / 2;
    destination.planes[1].planeStride = destinationStride / 2;
    destination.planes[1].planeScanline = destinationScanline / 2;
    // Chroma rows advance by the luma strides.
    CopyRows(static_cast<uint8_t*>(destination.planeAddress[image][1]), destinationStride,
             static_cast<const uint8_t*>(source.planeAddress[image][1]), sourceStride,
             rowCount / 2, rowLength);
  }
  cacheOps(&destination, 0, 1);
  return FrameCopyResult::kCopied;
}

}  // namespace vek
