// The bursts the MFNR capture feeds the node: frames read from files, or a
// handheld burst synthesised from a photograph with known noise, shifts and
// an optional moving object, so the merged frame can be compared with the
// clean original.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/frame_files.h"

namespace vek::camera_host {

struct Burst {
  std::vector<vek::host::Nv12Frame> frames;
  std::optional<vek::host::Nv12Frame> clean;  // known for synthesised bursts
  uint32_t reference = 0;  // the frame the clean original is the noiseless version of
  nlohmann::json description;
};

enum class NoiseModel { kGaussian, kSignalDependent };

struct SynthesisOptions {
  std::string scenePath;
  uint32_t frames = 6;
  uint32_t width = 0;        // 0: as wide as the scene allows
  uint32_t height = 0;       // 0: as high as the scene allows
  double noiseSigma = 12.0;  // 8-bit levels; at mid-grey for the signal-dependent model
  NoiseModel noiseModel = NoiseModel::kGaussian;
  uint32_t maxShift = 0;  // handheld shift of the other frames in pixels, each direction
  bool movingObject = false;
  uint32_t seed = 1;
};

// The middle frame (frames / 2) is the reference: unshifted, and the clean
// original is that frame without noise. The replacement low-light library
// aligns the burst to its middle frame, so the merged frame shows this view. False with *error set
// when the scene cannot be read or is too small for the size and shifts asked for.
bool SynthesiseBurst(const SynthesisOptions& options, Burst* burst, std::string* error);

// Reads PNG or JPEG pictures, or raw NV12 files (".nv12", ".yuv") of the
// raw layout (stride 0: the width; scanline 0: the height); all frames must
// have one size, with even width and height.
bool ReadBurst(const std::vector<std::string>& paths, const vek::host::Nv12Layout& raw,
               Burst* burst, std::string* error);

}  // namespace vek::camera_host
