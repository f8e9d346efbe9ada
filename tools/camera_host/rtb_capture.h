// Requests through the dummy RTB node with three linked cameras (wide,
// main, tele): the first call of a request waits for its sensor timestamp,
// the second passes the master camera's frame through and publishes the
// master and active cameras for the zoom the user asked for.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace camerahost {

struct RtbCaptureOptions {
  std::string libraryPath;
  uint32_t width = 640;
  uint32_t height = 480;
  float zoom = 1.0f;  // the user's crop width on the primary camera is 8000 / zoom
  uint32_t masterCameraId = 1;
};

nlohmann::json RunRtbCapture(const RtbCaptureOptions& options);

}  // namespace camerahost
