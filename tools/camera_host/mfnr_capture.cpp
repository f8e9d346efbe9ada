/*
 * Sends a burst through the node as one request and turns what comes back into a JSON report.
 * RunMfnrRequest does the node work: it opens the run, negotiates the layout, fills the buffers,
 * processes, then reads back the output and destroys the node. RunMfnrCapture wraps it, measuring
 * the output against the clean frame when the burst has one and then writing the files. The report
 * passes through these steps in turn, and the later ones read keys that the earlier ones set.
 */
#include "mfnr_capture.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "host/frame_files.h"
#include "host/mfnr_pipeline.h"
#include "host/picture_labels.h"
#include "node_run.h"
#include "summary.h"

namespace vek::camera_host {
namespace {

const vek::host::MfnrTagIds kTagIds{};
constexpr uint32_t kCameraId = 0;

// Rounds up to a multiple of alignment: 1080 with 64 gives (1080 + 63) / 64 = 17, times 64 = 1088.
// An alignment of 0 means no demand and keeps the value, which also avoids dividing by zero. The
// sum must fit in 32 bits.
uint32_t RoundUp(uint32_t value, uint32_t alignment) {
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

// The values are stored under frameNumber, so it must be the number later given to Process.
// Without options the crop is the full frame in a reference of the same size.
void SetRequestMetadata(vek::host::NodeHost& host, uint64_t frameNumber,
                        const MfnrCaptureOptions& options, uint32_t width, uint32_t height) {
  vek::host::SetMfnrCrop(host, kTagIds, frameNumber,
                       options.cropRegion.value_or(vek::host::CropRegion{0, 0, width, height}),
                       options.referenceCropSize.value_or(std::array<uint32_t, 2>{width, height}));
  vek::host::SetMfnrGain(host, kTagIds, frameNumber, options.gain);
}

// Root mean square of the luma differences: differences of 3 and 4 over two samples give sqrt(25 /
// 2), about 3.54. The loop runs over a, so b needs at least as many samples.
double LumaRms(const vek::host::Nv12Frame& a, const vek::host::Nv12Frame& b) {
  double sum = 0.0;
  for (size_t i = 0; i < a.luma.size(); ++i) {
    const double difference = double(a.luma[i]) - double(b.luma[i]);
    sum += difference * difference;
  }
  return a.luma.empty() ? 0.0 : std::sqrt(sum / double(a.luma.size()));
}

// PSNR as a JSON number; equal frames (infinite PSNR) are reported as text.
nlohmann::json Decibels(double value) {
  // JSON has no number for infinity, so a value that is not finite becomes text.
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json("inf");
}

std::string PsnrCaption(const nlohmann::json& decibels) {
  return "PSNR " + ReportText(decibels) + " dB";
}

// For a burst with a clean frame, report must already hold "psnrDb", as the captions quote it. A
// failed write returns at once and leaves the files written before it in place.
bool WriteOutputs(const std::string& base, const vek::host::Nv12Frame& merged, const Burst& burst,
                  nlohmann::json& report, std::string* error) {
  const std::string nv12Path = base + ".nv12";
  const std::string pngPath = base + ".png";
  if (!vek::host::WriteNv12File(nv12Path, merged, error)) return false;
  if (!vek::host::WritePng(pngPath, vek::host::Nv12ToRgb(merged), error)) return false;
  report["outputs"] = {{"nv12", nv12Path}, {"png", pngPath}};
  if (burst.clean) {
    const std::string sideBySidePath = base + "_side_by_side.png";
    constexpr uint32_t kGap = 8;
    const nlohmann::json& psnr = report["psnrDb"];
    // "merge" is absent when the request failed, so both lookups have defaults and the label then
    // reads "merged".
    const bool copied = report.value("merge", nlohmann::json::object()).value("copied", false);
    const vek::host::RgbImage joined = vek::host::SideBySide(
        {{vek::host::Nv12ToRgb(burst.frames[burst.reference]),
          "noisy frame " + std::to_string(burst.reference), PsnrCaption(psnr["inputFrame"])},
         {vek::host::Nv12ToRgb(merged), copied ? "output: COPIED, not merged" : "merged",
          PsnrCaption(psnr["merged"])},
         {vek::host::Nv12ToRgb(*burst.clean), "clean original", "the PSNR reference"}},
        kGap);
    if (!vek::host::WritePng(sideBySidePath, joined, error)) return false;
    report["outputs"]["sideBySide"] = sideBySidePath;
  }
  return true;
}

}  // namespace

nlohmann::json RunMfnrRequest(const MfnrCaptureOptions& options,
                              const std::vector<vek::host::Nv12Frame>& frames,
                              vek::host::Nv12Frame* merged) {
  nlohmann::json report{{"node", options.libraryPath}, {"ok", false}};
  // frames must not be empty, and its first frame sets the size of all the buffers, so the others
  // must match it.
  const uint32_t width = frames.front().width;
  const uint32_t height = frames.front().height;
  std::unique_ptr<NodeRun> run = NodeRun::Open(options.libraryPath, &report);
  if (run == nullptr) return report;
  vek::host::NodeHost& host = run->host;
  vek::host::NodeSession& session = *run->session;
  vek::host::SetUpMfnrPipeline(host, kTagIds, run->hostHandle(), kCameraId, options.lensFacing);
  session.SetNodeInterface(host.Interface());

  bool ok = session.Create(run->hostHandle(), {1, 0, 0}, &run->node) == VekResultSuccess;
  // Zeroed first, so that an alignment the node does not fill in leaves the size as it is in
  // RoundUp.
  BufferSizeRequirement demand{};
  session.QueryBuffers(run->node, width, height, 1, &demand);
  ok = ok && session.SetBufferProperties(run->node, width, height) == VekResultSuccess;
  ok = ok && session.PostPipelineCreate(run->node) == VekResultSuccess;

  // A given layout replaces the node's demands altogether; a replay uses this to keep the stride
  // and scanline of its dumps.
  const uint32_t stride = options.bufferLayout ? (*options.bufferLayout)[0]
                                               : RoundUp(width, demand.alignment[0].stride);
  const uint32_t scanline = options.bufferLayout ? (*options.bufferLayout)[1]
                                                 : RoundUp(height, demand.alignment[0].scanline);
  std::vector<vek::host::ImageBuffer> inputs;
  std::vector<VekImageList*> inputLists;
  // Reserving keeps the buffers in place while pointers from list() are collected; a reallocation
  // could leave the earlier pointers dangling.
  inputs.reserve(frames.size());
  for (const vek::host::Nv12Frame& frame : frames) {
    inputs.push_back(
        vek::host::ImageBuffer::Yuv420(vek::host::kFormatYuv420, width, height, stride, scanline));
    vek::host::CopyToBuffer(frame, inputs.back());
    inputLists.push_back(inputs.back().list());
  }
  vek::host::ImageBuffer output =
      vek::host::ImageBuffer::Yuv420(vek::host::kFormatYuv420, width, height, stride, scanline);

  // The metadata has to be in the host before Process runs, when the node can ask for it.
  SetRequestMetadata(host, options.frameNumber, options, width, height);
  // After a failed setup step the request is skipped, and the report has no "result" or
  // "requestMs".
  if (ok) {
    const auto start = std::chrono::steady_clock::now();
    const VekResult result =
        session.Process(run->node, options.frameNumber, inputLists, output.list());
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    report["result"] = result;
    report["requestMs"] = took.count();
    ok = result == VekResultSuccess;
  }
  if (ok) {
    const MergeConditions conditions{width, height, frames.size(), options.lowLightLibrary,
                                     options.lowLightError};
    report["merge"] = MergeOutcome(conditions, host, inputLists);
  }
  const std::unique_ptr<vek::host::PublishedEntry> crop = host.LastPublished(kTagIds.residualCrop);
  // Four 32-bit values make 16 bytes; an entry of another size is left out of the report. memcpy
  // avoids reading the byte array through a pointer of another type.
  if (crop != nullptr && crop->bytes.size() == 16) {
    uint32_t values[4];
    std::memcpy(values, crop->bytes.data(), sizeof(values));
    report["residualCrop"] = {values[0], values[1], values[2], values[3]};
  }
  report["frames"] = frames.size();
  report["size"] = {width, height};
  report["layout"] = {{"stride", stride}, {"scanline", scanline}};
  // A gain of 8.0 is reported as 400; the cast drops any fraction.
  report["iso"] = static_cast<int32_t>(options.gain * 50.0f);
  *merged = vek::host::CopyFromBuffer(output);
  // Destroy stands left of && so that it runs even after a failure. It also comes before Calls(),
  // so its result is in the list.
  ok = session.Destroy(&run->node) == VekResultSuccess && ok;
  report["calls"] = run->Calls();
  report["ok"] = ok;
  return report;
}

nlohmann::json RunMfnrCapture(const MfnrCaptureOptions& options, const Burst& burst) {
  vek::host::Nv12Frame merged;
  nlohmann::json report = RunMfnrRequest(options, burst.frames, &merged);
  // "error" is set there just when the library could not be opened, and merged is then empty. A
  // failed callback sets "ok" to false without "error", so the figures below are still worked out.
  if (report.contains("error")) return report;
  report["input"] = burst.description;
  if (burst.clean) {
    report["psnrDb"] = {
        {"inputFrame", Decibels(vek::host::LumaPsnr(burst.frames[burst.reference], *burst.clean))},
        {"merged", Decibels(vek::host::LumaPsnr(merged, *burst.clean))}};
    report["noiseRms"] = {{"inputFrame", LumaRms(burst.frames[burst.reference], *burst.clean)},
                          {"output", LumaRms(merged, *burst.clean)}};
  }
  std::string error;
  // The PSNR figures must be in the report by now, because WriteOutputs puts them in the picture.
  if (!options.outputBase.empty() &&
      !WriteOutputs(options.outputBase, merged, burst, report, &error)) {
    report["error"] = error;
    report["ok"] = false;
  }
  return report;
}

}  // namespace vek::camera_host
