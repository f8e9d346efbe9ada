#include "nodes/dummyrtb/vendor_tags.h"

#include "nodes/dummyrtb/library_state.h"

namespace vek::dummyrtb {
namespace {

// The section word after the tag array, which the host expects to hold
// all ones.
constexpr uint32_t kSectionTrailer = 0xFFFFFFFF;

const VekVendorTagData kTags[kVendorTagCount] = {
    {"SupportedFeature", kVekTagTypeInt32, 1},
    {"CurrentMode", kVekTagTypeByte, 1},
    {"ProcessedFrameNumber", kVekTagTypeInt64, 1},
    {"FrameDimension", kVekTagTypeInt32, 2},
};

const VekVendorTagSectionData kSections[] = {
    {kNodeName, 0, kVendorTagCount, kTags, kSectionTrailer, {}},
};

}  // namespace

const VekVendorTagInfo kVendorTagInfo = {kSections, sizeof(kSections) / sizeof(kSections[0])};

}  // namespace vek::dummyrtb
