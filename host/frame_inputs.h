// The frames of a burst as the host programs take them on the command
// line: PNG or JPEG pictures, converted to NV12, or raw NV12 files.
#pragma once

#include <string>
#include <vector>

#include "host/frame_files.h"

namespace vek::host {

// Reads each path: ".nv12" and ".yuv" as raw NV12 of the raw layout (its
// width and height required; stride 0 means the width, scanline 0 the
// height), anything else as a PNG or JPEG picture of even width and height.
// All frames must have one size. False with *error set (naming the file)
// otherwise.
bool ReadFrameFiles(const std::vector<std::string>& paths, const Nv12Layout& raw,
                    std::vector<Nv12Frame>* frames, std::string* error);

}  // namespace vek::host
