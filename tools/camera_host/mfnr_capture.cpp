#include "mfnr_capture.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "burst.h"
#include "hostinterface/metadata_tags.h"
#include "pipeline_session.h"

namespace camerahost {
namespace {

// Tag ids this host hands out for the sections the node asks about.
constexpr uint32_t kResidualCropTag = 0x80000000;
constexpr uint32_t kRefCropSizeTag = 0x80010000;
constexpr uint32_t kPhysicalCameraConfigsTag = 0x80020000;
constexpr uint32_t kAecFrameControlTag = 0x80030000;
constexpr uint32_t kAndroidCropRegionTag = 0x000D0000;
constexpr uint32_t kStaticLensFacingTag = 0x70080005;
constexpr uint32_t kLensFacingBack = 1;
constexpr uint32_t kCameraId = 0;
constexpr size_t kAecGainOffset = 56;
constexpr size_t kAecRecordSize = 64;

uint32_t RoundUp(uint32_t value, uint32_t alignment) {
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

void DefineHostTags(vekhost::NodeHost& host, void* hostHandle) {
  host.DefineVendorTag("com.oph.cropregions", "VekNodeResidualCrop", kResidualCropTag);
  host.DefineVendorTag("org.tarn.camera2.ref.cropsize", "RefCropSize", kRefCropSizeTag);
  host.DefineVendorTag("com.oph.vek.cameraconfiguration", "PhysicalCameraConfigs",
                       kPhysicalCameraConfigsTag);
  host.DefineVendorTag("org.tarn.camera2.statsconfigs", "AECFrameControl", kAecFrameControlTag);
  host.SetTagElementSize(kResidualCropTag, 1);
  host.SetCameraId(hostHandle, kCameraId);
  host.SetMetadataValue<uint32_t>(kCameraId, kStaticLensFacingTag, kLensFacingBack);
}

void SetRequestMetadata(vekhost::NodeHost& host, uint64_t frameNumber,
                        const MfnrCaptureOptions& options) {
  const uint32_t cropRegion[4] = {0, 0, options.width, options.height};
  std::vector<uint8_t> crop(sizeof(cropRegion));
  std::memcpy(crop.data(), cropRegion, sizeof(cropRegion));
  host.SetMetadata(frameNumber, kAndroidCropRegionTag | inputMetadataFlag, crop);

  const uint32_t referenceSize[2] = {options.width, options.height};
  std::vector<uint8_t> reference(sizeof(referenceSize));
  std::memcpy(reference.data(), referenceSize, sizeof(referenceSize));
  host.SetMetadata(frameNumber, kRefCropSizeTag | inputMetadataFlag, reference);

  std::vector<uint8_t> aec(kAecRecordSize, 0);
  std::memcpy(aec.data() + kAecGainOffset, &options.gain, sizeof(options.gain));
  host.SetMetadata(frameNumber, kAecFrameControlTag | inputMetadataFlag, aec);
}

void WriteFrame(const vekhost::ImageBuffer& frame, const std::string& path) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  for (uint32_t plane = 0; plane < 2; ++plane) {
    file.write(reinterpret_cast<const char*>(frame.Plane(0, plane)),
               static_cast<std::streamsize>(frame.PlaneBytes(plane)));
  }
}

}  // namespace

nlohmann::json RunMfnrCapture(const MfnrCaptureOptions& options) {
  nlohmann::json report{{"node", options.libraryPath}, {"ok", false}};
  std::string error;
  std::unique_ptr<PipelineSession> session = PipelineSession::Open(options.libraryPath, &error);
  if (session == nullptr) {
    report["error"] = error;
    return report;
  }
  vekhost::NodeHost& host = session->host();
  DefineHostTags(host, session->hostHandle());

  constexpr uint64_t kFrameNumber = 1;
  bool ok = session->Create(1, 0, 0) == VekResultSuccess;
  const BufferSizeRequirement demand = session->QueryBuffers(options.width, options.height, 1);
  ok = ok && session->SetBufferProperties(options.width, options.height) == VekResultSuccess;
  ok = ok && session->PostPipelineCreate() == VekResultSuccess;

  const uint32_t stride = RoundUp(options.width, demand.alignment[0].stride);
  const uint32_t scanline = RoundUp(options.height, demand.alignment[0].scanline);
  std::vector<vekhost::ImageBuffer> burst;
  std::vector<VekImageList*> inputs;
  burst.reserve(options.frames);
  for (uint32_t frame = 0; frame < options.frames; ++frame) {
    burst.push_back(vekhost::ImageBuffer::Yuv420(kFormatYuv420, options.width, options.height,
                                                 stride, scanline));
    FillNoisyScene(burst.back(), options.noiseSigma, 1000 + frame);
    inputs.push_back(burst.back().list());
  }
  vekhost::ImageBuffer clean =
      vekhost::ImageBuffer::Yuv420(kFormatYuv420, options.width, options.height, stride, scanline);
  FillCleanScene(clean);
  vekhost::ImageBuffer output =
      vekhost::ImageBuffer::Yuv420(kFormatYuv420, options.width, options.height, stride, scanline);

  SetRequestMetadata(host, kFrameNumber, options);
  if (ok) {
    ok = session->Process(kFrameNumber, inputs, output.list()) == VekResultSuccess;
  }
  const std::unique_ptr<vekhost::PublishedEntry> crop = host.LastPublished(kResidualCropTag);
  if (crop != nullptr && crop->bytes.size() == 16) {
    uint32_t values[4];
    std::memcpy(values, crop->bytes.data(), sizeof(values));
    report["residualCrop"] = {values[0], values[1], values[2], values[3]};
  }
  report["frames"] = options.frames;
  report["size"] = {options.width, options.height};
  report["layout"] = {{"stride", stride}, {"scanline", scanline}};
  report["iso"] = static_cast<int32_t>(options.gain * 50.0f);
  report["noiseRms"] = {{"inputFrame", RmsDifference(burst.front(), clean)},
                        {"output", RmsDifference(output, clean)}};
  if (!options.outputPath.empty()) {
    WriteFrame(output, options.outputPath);
    report["output"] = options.outputPath;
  }
  ok = session->Destroy() == VekResultSuccess && ok;
  report["calls"] = session->calls();
  report["ok"] = ok;
  return report;
}

}  // namespace camerahost
