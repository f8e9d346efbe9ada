// Vendor tag records: the host's tag-id query, and the tag definitions a
// node hands to the host.
#pragma once

#include <cstddef>
#include <cstdint>

struct VekVendorTagBaseInfo {
  uint32_t size;           // the node sets 24
  uint32_t vendorTagBase;  // out: the tag id
  const char* componentName;  // section name
  const char* tagName;
};
static_assert(offsetof(VekVendorTagBaseInfo, vendorTagBase) == 4);
static_assert(offsetof(VekVendorTagBaseInfo, componentName) == 8);
static_assert(offsetof(VekVendorTagBaseInfo, tagName) == 16);
static_assert(sizeof(VekVendorTagBaseInfo) == 24);

// Android camera-metadata type codes, held in an 8-byte slot of a tag.
constexpr uint64_t kVekTagTypeByte = 0;
constexpr uint64_t kVekTagTypeInt32 = 1;
constexpr uint64_t kVekTagTypeInt64 = 3;

struct VekVendorTagData {
  const char* name;
  uint64_t type;
  uint64_t count;
};
static_assert(offsetof(VekVendorTagData, type) == 8);
static_assert(offsetof(VekVendorTagData, count) == 16);
static_assert(sizeof(VekVendorTagData) == 24);

struct VekVendorTagSectionData {
  const char* sectionName;
  uint32_t firstTagIndex;
  uint32_t numTags;
  const VekVendorTagData* tags;
  uint32_t reserved24;  // the dummy RTB node puts 0xFFFFFFFF here
  uint8_t reserved28[4];
};
static_assert(offsetof(VekVendorTagSectionData, firstTagIndex) == 8);
static_assert(offsetof(VekVendorTagSectionData, numTags) == 12);
static_assert(offsetof(VekVendorTagSectionData, tags) == 16);
static_assert(offsetof(VekVendorTagSectionData, reserved24) == 24);
static_assert(sizeof(VekVendorTagSectionData) == 32);

struct VekVendorTagInfo {
  const VekVendorTagSectionData* sections;
  uint64_t numSections;
};
static_assert(offsetof(VekVendorTagInfo, numSections) == 8);
static_assert(sizeof(VekVendorTagInfo) == 16);

// Handed by the host to a node's queryVendorTag callback and passed on
// unread to VekNodeUtils::QueryVendorTag. On the PC the utility stores the
// address of the node's definitions in vendorTagInfo.
struct VekQueryVendorTag {
  uint32_t size;
  uint8_t reserved4[4];
  const VekVendorTagInfo* vendorTagInfo;
};
static_assert(offsetof(VekQueryVendorTag, vendorTagInfo) == 8);
static_assert(sizeof(VekQueryVendorTag) == 16);
