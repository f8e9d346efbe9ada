/*
 * Turns section and tag names into tag ids and reads metadata under such ids, both through the
 * shared g_nodeInterface, which must be filled before the first call. A configuration read is a
 * request read with id 0 and the configuration flag set in the tag.
 */
#include "nodes/dummyrtb/host_metadata.h"

#include "hostinterface/metadata_tags.h"
#include "hostinterface/node_utils.h"
#include "nodes/dummyrtb/library_state.h"

namespace vek::dummyrtb {

uint32_t LookupTagId(const char* sectionName, const char* tagName) {
  VekVendorTagBaseInfo info{};
  info.size = sizeof(VekVendorTagBaseInfo);
  info.vendorTagBase = 0;
  info.componentName = sectionName;
  info.tagName = tagName;
  g_nodeInterface.getVendorTagBase(&info);
  return info.vendorTagBase;
}

const uint8_t* ReadConfigMetadata(uint32_t tagId, void* hostHandle) {
  return ReadRequestMetadata(0, tagId | configMetadataFlag, hostHandle);
}

const uint8_t* ReadRequestMetadata(uint64_t requestId, uint32_t tagId, void* hostHandle) {
  return static_cast<const uint8_t*>(VekNodeUtils::GetMetaData(
      requestId, tagId, kVekMetadataKindRead, &g_nodeInterface, hostHandle));
}

}  // namespace vek::dummyrtb
