// Records of request processing: the request itself and the dependency
// record a node fills when it has to wait for metadata.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostinterface/image_list.h"

constexpr uint32_t kVekMaxDependencies = 64;

struct VekDependencyInfo {
  uint8_t reserved0[8];
  void* hostHandle;
  uint32_t propertyCount;
  uint32_t propertyTags[kVekMaxDependencies];  // tag ids waited for
  uint8_t reserved276[4];
  uint64_t propertyOffsets[kVekMaxDependencies];  // per tag; 0 = this request
  // The host's flag words; the dummy RTB node sets both to 1 when it
  // reports a dependency.
  uint32_t dependencyFlag792;
  uint8_t reserved796[472];
  uint32_t dependencyFlag1268;
  uint8_t reserved1272[8];
};
static_assert(offsetof(VekDependencyInfo, hostHandle) == 8);
static_assert(offsetof(VekDependencyInfo, propertyCount) == 16);
static_assert(offsetof(VekDependencyInfo, propertyTags) == 20);
static_assert(offsetof(VekDependencyInfo, propertyOffsets) == 280);
static_assert(offsetof(VekDependencyInfo, dependencyFlag792) == 792);
static_assert(offsetof(VekDependencyInfo, dependencyFlag1268) == 1268);
static_assert(sizeof(VekDependencyInfo) == 1280);

struct VekNodeProcessRequestInfo {
  uint32_t size;
  uint8_t reserved4[4];
  void* nodeHandle;
  uint64_t frameNumber;  // request id
  VekDependencyInfo* dependencyInfo;
  uint32_t inputCount;
  uint8_t reserved36[4];
  VekImageList** inputBuffers;  // inputCount entries
  uint8_t reserved48[8];
  VekImageList** outputBuffers;  // only element 0 is used
  uint8_t reserved64[40];
};
static_assert(offsetof(VekNodeProcessRequestInfo, nodeHandle) == 8);
static_assert(offsetof(VekNodeProcessRequestInfo, frameNumber) == 16);
static_assert(offsetof(VekNodeProcessRequestInfo, dependencyInfo) == 24);
static_assert(offsetof(VekNodeProcessRequestInfo, inputCount) == 32);
static_assert(offsetof(VekNodeProcessRequestInfo, inputBuffers) == 40);
static_assert(offsetof(VekNodeProcessRequestInfo, outputBuffers) == 56);
static_assert(sizeof(VekNodeProcessRequestInfo) == 104);
constexpr uint32_t kVekNodeProcessRequestInfoMinSize = 104;
