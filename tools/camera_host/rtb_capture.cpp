#include "rtb_capture.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "burst.h"
#include "host/camera_configs.h"
#include "hostinterface/metadata_tags.h"
#include "host/multicamera_payloads.h"
#include "pipeline_session.h"

namespace camerahost {
namespace {

constexpr uint32_t kNodeTagBase = 0x80100000;  // first tag of the node's own section
constexpr uint32_t kPhysicalCameraConfigsTag = 0x80020000;
constexpr uint32_t kPhysicalCameraInputConfigTag = 0x80020001;
constexpr uint32_t kInputMetadataBokehTag = 0x80040000;
constexpr uint32_t kOutputMetadataBokehTag = 0x80050000;
constexpr uint32_t kSensorTimestampTag = 0x000E0010;

constexpr uint32_t kNodeId = 7;
constexpr uint32_t kNodeInstanceId = 0;

struct Camera {
  uint32_t cameraId;
  float focalLength;
  uint32_t inputPortId;
};
// Position in the configuration, camera id, focal length, the node's port.
constexpr Camera kCameras[] = {{0, 4.7f, 10}, {1, 2.2f, 11}, {2, 6.9f, 12}};
constexpr uint32_t kPrimaryCameraId = 0;

vekhost::InputMapping CameraInputMapping() {
  vekhost::InputMapping mapping;
  for (const Camera& camera : kCameras) {
    mapping.Port(camera.cameraId, camera.inputPortId, kNodeId, kNodeInstanceId);
  }
  return mapping;
}

vekhost::InputBokeh InputBokehRecord(const RtbCaptureOptions& options) {
  const uint32_t cropWidth =
      options.zoom > 0 ? static_cast<uint32_t>(std::lround(8000.0f / options.zoom)) : 0;
  vekhost::InputBokeh bokeh;
  for (uint32_t k = 0; k < std::size(kCameras); ++k) {
    bokeh.Entry(k, kCameras[k].cameraId, options.masterCameraId, cropWidth);
  }
  return bokeh;
}

template <typename T>
T ValueAt(const std::vector<uint8_t>& bytes, size_t offset) {
  T value{};
  if (bytes.size() >= offset + sizeof(T)) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

nlohmann::json PublishedMetadata(const vekhost::NodeHost& host) {
  nlohmann::json published;
  if (auto entry = host.LastPublished(kOutputMetadataBokehTag)) {
    published["currentMasterId"] = ValueAt<uint32_t>(entry->bytes, 0);
    published["recommendedMasterId"] = ValueAt<uint32_t>(entry->bytes, 4);
    published["activeCameraMask"] = ValueAt<uint32_t>(entry->bytes, 8);
  }
  if (auto entry = host.LastPublished(kNodeTagBase + 2)) {
    published["processedFrameNumber"] = ValueAt<uint64_t>(entry->bytes, 0);
  }
  if (auto entry = host.LastPublished(kNodeTagBase + 3)) {
    published["frameDimension"] = {ValueAt<uint32_t>(entry->bytes, 0),
                                   ValueAt<uint32_t>(entry->bytes, 4)};
  }
  return published;
}

}  // namespace

nlohmann::json RunRtbCapture(const RtbCaptureOptions& options) {
  nlohmann::json report{{"node", options.libraryPath}, {"ok", false}};
  std::string error;
  std::unique_ptr<PipelineSession> session =
      PipelineSession::Open(options.libraryPath, &error, [](vekhost::NodeHost& host) {
        host.DefineVendorTag("com.oph.node.dummyrtb", "", kNodeTagBase);
      });
  if (session == nullptr) {
    report["error"] = error;
    return report;
  }
  vekhost::NodeHost& host = session->host();
  host.DefineVendorTag("com.oph.vek.cameraconfiguration", "PhysicalCameraConfigs",
                       kPhysicalCameraConfigsTag);
  host.DefineVendorTag("com.oph.vek.cameraconfiguration", "PhysicalCameraInputConfig",
                       kPhysicalCameraInputConfigTag);
  host.DefineVendorTag("com.oph.vek.multicamerainputmetadata", "InputMetadataBokeh",
                       kInputMetadataBokehTag);
  host.DefineVendorTag("com.oph.vek.multicameraoutputmetadata", "OutputMetadataBokeh",
                       kOutputMetadataBokehTag);
  host.SetTagElementSize(kNodeTagBase + 0, 4);
  host.SetTagElementSize(kNodeTagBase + 2, 8);
  host.SetTagElementSize(kNodeTagBase + 3, 4);

  vekhost::PhysicalCameraConfigs configs;
  for (const Camera& camera : kCameras) configs.Camera(camera.cameraId, camera.focalLength);
  configs.Primary(kPrimaryCameraId);
  host.SetMetadata(0, kPhysicalCameraConfigsTag | configMetadataFlag, configs.Bytes());
  host.SetMetadata(0, kPhysicalCameraInputConfigTag | configMetadataFlag, CameraInputMapping().Bytes());

  bool ok = session->Create(kNodeId, 1, kNodeInstanceId) == VekResultSuccess;
  session->QueryBuffers(options.width, options.height, std::size(kCameras));
  ok = ok && session->SetBufferProperties(options.width, options.height) == VekResultSuccess;

  std::vector<vekhost::ImageBuffer> frames;
  std::vector<VekImageList*> inputs;
  frames.reserve(std::size(kCameras));
  for (size_t k = 0; k < std::size(kCameras); ++k) {
    frames.push_back(vekhost::ImageBuffer::Yuv420(kFormatYuv420, options.width, options.height,
                                                  options.width, options.height));
    FillNoisyScene(frames.back(), 4.0, 2000 + static_cast<uint32_t>(k));
    frames.back().list()->portId = kCameras[k].inputPortId;
    inputs.push_back(frames.back().list());
  }
  vekhost::ImageBuffer output = vekhost::ImageBuffer::Yuv420(
      kFormatYuv420, options.width, options.height, options.width, options.height);

  constexpr uint64_t kFrameNumber = 1;
  host.SetMetadata(kFrameNumber, kInputMetadataBokehTag | inputMetadataFlag,
                   InputBokehRecord(options).Bytes());
  VekDependencyInfo dependency{};
  if (ok) {
    // First call: no sensor timestamp yet, so the node reports the dependency.
    ok = session->Process(kFrameNumber, inputs, output.list(), &dependency) == VekResultSuccess;
    report["dependency"] = {{"propertyCount", dependency.propertyCount},
                            {"propertyTag", dependency.propertyTags[0]}};
    host.SetMetadataValue<uint64_t>(kFrameNumber, kSensorTimestampTag, 1'000'000'000ull);
    ok = ok && session->Process(kFrameNumber, inputs, output.list(), &dependency) ==
                   VekResultSuccess;
  }

  report["zoom"] = options.zoom;
  report["published"] = PublishedMetadata(host);
  int copiedFrom = -1;
  for (size_t k = 0; k < frames.size(); ++k) {
    if (RmsDifference(frames[k], output) == 0.0) copiedFrom = static_cast<int>(k);
  }
  report["outputCopiedFromCameraPosition"] = copiedFrom;
  ok = session->Destroy() == VekResultSuccess && ok;
  report["calls"] = session->calls();
  report["ok"] = ok;
  return report;
}

}  // namespace camerahost
