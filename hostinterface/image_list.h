// VekImageList: one buffer handle of the camera pipeline host. The host
// allocates the record and the planes; nodes read the geometry and write
// pixels through the plane addresses.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kVekMaxPlanes = 8;
// Plane addresses of image i start at byte 336 + 64 i; seven whole images fit
// before portId.
constexpr uint32_t kVekMaxImagesPerList = 7;
// Plane geometry of plane j lies at byte 32 + 40 j inside the format block,
// which has room for five planes.
constexpr uint32_t kVekMaxPlaneGeometries = 5;

struct VekPlaneGeometry {
  uint32_t width;
  uint32_t height;
  uint32_t planeStride;    // bytes per row
  uint32_t planeScanline;  // rows allocated
  uint8_t reserved[24];
};
static_assert(sizeof(VekPlaneGeometry) == 40);
static_assert(offsetof(VekPlaneGeometry, planeStride) == 8);
static_assert(offsetof(VekPlaneGeometry, planeScanline) == 12);

struct VekImageList {
  uint8_t reserved0[8];  // never read, never copied
  // Format block, bytes 8 to 231: copied as a whole between lists.
  uint8_t reserved8[8];
  uint32_t format;
  uint8_t reserved20[12];
  VekPlaneGeometry planes[kVekMaxPlaneGeometries];
  // End of the format block.
  uint32_t numberOfPlanes;
  uint8_t reserved236[4];
  uint64_t planeSize[kVekMaxPlanes];
  uint32_t imageCount;
  uint8_t reserved308[28];
  void* planeAddress[kVekMaxImagesPerList][kVekMaxPlanes];
  uint8_t reserved784[40];
  uint32_t portId;
  uint8_t reserved828[4];
};

// The format block that copy operations move as one piece.
constexpr size_t kVekImageFormatBlockOffset = 8;
constexpr size_t kVekImageFormatBlockSize = 224;

static_assert(offsetof(VekImageList, format) == 16);
static_assert(offsetof(VekImageList, planes) == 32);
static_assert(offsetof(VekImageList, planes[0].width) == 32);
static_assert(offsetof(VekImageList, planes[0].height) == 36);
static_assert(offsetof(VekImageList, planes[1]) == 72);
static_assert(kVekImageFormatBlockOffset + kVekImageFormatBlockSize == 232);
static_assert(offsetof(VekImageList, numberOfPlanes) == 232);
static_assert(offsetof(VekImageList, planeSize) == 240);
static_assert(offsetof(VekImageList, imageCount) == 304);
static_assert(offsetof(VekImageList, planeAddress) == 336);
static_assert(offsetof(VekImageList, planeAddress[1][0]) == 336 + 64);
static_assert(offsetof(VekImageList, planeAddress[0][1]) == 336 + 8);
static_assert(offsetof(VekImageList, reserved784) == 784);
static_assert(offsetof(VekImageList, portId) == 824);
static_assert(sizeof(VekImageList) == 832);
