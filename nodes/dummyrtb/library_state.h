// State shared by every node instance of the library: the host's service
// table and the first tag id of the node's own section. Both are written
// once by the setNodeInterface callback, before any instance exists, and
// only read afterwards.
#pragma once

#include <cstdint>

#include "hostinterface/node_interface.h"

namespace vek::dummyrtb {

// Given to the host at interface registration; also the name of the node's
// own vendor tag section.
constexpr const char* kNodeName = "com.oph.node.dummyrtb";

extern VekNodeInterface g_nodeInterface;
extern uint32_t g_vendorTagBase;

}  // namespace vek::dummyrtb
