// A copy of the host's service table with one service failing: it answers
// VekResultFailed and gives nothing (no tag id, no metadata, no camera id,
// nothing stored or flushed).
#pragma once

#include "hostinterface/node_interface.h"

namespace vek::reliability_test {

enum class HostService { kSetMetadata, kGetVendorTagBase, kCacheOps, kGetMetadata, kGetCameraId };

inline VekResult FailSetMetadata(MetadataAccessInfo*) { return VekResultFailed; }
inline VekResult FailGetVendorTagBase(VekVendorTagBaseInfo*) { return VekResultFailed; }
inline VekResult FailCacheOps(VekImageList*, uint32_t, uint32_t) { return VekResultFailed; }
inline VekResult FailGetMetadata(MetadataAccessInfo*) { return VekResultFailed; }
inline VekResult FailGetCameraId(void*, uint32_t*) { return VekResultFailed; }

inline VekNodeInterface WithFailing(const VekNodeInterface& working, HostService service) {
  VekNodeInterface table = working;
  switch (service) {
    case HostService::kSetMetadata: table.setMetadata = &FailSetMetadata; break;
    case HostService::kGetVendorTagBase: table.getVendorTagBase = &FailGetVendorTagBase; break;
    case HostService::kCacheOps: table.cacheOps = &FailCacheOps; break;
    case HostService::kGetMetadata: table.getMetadata = &FailGetMetadata; break;
    case HostService::kGetCameraId: table.getCameraId = &FailGetCameraId; break;
  }
  return table;
}

}  // namespace vek::reliability_test
