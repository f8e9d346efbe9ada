// Reads the multi-camera input record whose layout the pipeline host defines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostinterface/multicamera_payloads.h"
#include "nodes/common/byte_reader.h"

namespace vek::dummyrtb {

// A u32 member of bokeh input entry `entry`; the caller keeps entry below
// input_metadata_bokeh::kEntryCapacity.
inline uint32_t BokehEntryU32(const uint8_t* record, uint32_t entry, size_t member) {
  return u32At(record, input_metadata_bokeh::EntryOffset(entry) + member);
}

}  // namespace vek::dummyrtb
