/*
 * Drives one node through a list of multi-camera requests and records what it published and
 * copied. The sequence comes from a built-in sweep or from a JSON file that is checked in full
 * before use. A run puts the camera setup into the host's metadata, creates the node, then gives
 * it the same patterned frames for every request. State passes between requests through the
 * followed master id, which each published recommendation replaces. Failures gather in one flag
 * that ends up as the report's "ok".
 */
#include "rtb_capture.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/dummyrtb_pipeline.h"
#include "host/image_buffer.h"
#include "hostinterface/metadata_tags.h"
#include "hostinterface/multicamera_payloads.h"
#include "json_file.h"
#include "node_run.h"

namespace vek::camera_host {
namespace {

constexpr vek::host::DummyRtbTagIds kTagIds{};
using vek::host::kSensorTimestampTag;
// Crop width that means zoom 1. It equals the default of RtbRequest::cropWidth, so a request
// without a crop is 1x whether it comes from JSON or from code.
constexpr uint32_t kZoomReferenceWidth = 8000;

// The input mapping and the node's creation both use these ids; they must agree, or the mapping
// would describe the ports of a different node.
constexpr uint32_t kNodeId = 7;
constexpr uint32_t kNodeInstanceId = 0;

// Copies with memcpy because the bytes carry no alignment guarantee for T. A record too short for
// the field reads as zero: 8 bytes asked for a uint32_t at offset 8 would need 12, so the result
// is 0.
template <typename T>
T ValueAt(const std::vector<uint8_t>& bytes, size_t offset) {
  T value{};
  if (bytes.size() >= offset + sizeof(T)) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Writes everything that holds for the whole run. It is called before the node is created, so
// whatever the node looks up during creation is already present.
void SetUpPipeline(vek::host::NodeHost& host, const RtbSequence& sequence) {
  vek::host::SetUpDummyRtbPipeline(host, kTagIds);
  vek::host::PhysicalCameraConfigs configs;
  vek::host::InputMapping mapping;
  for (const RtbCamera& camera : sequence.cameras) {
    configs.Camera(camera.cameraId, camera.focalLength);
    mapping.Port(camera.cameraId, camera.inputPortId, kNodeId, kNodeInstanceId);
  }
  configs.Primary(sequence.primaryCameraId);
  vek::host::SetDummyRtbCameras(host, kTagIds, configs, mapping);
  // Zero leaves the tag unset rather than publishing a sleep of 0. The value goes under number 0,
  // apart from the requests, which count from 1.
  if (sequence.inducedSleepMs != 0) {
    host.SetMetadataValue<uint32_t>(0, kTagIds.induceSleep | configMetadataFlag,
                                    sequence.inducedSleepMs);
  }
}

// Compares only the width and height of each plane's layout, so padding is ignored, and stops at
// the first difference. The bounds come from a alone, so b must have the same format and size, as
// the frames and outputs of a run do.
bool SameVisiblePixels(const vek::host::ImageBuffer& a, const vek::host::ImageBuffer& b) {
  for (uint32_t plane = 0; plane < 2; ++plane) {
    const vek::host::PlaneLayout& layout = a.Layout(plane);
    for (uint32_t y = 0; y < layout.height; ++y) {
      for (uint32_t x = 0; x < layout.width; ++x) {
        if (a.At(0, plane, x, y) != b.At(0, plane, x, y)) return false;
      }
    }
  }
  return true;
}

// The published values of one call, as a row of the report.
nlohmann::json PublishedRow(const vek::host::NodeHost& host) {
  // A value the host has no publication for leaves its key out of the row instead of showing as 0.
  // The summary and the master following both rely on telling these cases apart.
  nlohmann::json row;
  if (auto entry = host.LastPublished(kTagIds.outputBokeh)) {
    row["currentMasterId"] = ValueAt<uint32_t>(entry->bytes, 0);
    row["recommendedMasterId"] = ValueAt<uint32_t>(entry->bytes, 4);
    row["activeCameraMask"] = ValueAt<uint32_t>(entry->bytes, 8);
  }
  if (auto entry = host.LastPublished(kTagIds.processedFrameNumber())) {
    row["processedFrameNumber"] = ValueAt<uint64_t>(entry->bytes, 0);
  }
  if (auto entry = host.LastPublished(kTagIds.frameDimension())) {
    row["frameDimension"] = {ValueAt<uint32_t>(entry->bytes, 0),
                             ValueAt<uint32_t>(entry->bytes, 4)};
  }
  return row;
}

// A missing key gives the fallback, but a present key of the wrong kind throws: -1, 2.0 and "2"
// are all refused, since the parser stores only non-negative integers as unsigned. Callers need a
// handler for the exception.
uint32_t Unsigned(const nlohmann::json& object, const char* key, uint32_t fallback) {
  if (!object.contains(key)) return fallback;
  const nlohmann::json& value = object.at(key);
  if (!value.is_number_unsigned()) {
    throw std::invalid_argument(std::string("\"") + key + "\" must be a number of 0 or more");
  }
  return value.get<uint32_t>();
}

}  // namespace

// Leaves masterCameraId unset in each request, so the run follows the node. Crop widths are
// rounded to whole pixels: step 0 gives 8000, step 1 gives 8000 / 1.5 = 5333, and step 18 gives
// 8000 / 10 = 800.
RtbSequence ZoomSweep() {
  RtbSequence sequence;
  sequence.cameras = {{0, 4.7f, 10}, {1, 2.2f, 11}, {2, 6.9f, 12}};
  sequence.primaryCameraId = 0;
  constexpr int kSteps = 19;  // 1.0, 1.5, ... 10.0
  for (int step = 0; step < kSteps; ++step) {
    RtbRequest request;
    const double zoom = 1.0 + 0.5 * step;
    request.cropWidth = static_cast<uint32_t>(std::lround(kZoomReferenceWidth / zoom));
    sequence.requests.push_back(request);
  }
  return sequence;
}

bool ReadRtbSequence(const std::string& path, RtbSequence* sequence, std::string* error) {
  nlohmann::json document;
  if (!vek::tools::ReadJsonFile(path, &document, error)) return false;
  // nlohmann reports wrong types by exception; they end here as a message.
  try {
    // Filled separately and moved out only after the last check, so a failure leaves the caller's
    // sequence as it was. Required keys are read with at(), which throws when they are missing.
    RtbSequence read;
    for (const nlohmann::json& camera : document.at("cameras")) {
      read.cameras.push_back({Unsigned(camera, "id", 0), camera.at("focalLength").get<float>(),
                              Unsigned(camera, "port", 0)});
    }
    if (read.cameras.empty() || read.cameras.size() > MaxLinkedCameras) {
      throw std::invalid_argument("\"cameras\" must list 1 to " +
                                  std::to_string(MaxLinkedCameras) + " cameras");
    }
    // The output is traced back to a camera by id, so ids must be unique. An omitted id counts as
    // 0, which means two cameras without ids are refused here.
    std::set<uint32_t> ids;
    for (const RtbCamera& camera : read.cameras) ids.insert(camera.cameraId);
    if (ids.size() != read.cameras.size()) {
      throw std::invalid_argument("camera ids must differ");
    }
    // Without "primary" the first camera listed is used, which is why the empty list has to be
    // ruled out earlier.
    read.primaryCameraId = Unsigned(document, "primary", read.cameras[0].cameraId);
    if (ids.count(read.primaryCameraId) == 0) {
      throw std::invalid_argument("\"primary\" is not one of the cameras");
    }
    read.inducedSleepMs = Unsigned(document, "inducedSleepMs", 0);
    if (read.inducedSleepMs > 1000) {
      throw std::invalid_argument("\"inducedSleepMs\" must be at most 1000");
    }
    for (const nlohmann::json& entry : document.at("requests")) {
      RtbRequest request;
      // Kept unset when absent, because an explicit 0 means camera 0 while no value means the
      // node's recommendation is followed.
      if (entry.contains("master")) request.masterCameraId = Unsigned(entry, "master", 0);
      request.cropWidth = Unsigned(entry, "cropWidth", kZoomReferenceWidth);
      request.timestamp = entry.value("timestamp", true);
      request.sleepTrigger = Unsigned(entry, "sleepTrigger", 0);
      read.requests.push_back(request);
    }
    if (read.requests.empty()) throw std::invalid_argument("\"requests\" is empty");
    *sequence = std::move(read);
  } catch (const std::exception& exception) {
    *error = path + ": " + exception.what();
    return false;
  }
  return true;
}

nlohmann::json RunRtbCapture(const RtbCaptureOptions& options) {
  const RtbSequence& sequence = options.sequence;
  // Starts as a failure, so the early return below needs only what Open added.
  nlohmann::json report{{"node", options.libraryPath}, {"ok", false}};
  std::unique_ptr<NodeRun> run = NodeRun::Open(options.libraryPath, &report);
  if (run == nullptr) return report;
  vek::host::NodeHost& host = run->host;
  vek::host::NodeSession& session = *run->session;
  SetUpPipeline(host, sequence);
  session.SetNodeInterface(host.Interface());

  const auto cameraCount = static_cast<uint32_t>(sequence.cameras.size());
  bool ok = session.Create(run->hostHandle(), {kNodeId, 1, kNodeInstanceId}, &run->node) ==
            VekResultSuccess;
  session.QueryBuffers(run->node, options.width, options.height, cameraCount, nullptr);
  // Skipped when creation failed, as && stops at the first false.
  ok = ok && session.SetBufferProperties(run->node, options.width, options.height) ==
                 VekResultSuccess;

  // Every camera's frame differs from the others', so the output shows
  // which one the node copied.
  std::vector<vek::host::ImageBuffer> frames;
  std::vector<VekImageList*> inputs;
  // inputs holds pointers obtained from the elements of frames. Reserving first means no push_back
  // moves an element after its pointer was taken.
  frames.reserve(cameraCount);
  for (uint32_t k = 0; k < cameraCount; ++k) {
    frames.push_back(vek::host::ImageBuffer::Yuv420(vek::host::kFormatYuv420, options.width,
                                                  options.height, options.width, options.height));
    // Starting values are 1, 65 and 129 for three cameras. The cast to a byte keeps them distinct
    // for up to four cameras; a fifth would start at 1 again.
    frames.back().FillPattern(static_cast<uint8_t>(1 + 64 * k));
    frames.back().list()->portId = sequence.cameras[k].inputPortId;
    inputs.push_back(frames.back().list());
  }

  nlohmann::json rows = nlohmann::json::array();
  uint32_t followedMaster = sequence.primaryCameraId;
  // Fixed before the loop, so a failed set-up skips all requests while a failed request does not
  // stop the ones after it.
  const bool ready = ok;
  for (size_t index = 0; ready && index < sequence.requests.size(); ++index) {
    const RtbRequest& request = sequence.requests[index];
    const uint64_t frameNumber = index + 1;
    const uint32_t master = request.masterCameraId.value_or(followedMaster);
    vek::host::InputBokeh bokeh;
    for (uint32_t k = 0; k < cameraCount; ++k) {
      bokeh.Entry(k, sequence.cameras[k].cameraId, master, request.cropWidth);
    }
    bokeh.SleepTrigger(request.sleepTrigger);
    vek::host::SetDummyRtbBokeh(host, kTagIds, frameNumber, bokeh);
    // Leaving the timestamp out is how a sequence makes the node report a dependency and take the
    // two-call path below.
    if (request.timestamp) {
      host.SetMetadataValue<uint64_t>(frameNumber, kSensorTimestampTag,
                                      33'000'000ull * frameNumber);
    }
    // A new buffer for each request, so pixels from an earlier request cannot be mistaken for this
    // one's copy.
    vek::host::ImageBuffer output = vek::host::ImageBuffer::Yuv420(
        vek::host::kFormatYuv420, options.width, options.height, options.width, options.height);

    const auto start = std::chrono::steady_clock::now();
    VekDependencyInfo dependency{};
    VekResult result = session.Process(run->node, frameNumber, inputs, output.list(), &dependency);
    // The struct was zeroed before the call, so a non-zero count comes from the node. The first
    // call's result is then replaced by the second's; a dependency reported again is not followed
    // up.
    const bool waited = dependency.propertyCount != 0;
    if (waited) {
      // The pipeline calls again once the timestamp it was asked for exists.
      host.SetMetadataValue<uint64_t>(frameNumber, kSensorTimestampTag,
                                      33'000'000ull * frameNumber);
      dependency = VekDependencyInfo{};
      result = session.Process(run->node, frameNumber, inputs, output.list(), &dependency);
    }
    // Covers both calls when the node waited, along with the metadata write between them.
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;

    nlohmann::json row = PublishedRow(host);
    row["request"] = frameNumber;
    row["masterSent"] = master;
    row["cropWidth"] = request.cropWidth;
    row["zoom"] = request.cropWidth == 0 ? 0.0 : double(kZoomReferenceWidth) / request.cropWidth;
    row["waitedForTimestamp"] = waited;
    row["result"] = result;
    row["requestMs"] = took.count();
    // Stays null when the output equals no camera's frame, for instance when the node altered the
    // pixels.
    nlohmann::json copied = nullptr;
    for (uint32_t k = 0; k < cameraCount; ++k) {
      if (SameVisiblePixels(frames[k], output)) copied = sequence.cameras[k].cameraId;
    }
    row["copiedFromCameraId"] = copied;
    rows.push_back(row);
    // With no recommendation in the row, the master just sent is carried on. A master given
    // explicitly in one request also affects later ones only through this line.
    followedMaster = row.value("recommendedMasterId", master);
    ok = ok && result == VekResultSuccess;
  }
  report["cameras"] = nlohmann::json::array();
  for (const RtbCamera& camera : sequence.cameras) {
    report["cameras"].push_back({{"id", camera.cameraId},
                                 {"focalLength", camera.focalLength},
                                 {"port", camera.inputPortId}});
  }
  report["primary"] = sequence.primaryCameraId;
  report["rows"] = rows;
  // Destroy stands first so that it runs even when ok is already false; swapping the operands
  // would skip it after a failure.
  ok = session.Destroy(&run->node) == VekResultSuccess && ok;
  report["calls"] = run->Calls();
  report["ok"] = ok;
  return report;
}

}  // namespace vek::camera_host
