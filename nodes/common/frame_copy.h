// The frame copy both nodes use to pass one input frame to their output:
// the source's description goes into the destination record, and the pixels
// move as one block per plane when both buffers share a row layout, row by
// row into the destination's own layout otherwise. Pixels go only where the
// destination's own description (taken before it is replaced) has room: an
// output smaller than the input is filled as far as it reaches.
#pragma once

#include <cstdint>

#include "hostinterface/image_list.h"
#include "hostinterface/node_interface.h"

namespace vek {

struct FrameCopyOptions {
  // Whether format 1 (single plane) is copied row by row like the two-plane
  // 4:2:0 formats 3 and 4 (the MFNR node) or as one block per plane (the
  // dummy RTB node).
  bool rowCopyFormat1;
};

enum class FrameCopyResult {
  kCopied,
  // The destination has fewer planes than the source: nothing was copied
  // and no cache was touched.
  kFewerOutputPlanes,
};

// cacheOps is the host's slot: the source is invalidated before it is read
// and the destination cleaned after it was written.
FrameCopyResult CopyFrame(VekImageList& destination, VekImageList& source,
                          const FrameCopyOptions& options, VekCacheOpsFn cacheOps);

}  // namespace vek
