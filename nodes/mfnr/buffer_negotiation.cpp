#include "nodes/mfnr/buffer_negotiation.h"

#include <cstdlib>

#include "cutils/properties.h"
#include "nodes/common/node_log.h"

namespace vek::mfnr {
namespace {

constexpr const char* kMfnrSwitchProperty = "persist.vendor.camera.enablemfnr";
constexpr const char* kMfnrSwitchDefault = "1";
// Outputs up to this size (both sides) are too small for the library.
constexpr uint32_t kUnsupportedMaxWidth = 639;
constexpr uint32_t kUnsupportedMaxHeight = 479;

// The six sizes (minimum, maximum, optimum) come from the consumer as they
// are; the alignments behind them are the node's own business.
void TakeSizes(BufferSizeRequirement& requirement, const BufferSizeRequirement& consumer) {
  requirement.minWidth = consumer.minWidth;
  requirement.minHeight = consumer.minHeight;
  requirement.maxWidth = consumer.maxWidth;
  requirement.maxHeight = consumer.maxHeight;
  requirement.optWidth = consumer.optWidth;
  requirement.optHeight = consumer.optHeight;
}

void AlignAll(BufferSizeRequirement& requirement) {
  for (BufferAlignment& plane : requirement.alignment) {
    plane.stride = Align512(static_cast<int32_t>(plane.stride));
    plane.scanline = Align512(static_cast<int32_t>(plane.scanline));
  }
}

// One line per filled requirement; side is "Input" or "Output".
void LogRequirement(const LogPlace& caller, const char* side,
                    const BufferSizeRequirement& requirement) {
  VEK_LOG_VERBOSE_AT(
      caller,
      "%s: 0th plane stride %d,scanline %d, 1st plane stride %d,scanline %d "
      "opt[%dx%d] Min[%dx%d] Max[%dx%d]",
      side, requirement.alignment[0].stride, requirement.alignment[0].scanline,
      requirement.alignment[1].stride, requirement.alignment[1].scanline, requirement.optWidth,
      requirement.optHeight, requirement.minWidth, requirement.minHeight, requirement.maxWidth,
      requirement.maxHeight);
}

}  // namespace

uint32_t Align512(int32_t alignment) {
  // Magnitude in unsigned arithmetic, so that INT32_MIN has one.
  const uint32_t magnitude = alignment < 0 ? 0u - static_cast<uint32_t>(alignment)
                                           : static_cast<uint32_t>(alignment);
  if (magnitude == 0 || magnitude == kAlignmentDemand) {
    return kAlignmentDemand;
  }
  const uint32_t larger = magnitude > kAlignmentDemand ? magnitude : kAlignmentDemand;
  const uint32_t smaller = magnitude > kAlignmentDemand ? kAlignmentDemand : magnitude;
  // Ends after at most 512 steps: 2^32 is a multiple of 512, so wrapping
  // never changes divisibility by 512 or by any of its divisors.
  uint32_t multiple = larger;
  while (multiple % smaller != 0) {
    multiple += larger;
  }
  return multiple;
}

VekResult FillBufferRequirements(VekNodeQueryBufferInfo& info, LogPlace caller) {
  VEK_LOG_VERBOSE_AT(caller, "Enter");
  // Without input ports the host need not describe the output at all.
  if (info.outputOptions == nullptr && info.numInputPorts == 0) {
    VEK_LOG_VERBOSE_AT(caller, "Exit");
    return VekResultSuccess;
  }
  BufferSizeRequirement& output = info.outputOptions->requirement;
  if (info.numInputPorts != 0) {
    // Only the consumer's six sizes are read, not its alignments.
    const BufferSizeRequirement& consumer = *info.outputOptions->downstream;
    for (uint32_t port = 0; port < info.numInputPorts; ++port) {
      BufferSizeRequirement& input = info.inputOptions[port].requirement;
      TakeSizes(input, consumer);
      AlignAll(input);
      LogRequirement(caller, "Input", input);
      // Once per port: for a value the combination maps to 2^31 or above,
      // combining it again gives its 32-bit magnitude, so the output's
      // alignments depend on the number of input ports.
      TakeSizes(output, consumer);
      AlignAll(output);
    }
  }
  LogRequirement(caller, "Output", output);
  VEK_LOG_VERBOSE_AT(caller, "Exit");
  return VekResultSuccess;
}

uint32_t MfnrEnabledForOutput(uint32_t outputWidth, uint32_t outputHeight, LogPlace caller) {
  char value[PROPERTY_VALUE_MAX] = {};
  property_get(kMfnrSwitchProperty, value, kMfnrSwitchDefault);
  uint32_t mfnrEnabled = static_cast<uint32_t>(std::atoi(value));
  if (mfnrEnabled == 0) {
    VEK_LOG_VERBOSE_AT(caller, "MFNR forcefully disabled");
  }
  if (outputWidth <= kUnsupportedMaxWidth && outputHeight <= kUnsupportedMaxHeight) {
    mfnrEnabled = 0;
    VEK_LOG_VERBOSE_AT(caller, "Disabling MFNR only as it's not supported with W %d H %d config",
                       outputWidth, outputHeight);
  }
  return mfnrEnabled;
}

}  // namespace vek::mfnr
