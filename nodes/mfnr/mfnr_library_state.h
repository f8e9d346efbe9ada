// State shared by every node instance of the loaded library.
#pragma once

#include <cstdint>

#include "hostinterface/node_interface.h"

constexpr char kMFNRNodeName[] = "com.ferol.node.mfnr";

// The library's copy of the host's service table, written once by the
// setNodeInterface callback before any instance exists, read-only after.
extern VekNodeInterface g_nodeInterface;
// Written by the host's utility library at interface registration; this
// node never reads it.
extern uint32_t g_vendorTagBase;
