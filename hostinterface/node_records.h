// Information records of the node lifecycle callbacks. Each starts with the
// number of bytes the host built; a callback checks it against the minimum
// below before reading any other member.
#pragma once

#include <cstddef>
#include <cstdint>

struct VekNodeCapsInfo {
  uint32_t size;
  uint32_t nodeCapsMask;
};
static_assert(offsetof(VekNodeCapsInfo, nodeCapsMask) == 4);
static_assert(sizeof(VekNodeCapsInfo) == 8);
constexpr uint32_t kVekNodeCapsInfoMinSize = 8;

struct VekNodeCreateInfo {
  uint32_t size;
  uint8_t reserved4[4];
  void* hostHandle;
  void* nodeHandle;  // out: written on success only
  uint32_t nodeId;
  uint8_t reserved28[4];
  uint32_t nodeCapsFlags;
  uint8_t reserved36[4];
  uint32_t nodeInstanceId;
  uint8_t reserved44[28];
};
static_assert(offsetof(VekNodeCreateInfo, hostHandle) == 8);
static_assert(offsetof(VekNodeCreateInfo, nodeHandle) == 16);
static_assert(offsetof(VekNodeCreateInfo, nodeId) == 24);
static_assert(offsetof(VekNodeCreateInfo, nodeCapsFlags) == 32);
static_assert(offsetof(VekNodeCreateInfo, nodeInstanceId) == 40);
static_assert(sizeof(VekNodeCreateInfo) == 72);
constexpr uint32_t kVekNodeCreateInfoMinSize = 72;

struct VekNodedestroyInfo {
  uint32_t size;
  uint8_t reserved4[4];
  void* nodeHandle;  // set to null once the instance is deleted
};
static_assert(offsetof(VekNodedestroyInfo, nodeHandle) == 8);
static_assert(sizeof(VekNodedestroyInfo) == 16);
constexpr uint32_t kVekNodedestroyInfoMinSize = 16;

struct VekNodeFlushRequestInfo {
  uint32_t size;
  uint8_t reserved4[4];
  void* nodeHandle;
  uint64_t frameNumber;
};
static_assert(offsetof(VekNodeFlushRequestInfo, nodeHandle) == 8);
static_assert(offsetof(VekNodeFlushRequestInfo, frameNumber) == 16);
static_assert(sizeof(VekNodeFlushRequestInfo) == 24);
constexpr uint32_t kVekNodeFlushRequestInfoMinSize = 24;

struct VekNodeResponseInfo {
  uint32_t size;  // must be exactly 24
  uint8_t reserved4[4];
  void* hVekSession;      // the node handle
  uint64_t responseTime;  // milliseconds
};
static_assert(offsetof(VekNodeResponseInfo, hVekSession) == 8);
static_assert(offsetof(VekNodeResponseInfo, responseTime) == 16);
static_assert(sizeof(VekNodeResponseInfo) == 24);
constexpr uint32_t kVekNodeResponseInfoSize = 24;
