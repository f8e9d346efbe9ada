/*
 * Defines the library's shared globals, which hold zeros until they are filled.
 */
#include "nodes/dummyrtb/library_state.h"

namespace vek::dummyrtb {

VekNodeInterface g_nodeInterface{};
uint32_t g_vendorTagBase = 0;

}  // namespace vek::dummyrtb
