// A sequence of requests through the dummy RTB node with linked cameras:
// each request is handed one frame per camera and the multi-camera input
// record (master, user crop, sleep trigger); a request whose sensor
// timestamp is missing is called twice, as the pipeline does after the node
// reports the dependency. One row per request: the result, the masters and
// active cameras the node published, its processed count and which camera's
// frame reached the output.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vek::camera_host {

struct RtbCamera {
  uint32_t cameraId;
  float focalLength;
  uint32_t inputPortId;  // the node's input port that carries its frames
};

struct RtbRequest {
  // Entry 0's master camera id; unset: the node's previous recommendation
  // (the primary camera's id for the first request), as a host that follows
  // the node would send.
  std::optional<uint32_t> masterCameraId;
  uint32_t cropWidth = 8000;  // the user's crop width; the zoom is 8000 / width
  bool timestamp = true;
  uint32_t sleepTrigger = 0;
};

struct RtbSequence {
  std::vector<RtbCamera> cameras;
  uint32_t primaryCameraId = 0;
  uint32_t inducedSleepMs = 0;  // the pipeline's "InduceSleep" value; 0: none
  std::vector<RtbRequest> requests;
};

// Wide 2.2, main 4.7 (primary), tele 6.9; zoom 1x to 10x in steps of 0.5,
// the master following the node's recommendation.
RtbSequence ZoomSweep();
// Reads a sequence from JSON; false with *error set on malformed JSON or
// values out of range. The format is in the README.
bool ReadRtbSequence(const std::string& path, RtbSequence* sequence, std::string* error);

struct RtbCaptureOptions {
  std::string libraryPath;
  uint32_t width = 640;
  uint32_t height = 480;
  RtbSequence sequence = ZoomSweep();
};

nlohmann::json RunRtbCapture(const RtbCaptureOptions& options);

}  // namespace vek::camera_host
