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

// What the destination's own memory holds, taken before its description is
// replaced by the source's: the host sized its planes for its own
// description, so no copy writes past these sizes or into images it does
// not have, whatever the source describes.
struct DestinationSpace {
  uint64_t planeSize[kVekMaxPlanes];
  uint32_t imageCount;
};

DestinationSpace SpaceOf(const VekImageList& destination) {
  DestinationSpace space{};
  for (uint32_t plane = 0; plane < PlaneCount(destination); ++plane) {
    space.planeSize[plane] = destination.planeSize[plane];
  }
  space.imageCount = ImageCount(destination);
  return space;
}

void CopyPlanesAsBlocks(VekImageList& destination, const VekImageList& source, uint32_t image,
                        const DestinationSpace& space) {
  for (uint32_t plane = 0; plane < PlaneCount(destination); ++plane) {
    void* const to = destination.planeAddress[image][plane];
    const void* const from = source.planeAddress[image][plane];
    const uint64_t bytes = std::min(source.planeSize[plane], space.planeSize[plane]);
    if (to != nullptr && from != nullptr && bytes > 0) {
      std::memcpy(to, from, bytes);
    }
  }
}

// How many of `rows` rows of rowLength bytes, stride bytes apart, fit in a
// plane of planeSize bytes.
uint32_t RowsThatFit(uint32_t rows, uint64_t planeSize, uint32_t stride, uint32_t rowLength) {
  if (rowLength == 0 || rows == 0) {
    return rows;
  }
  if (planeSize < rowLength) {
    return 0;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(rows, (planeSize - rowLength) / stride + 1));
}

void CopyRows(uint8_t* to, uint32_t toStride, const uint8_t* from, uint32_t fromStride,
              uint32_t rows, uint32_t rowLength, uint64_t toSize, uint64_t fromSize) {
  if (to == nullptr || from == nullptr) {
    return;
  }
  rows = std::min(RowsThatFit(rows, toSize, toStride, rowLength),
                  RowsThatFit(rows, fromSize, fromStride, rowLength));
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
  const DestinationSpace space = SpaceOf(destination);
  cacheOps(&source, 1, 0);
  CopyDescription(destination, source);

  const bool sameLayout =
      destinationStride == sourceStride && destinationScanline == sourceScanline;
  const uint32_t format = destination.format;
  const bool rowCopy = format == kFormatYuv420A || format == kFormatYuv420B ||
                       (format == kFormatSinglePlane && options.rowCopyFormat1);
  const uint32_t images = std::min(ImageCount(destination), space.imageCount);
  for (uint32_t image = 0; image < images; ++image) {
    if (sameLayout || !rowCopy) {
      CopyPlanesAsBlocks(destination, source, image, space);
      continue;
    }
    // The destination keeps its own rows: restore its plane 0 geometry.
    destination.planes[0].height = destinationHeight;
    destination.planes[0].planeStride = destinationStride;
    destination.planes[0].planeScanline = destinationScanline;
    CopyRows(static_cast<uint8_t*>(destination.planeAddress[image][0]), destinationStride,
             static_cast<const uint8_t*>(source.planeAddress[image][0]), sourceStride, rowCount,
             rowLength, space.planeSize[0], source.planeSize[0]);
    if (format == kFormatSinglePlane) {
      continue;
    }
    destination.planes[1].height = destinationHeight / 2;
    destination.planes[1].planeStride = destinationStride / 2;
    destination.planes[1].planeScanline = destinationScanline / 2;
    // Chroma rows advance by the luma strides.
    CopyRows(static_cast<uint8_t*>(destination.planeAddress[image][1]), destinationStride,
             static_cast<const uint8_t*>(source.planeAddress[image][1]), sourceStride,
             rowCount / 2, rowLength, space.planeSize[1], source.planeSize[1]);
  }
  cacheOps(&destination, 0, 1);
  return FrameCopyResult::kCopied;
}

}  // namespace vek
