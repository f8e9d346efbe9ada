/*
 * Defines the two process-wide globals, zero until the host's interface is registered.
 */
#include "nodes/mfnr/mfnr_library_state.h"

VekNodeInterface g_nodeInterface{};
uint32_t g_vendorTagBase = 0;
