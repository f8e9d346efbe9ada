/*
 * Turns a list of paths into NV12 frames of one size. ReadFrameFiles takes the paths in order and
 * stops at the first failure, while ReadFrameFile picks the raw or the picture reader by the
 * path's ending and fills in layout defaults.
 */
#include "host/frame_inputs.h"

namespace vek::host {
namespace {

// The size test must come first, or the subtraction would wrap for a text shorter than the suffix.
// Case counts: a path ending in ".NV12" is read as a picture.
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool ReadFrameFile(const std::string& path, const Nv12Layout& raw, Nv12Frame* frame,
                   std::string* error) {
  if (EndsWith(path, ".nv12") || EndsWith(path, ".yuv")) {
    if (raw.width == 0 || raw.height == 0) {
      *error = path + ": raw NV12 input needs --width and --height";
      return false;
    }
    // Stride and scanline default separately: 1920x1080 with stride 2048 and scanline 0 becomes
    // 2048 x 1080.
    const Nv12Layout layout{raw.width, raw.height, raw.stride != 0 ? raw.stride : raw.width,
                            raw.scanline != 0 ? raw.scanline : raw.height};
    return ReadNv12File(path, layout, frame, error);
  }
  RgbImage picture;
  if (!ReadPicture(path, &picture, error)) return false;
  // RgbToNv12 reads whole 2x2 blocks without checking, so odd sizes have to stop here.
  if (picture.width % 2 != 0 || picture.height % 2 != 0) {
    *error = path + ": " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
             " has an odd width or height";
    return false;
  }
  *frame = RgbToNv12(picture);
  return true;
}

}  // namespace

bool ReadFrameFiles(const std::vector<std::string>& paths, const Nv12Layout& raw,
                    std::vector<Nv12Frame>* frames, std::string* error) {
  frames->clear();
  for (const std::string& path : paths) {
    Nv12Frame frame;
    // On failure, frames still holds those read before this path. An empty list of paths succeeds
    // with no frames.
    if (!ReadFrameFile(path, raw, &frame, error)) return false;
    if (!frames->empty() &&
        (frame.width != frames->front().width || frame.height != frames->front().height)) {
      *error = path + ": " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
               " differs from the first frame's " + std::to_string(frames->front().width) + "x" +
               std::to_string(frames->front().height);
      return false;
    }
    frames->push_back(std::move(frame));
  }
  return true;
}

}  // namespace vek::host
