// The MFNR node's side of buffer negotiation: its alignment demand on the
// buffers the host negotiates, and whether the negotiated output is served by
// the multi-frame path at all.
#pragma once

#include <cstdint>

#include "hostinterface/buffer_negotiation.h"
#include "hostinterface/vek_result.h"
#include "nodes/common/node_log.h"

namespace vek::mfnr {

// Stride and scanline alignment the low-light library needs on every plane.
constexpr uint32_t kAlignmentDemand = 512;

// The least common multiple of |alignment| and 512, with 0 meaning "no
// demand" (giving 512). Multiples wrap at 32 bits, so alignments beyond
// 2^23 can give a wrapped value rather than the true multiple.
uint32_t Align512(int32_t alignment);

// Fills a validated query record: every input port and the output take the
// consumer's six sizes, and each of their four alignments is combined with
// the alignment demand. With no input port the output is only logged.
// The host supplies outputOptions and its downstream requirement whenever it
// passes input ports; without input ports and outputOptions nothing is read.
// Its lines are logged under the caller's place, the node's QueryBufferInfo.
VekResult FillBufferRequirements(VekNodeQueryBufferInfo& info, LogPlace caller = LogPlace());

// The node's mfnrEnabled value for a negotiated output: the switch property
// "persist.vendor.camera.enablemfnr" (default 1, text that is not a number
// counts as 0), forced to 0 for outputs of at most 639 x 479. Its lines are
// logged under the caller's place, the node's buffer-properties step.
uint32_t MfnrEnabledForOutput(uint32_t outputWidth, uint32_t outputHeight,
                              LogPlace caller = LogPlace());

}  // namespace vek::mfnr
