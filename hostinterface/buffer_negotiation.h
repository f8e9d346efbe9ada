// Records of buffer negotiation: the host's query of each node's size and
// alignment demands, and the negotiated buffer properties.
#pragma once

#include <cstddef>
#include <cstdint>

struct BufferAlignment {
  uint32_t stride;    // bytes; 0 means no alignment required
  uint32_t scanline;  // rows; 0 means no alignment required
};

struct BufferSizeRequirement {
  uint32_t minWidth;
  uint32_t minHeight;
  uint32_t maxWidth;
  uint32_t maxHeight;
  uint32_t optWidth;
  uint32_t optHeight;
  uint32_t reserved24;
  BufferAlignment alignment[2];  // plane 0, plane 1
};
static_assert(offsetof(BufferSizeRequirement, minHeight) == 4);
static_assert(offsetof(BufferSizeRequirement, maxWidth) == 8);
static_assert(offsetof(BufferSizeRequirement, maxHeight) == 12);
static_assert(offsetof(BufferSizeRequirement, optWidth) == 16);
static_assert(offsetof(BufferSizeRequirement, optHeight) == 20);
static_assert(offsetof(BufferSizeRequirement, alignment[0].stride) == 28);
static_assert(offsetof(BufferSizeRequirement, alignment[0].scanline) == 32);
static_assert(offsetof(BufferSizeRequirement, alignment[1].stride) == 36);
static_assert(offsetof(BufferSizeRequirement, alignment[1].scanline) == 40);
static_assert(sizeof(BufferSizeRequirement) == 44);
// The six sizes that pass through negotiation, without the alignments.
constexpr size_t kBufferSizeRequirementSizesBytes = 24;

struct InputPortBufferOptions {
  uint32_t reserved0;
  BufferSizeRequirement requirement;
  uint8_t reserved48[16];
};
static_assert(offsetof(InputPortBufferOptions, requirement) == 4);
static_assert(sizeof(InputPortBufferOptions) == 64);

struct OutputPortBufferOptions {
  uint8_t reserved0[8];
  BufferSizeRequirement* downstream;  // consumer's demand; only the six sizes are read
  BufferSizeRequirement requirement;  // written by the node
};
static_assert(offsetof(OutputPortBufferOptions, downstream) == 8);
static_assert(offsetof(OutputPortBufferOptions, requirement) == 16);

struct VekNodeQueryBufferInfo {
  uint32_t size;
  uint8_t reserved4[4];
  void* nodeHandle;
  uint8_t reserved16[8];
  OutputPortBufferOptions* outputOptions;
  uint32_t numInputPorts;
  uint8_t reserved36[4];
  InputPortBufferOptions* inputOptions;
};
static_assert(offsetof(VekNodeQueryBufferInfo, nodeHandle) == 8);
static_assert(offsetof(VekNodeQueryBufferInfo, outputOptions) == 24);
static_assert(offsetof(VekNodeQueryBufferInfo, numInputPorts) == 32);
static_assert(offsetof(VekNodeQueryBufferInfo, inputOptions) == 40);
static_assert(sizeof(VekNodeQueryBufferInfo) == 48);
constexpr uint32_t kVekNodeQueryBufferInfoMinSize = 48;

// The negotiated output format; nodes read only the first two members.
struct VekBufferFormat {
  uint32_t width;
  uint32_t height;
};
static_assert(offsetof(VekBufferFormat, height) == 4);

struct VekNodeSetBufferPropertiesInfo {
  uint32_t size;
  uint8_t reserved4[4];
  void* nodeHandle;
  uint8_t reserved16[8];
  VekBufferFormat* formatInfo;
  uint8_t reserved32[8];
};
static_assert(offsetof(VekNodeSetBufferPropertiesInfo, nodeHandle) == 8);
static_assert(offsetof(VekNodeSetBufferPropertiesInfo, formatInfo) == 24);
static_assert(sizeof(VekNodeSetBufferPropertiesInfo) == 40);
constexpr uint32_t kVekNodeSetBufferPropertiesInfoMinSize = 40;
