// Records of the host's metadata services (getMetadata, setMetadata).
#pragma once

#include <cstddef>
#include <cstdint>

struct MetadataAccessEntry {
  uint32_t size;  // 0 in reads, 48 in writes
  uint8_t reserved4[4];
  uint64_t requestId;
  void* data;      // reads: filled by the host, null when absent; writes: the value
  uint64_t count;  // writes: values of the tag's element type (bytes for a byte tag)
  uint64_t reserved32;
  uint32_t reserved40;
  uint8_t reserved44[4];
};
static_assert(offsetof(MetadataAccessEntry, requestId) == 8);
static_assert(offsetof(MetadataAccessEntry, data) == 16);
static_assert(offsetof(MetadataAccessEntry, count) == 24);
static_assert(offsetof(MetadataAccessEntry, reserved32) == 32);
static_assert(offsetof(MetadataAccessEntry, reserved40) == 40);
static_assert(sizeof(MetadataAccessEntry) == 48);
constexpr uint32_t kMetadataAccessEntryWriteSize = 48;

constexpr uint32_t kMetadataAccessKindRead = 2;
constexpr uint32_t kMetadataAccessKindWrite = 0;

struct MetadataAccessInfo {
  uint32_t size;  // 48
  uint8_t reserved4[4];
  void* hostHandle;
  uint32_t tagCount;
  uint8_t reserved20[4];
  const uint32_t* tagList;
  MetadataAccessEntry* entries;
  uint32_t kind;  // 2 for reads, 0 for writes
  uint8_t reserved44[4];
};
static_assert(offsetof(MetadataAccessInfo, hostHandle) == 8);
static_assert(offsetof(MetadataAccessInfo, tagCount) == 16);
static_assert(offsetof(MetadataAccessInfo, tagList) == 24);
static_assert(offsetof(MetadataAccessInfo, entries) == 32);
static_assert(offsetof(MetadataAccessInfo, kind) == 40);
static_assert(sizeof(MetadataAccessInfo) == 48);
