// The node's reads of host metadata: tag ids by section and tag name, the
// pipeline's configuration metadata and a request's metadata.
#pragma once

#include <cstdint>

namespace vek::dummyrtb {

// The host's tag id, or 0 when the host does not answer: the id is taken
// from the query record whatever the query returns, and a lookup that fails
// shows only as metadata that is not available.
uint32_t LookupTagId(const char* sectionName, const char* tagName);

// Configuration metadata of the pipeline (request id 0); null when absent.
const uint8_t* ReadConfigMetadata(uint32_t tagId, void* hostHandle);

// Metadata of one request, tag id used as given; null when absent.
const uint8_t* ReadRequestMetadata(uint64_t requestId, uint32_t tagId, void* hostHandle);

}  // namespace vek::dummyrtb
