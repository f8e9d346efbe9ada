// A low-light still capture through the MFNR node: a noisy burst in, one
// frame out, with the noise left in the result measured against the scene.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace camerahost {

struct MfnrCaptureOptions {
  std::string libraryPath;
  uint32_t width = 1280;
  uint32_t height = 960;
  uint32_t frames = 6;
  float gain = 8.0f;       // the AEC gain; the node's ISO is 50 times it
  double noiseSigma = 12;  // per-frame noise, in 8-bit levels
  std::string outputPath;  // when set, the output frame is written here (planes 0 then 1)
};

// Returns the report; "ok" is false when a callback failed.
nlohmann::json RunMfnrCapture(const MfnrCaptureOptions& options);

}  // namespace camerahost
