// VekNodeInterface: the host's service table. Each node library keeps one
// 264-byte copy and calls the five slots below through it; every other
// byte belongs to the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostinterface/metadata_access.h"
#include "hostinterface/vek_result.h"
#include "hostinterface/vendor_tag.h"

struct VekImageList;

using VekSetMetadataFn = VekResult (*)(MetadataAccessInfo* info);
using VekGetVendorTagBaseFn = VekResult (*)(VekVendorTagBaseInfo* info);
// (list, 1, 0) before the CPU reads a buffer, (list, 0, 1) after it wrote one.
using VekCacheOpsFn = VekResult (*)(VekImageList* list, uint32_t invalidate, uint32_t clean);
using VekGetMetadataFn = VekResult (*)(MetadataAccessInfo* info);
using VekGetCameraIdFn = VekResult (*)(void* hostHandle, uint32_t* cameraId);

struct VekNodeInterface {
  uint8_t reserved0[24];
  VekSetMetadataFn setMetadata;
  VekGetVendorTagBaseFn getVendorTagBase;
  uint8_t reserved40[88];
  VekCacheOpsFn cacheOps;
  uint8_t reserved136[96];
  VekGetMetadataFn getMetadata;
  uint8_t reserved240[16];
  VekGetCameraIdFn getCameraId;
};
static_assert(offsetof(VekNodeInterface, setMetadata) == 24);
static_assert(offsetof(VekNodeInterface, getVendorTagBase) == 32);
static_assert(offsetof(VekNodeInterface, cacheOps) == 128);
static_assert(offsetof(VekNodeInterface, getMetadata) == 232);
static_assert(offsetof(VekNodeInterface, getCameraId) == 256);
static_assert(sizeof(VekNodeInterface) == 264);
