// The MFNR node's own frame dumps fed back through the node and the
// low-light library on the PC: each dumped request's inputs merged again in
// buffers of the dumped stride and scanline, and the result compared with
// the request's output dump where there is one.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/frame_dumps.h"
#include "mfnr_capture.h"

namespace vek::camera_host {

struct ReplayOptions {
  // Node, gain, crop, lens facing and low-light library as for a capture;
  // the buffer layout and frame number come from each request's dumps.
  MfnrCaptureOptions capture;
  uint32_t width = 0;   // the frames' visible size, which the dump names
  uint32_t height = 0;  // do not carry
  // Per request: <frame>[_<n>]_pc.nv12 and .png, and where there is an
  // output dump _difference.png and _side_by_side.png; empty: none.
  std::string outputFolder;
  // The largest difference of one sample between the phone's output and the
  // PC's that still counts as the same; unset: any difference is reported
  // but not an error.
  std::optional<uint32_t> tolerance;
};

// Finds, groups and checks the dumps under paths before anything runs: false
// with *error set (one line) when a name is not a dump name, a request is
// incomplete, a file's size does not match its name's stride and scanline,
// or the frame size does not fit them.
bool PrepareReplay(const std::vector<std::string>& paths, const ReplayOptions& options,
                   std::vector<vek::host::DumpedRequest>* requests, std::string* error);

// Runs every request; "ok" is false when a request failed, an output could
// not be written, or a difference exceeded the tolerance.
nlohmann::json RunReplay(const ReplayOptions& options,
                         const std::vector<vek::host::DumpedRequest>& requests);

}  // namespace vek::camera_host
