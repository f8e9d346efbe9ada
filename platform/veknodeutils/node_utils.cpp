/*
 * Serves nodes by filling small request records and passing them through the host's function
 * table, or by copying sizes between buffer records. SetNodeInterface gives the node its own copy
 * of that table. The metadata calls take a table as an argument, so nothing is remembered here
 * between calls.
 */
#include <chrono>
#include <cstring>
#include <thread>

#include "hostinterface/node_utils.h"

VekResult VekNodeUtils::SetNodeInterface(VekNodeInterface* iface, const char* nodeName,
                                         VekNodeInterface* copy, uint32_t* vendorTagBase) {
  if (iface == nullptr || copy == nullptr) {
    return VekResultInvalidArgument;
  }
  std::memcpy(copy, iface, sizeof(VekNodeInterface));
  VekVendorTagBaseInfo info{};
  info.size = sizeof(VekVendorTagBaseInfo);
  info.componentName = nodeName;
  info.tagName = nullptr;
  // A missing or failed lookup still ends in success with a base of 0, so the result alone does
  // not tell a caller that the tag was resolved.
  const bool resolved =
      iface->getVendorTagBase != nullptr && iface->getVendorTagBase(&info) == VekResultSuccess;
  if (vendorTagBase != nullptr) {
    *vendorTagBase = resolved ? info.vendorTagBase : 0;
  }
  return VekResultSuccess;
}

void* VekNodeUtils::GetMetaData(uint64_t requestId, uint32_t tagId, VekMetadataType /*kind*/,
                                VekNodeInterface* iface, void* hostHandle) {
  if (iface == nullptr || iface->getMetadata == nullptr) {
    return nullptr;
  }
  // Zeroed so that data stays null, and null is returned, when the host leaves the entry unfilled.
  MetadataAccessEntry entry{};
  entry.requestId = requestId;
  MetadataAccessInfo info{};
  info.size = sizeof(MetadataAccessInfo);
  info.hostHandle = hostHandle;
  info.tagCount = 1;
  info.tagList = &tagId;
  info.entries = &entry;
  info.kind = kMetadataAccessKindRead;
  iface->getMetadata(&info);
  return entry.data;
}

// The camera ID travels in the entry's requestId field, sharing the per-request read path.
void* VekNodeUtils::GetStaticMetaData(uint32_t cameraId, uint32_t tagId, VekNodeInterface* iface,
                                      void* hostHandle) {
  return GetMetaData(cameraId, tagId, kVekMetadataKindRead, iface, hostHandle);
}

VekResult VekNodeUtils::QueryVendorTag(VekQueryVendorTag* query, const VekVendorTagInfo* info) {
  if (query == nullptr) {
    return VekResultInvalidArgument;
  }
  // Only the pointer is stored, so info must stay alive for as long as the query is used.
  query->vendorTagInfo = info;
  return VekResultSuccess;
}

VekResult VekNodeUtils::DefaultBufferNegotiation(VekNodeQueryBufferInfo* info) {
  if (info == nullptr || info->outputOptions == nullptr ||
      info->outputOptions->downstream == nullptr) {
    return VekResultInvalidArgument;
  }
  const BufferSizeRequirement& downstream = *info->outputOptions->downstream;
  // Copies just the leading size bytes; whatever follows them in the target keeps its value.
  auto copySizes = [&downstream](BufferSizeRequirement& target) {
    std::memcpy(&target, &downstream, kBufferSizeRequirementSizesBytes);
  };
  copySizes(info->outputOptions->requirement);
  if (info->inputOptions != nullptr) {
    for (uint32_t port = 0; port < info->numInputPorts; ++port) {
      copySizes(info->inputOptions[port].requirement);
    }
  }
  return VekResultSuccess;
}

void VekNodeUtils::SleepMicroseconds(uint32_t microseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}
