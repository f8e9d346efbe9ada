// The node's own vendor tag section, handed to the host on its query.
#pragma once

#include <cstdint>

#include "hostinterface/vendor_tag.h"

namespace vek::dummyrtb {

// Offsets from g_vendorTagBase, in the order of the definitions.
enum VendorTagIndex : uint32_t {
  kTagSupportedFeature = 0,
  kTagCurrentMode = 1,
  kTagProcessedFrameNumber = 2,
  kTagFrameDimension = 3,
  kVendorTagCount = 4,
};

extern const VekVendorTagInfo kVendorTagInfo;

}  // namespace vek::dummyrtb
