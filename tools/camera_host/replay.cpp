/*
 * Runs dumped bursts through the node again and compares the results with the outputs dumped
 * alongside them. PrepareReplay comes first: it finds the dumps, groups them into requests and
 * checks their sizes, so that a wrong size shows before any node work. RunReplay then takes the
 * requests in order; ReplayRequest reads the frames, calls RunMfnrRequest and adds the comparison
 * and pictures to its report. A failed request marks the whole replay as failed, but the ones
 * after it still run.
 */
#include "replay.h"

#include <cmath>
#include <filesystem>

#include "host/frame_compare.h"
#include "host/picture_labels.h"
#include "summary.h"

namespace vek::camera_host {
namespace {

// Differences of a level or two are invisible at face value.
constexpr uint32_t kDifferenceGain = 8;
constexpr uint32_t kPanelGap = 8;

// The picture size comes from the options and is shared by all dumps, while stride and scanline
// belong to the single dump.
vek::host::Nv12Layout LayoutOf(const vek::host::FrameDump& dump, const ReplayOptions& options) {
  return {options.width, options.height, dump.stride, dump.scanline};
}

bool CheckDump(const vek::host::FrameDump& dump, const ReplayOptions& options, std::string* error) {
  const vek::host::Nv12Layout layout = LayoutOf(dump, options);
  // Equal values pass: a frame may fill its stride and scanline completely, without padding.
  if (layout.width > layout.stride || layout.height > layout.scanline) {
    *error = dump.path + ": a " + std::to_string(layout.width) + "x" +
             std::to_string(layout.height) + " frame does not fit stride " +
             std::to_string(layout.stride) + " x scanline " + std::to_string(layout.scanline);
    return false;
  }
  // With an error code, a missing file becomes a message below instead of an exception.
  std::error_code code;
  const uintmax_t size = std::filesystem::file_size(dump.path, code);
  // The size must match exactly. With stride 1024 and scanline 768 the file has to hold 1024 x 768
  // x 1.5 = 1179648 bytes; a shorter or longer one points to a wrong layout.
  if (code || size != layout.FileBytes()) {
    *error = dump.path + ": " + (code ? code.message() : std::to_string(size) + " bytes") +
             ", but stride " + std::to_string(layout.stride) + " x scanline " +
             std::to_string(layout.scanline) + " x 1.5 is " + std::to_string(layout.FileBytes());
    return false;
  }
  return true;
}

nlohmann::json Decibels(double value) {
  // Identical planes have an infinite PSNR, which JSON cannot hold as a number.
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json("inf");
}

nlohmann::json PlaneReport(const vek::host::PlaneDifference& plane) {
  return {{"psnrDb", Decibels(plane.psnrDb)}, {"largestDifference", plane.largest}};
}

// <frame>, or <frame>_<n> for the n-th later request of the same frame
// number.
std::string RequestName(const std::vector<vek::host::DumpedRequest>& requests, size_t index) {
  // Counts the earlier requests with the same frame number, so frames 7, 9, 7 become frame7,
  // frame9 and frame7_1. Without the suffix the second frame 7 would overwrite the files of the
  // first.
  size_t repeat = 0;
  for (size_t earlier = 0; earlier < index; ++earlier) {
    repeat += requests[earlier].frameNumber == requests[index].frameNumber;
  }
  const std::string frame = "frame" + std::to_string(requests[index].frameNumber);
  return repeat == 0 ? frame : frame + "_" + std::to_string(repeat);
}

// phone is null when the request has no dumped output; then just the PC's frame is written.
// Otherwise report must already hold "comparison", which the captions quote.
bool WriteRequestOutputs(const std::string& base, const vek::host::Nv12Frame& merged,
                         const vek::host::Nv12Frame* phone, nlohmann::json& report,
                         std::string* error) {
  if (!vek::host::WriteNv12File(base + "_pc.nv12", merged, error) ||
      !vek::host::WritePng(base + "_pc.png", vek::host::Nv12ToRgb(merged), error)) {
    return false;
  }
  report["outputs"] = {{"nv12", base + "_pc.nv12"}, {"png", base + "_pc.png"}};
  if (phone == nullptr) return true;
  const vek::host::RgbImage difference =
      vek::host::DifferencePicture(*phone, merged, kDifferenceGain);
  const nlohmann::json& comparison = report["comparison"];
  const vek::host::RgbImage sideBySide = vek::host::SideBySide(
      {{vek::host::Nv12ToRgb(*phone), "phone output", "the dump"},
       {vek::host::Nv12ToRgb(merged), "PC output",
        "PSNR luma " + ReportText(comparison["luma"]["psnrDb"]) + ", chroma " +
            ReportText(comparison["chroma"]["psnrDb"]) + " dB"},
       {difference, "difference x" + std::to_string(kDifferenceGain),
        "largest: luma " + ReportText(comparison["luma"]["largestDifference"]) + ", chroma " +
            ReportText(comparison["chroma"]["largestDifference"])}},
      kPanelGap);
  if (!vek::host::WritePng(base + "_difference.png", difference, error) ||
      !vek::host::WritePng(base + "_side_by_side.png", sideBySide, error)) {
    return false;
  }
  // These paths are added once both pictures are written, so the report does not list a picture
  // that failed.
  report["outputs"]["difference"] = base + "_difference.png";
  report["outputs"]["sideBySide"] = base + "_side_by_side.png";
  return true;
}

nlohmann::json ReplayRequest(const ReplayOptions& options, const vek::host::DumpedRequest& request,
                             const std::string& name) {
  nlohmann::json inputPaths = nlohmann::json::array();
  std::vector<vek::host::Nv12Frame> frames;
  std::string error;
  for (const vek::host::FrameDump& input : request.inputs) {
    inputPaths.push_back(input.path);
    frames.emplace_back();
    // Each input is read with its own stride and scanline, so the inputs of a request may differ
    // in padding.
    if (!vek::host::ReadNv12File(input.path, LayoutOf(input, options), &frames.back(), &error)) {
      return {{"ok", false}, {"error", error}};
    }
  }
  // A copy, so that this request's layout and frame number do not carry over to the next one.
  MfnrCaptureOptions capture = options.capture;
  // The request needs at least one input. The first one's layout is used for all the node's
  // buffers, the output included.
  const vek::host::FrameDump& first = request.inputs.front();
  capture.bufferLayout = std::array<uint32_t, 2>{first.stride, first.scanline};
  capture.frameNumber = request.frameNumber;
  vek::host::Nv12Frame merged;
  nlohmann::json report = RunMfnrRequest(capture, frames, &merged);
  report["frameNumber"] = request.frameNumber;
  report["inputs"] = inputPaths;
  // With an error there is no output to compare. The frame number and paths are added before this,
  // so the report still tells which request failed.
  if (report.contains("error")) return report;

  std::optional<vek::host::Nv12Frame> phone;
  if (request.output) {
    report["phoneOutput"] = request.output->path;
    phone.emplace();
    if (!vek::host::ReadNv12File(request.output->path, LayoutOf(*request.output, options),
                               &*phone, &error)) {
      report["error"] = error;
      report["ok"] = false;
      return report;
    }
    const vek::host::FrameDifference difference = vek::host::CompareFrames(*phone, merged);
    // The worse of the two planes decides: with luma off by 2 and chroma by 5, a tolerance of 4
    // fails.
    const uint32_t largest = std::max(difference.luma.largest, difference.chroma.largest);
    report["comparison"] = {{"luma", PlaneReport(difference.luma)},
                            {"chroma", PlaneReport(difference.chroma)},
                            {"identical", largest == 0}};
    // Without a tolerance the differences are reported but do not fail the request; a tolerance of
    // 0 demands identical frames.
    if (options.tolerance) {
      const bool within = largest <= *options.tolerance;
      report["comparison"]["withinTolerance"] = within;
      if (!within) {
        report["ok"] = false;
        // This sets "failure" and not "error", and does not return: the pictures below are still
        // written, so the difference can be looked at.
        report["failure"] = "frame " + std::to_string(request.frameNumber) +
                            ": the PC's output differs from the phone's by up to " +
                            std::to_string(largest) + " levels, more than the tolerance of " +
                            std::to_string(*options.tolerance);
      }
    }
  }
  // An empty folder means no files; the comparison stays in the report either way.
  if (!options.outputFolder.empty() &&
      !WriteRequestOutputs(options.outputFolder + "/" + name, merged, phone ? &*phone : nullptr,
                           report, &error)) {
    report["error"] = error;
    report["ok"] = false;
  }
  return report;
}

}  // namespace

bool PrepareReplay(const std::vector<std::string>& paths, const ReplayOptions& options,
                   std::vector<vek::host::DumpedRequest>* requests, std::string* error) {
  std::vector<vek::host::FrameDump> dumps;
  // GroupFrameDumps needs the list that FindFrameDumps fills, so the order counts; whichever fails
  // first leaves its reason in *error.
  if (!vek::host::FindFrameDumps(paths, &dumps, error) ||
      !vek::host::GroupFrameDumps(dumps, requests, error)) {
    return false;
  }
  // Stops at the first dump that does not fit. *requests is already filled by then, so callers
  // must go by the return value.
  for (const vek::host::DumpedRequest& request : *requests) {
    for (const vek::host::FrameDump& input : request.inputs) {
      if (!CheckDump(input, options, error)) return false;
    }
    if (request.output && !CheckDump(*request.output, options, error)) return false;
  }
  return true;
}

nlohmann::json RunReplay(const ReplayOptions& options,
                         const std::vector<vek::host::DumpedRequest>& requests) {
  // Starts as a success, so an empty list of requests gives "ok" true.
  nlohmann::json report{{"ok", true}, {"requests", nlohmann::json::array()}};
  report["size"] = {options.width, options.height};
  report["iso"] = static_cast<int32_t>(options.capture.gain * 50.0f);
  for (size_t index = 0; index < requests.size(); ++index) {
    nlohmann::json request = ReplayRequest(options, requests[index], RequestName(requests, index));
    // A report without "ok" counts as failed.
    if (!request.value("ok", false)) {
      report["ok"] = false;
      // Keeps the first failure as the summary; later ones are found in their own request reports.
      if (!report.contains("failure")) {
        // A tolerance failure already names its frame, so just the other reasons get the "frame N:
        // " prefix.
        report["failure"] = request.contains("failure")
                                ? request["failure"].get<std::string>()
                                : "frame " + std::to_string(requests[index].frameNumber) + ": " +
                                      FailureReason(request);
      }
    }
    // Moved last, because the checks above still read the request's report.
    report["requests"].push_back(std::move(request));
  }
  return report;
}

}  // namespace vek::camera_host
