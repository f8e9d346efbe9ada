// vek_camera_host: plays the camera pipeline host for the node libraries.
//
//   vek_camera_host mfnr [FILE...] [options]   a burst through the MFNR node
//   vek_camera_host replay PATH... [options]   the MFNR node's frame dumps
//                                              merged again and compared
//   vek_camera_host rtb [--sequence FILE] [options]
//                                              requests through the dummy RTB node
//
// Prints a summary, or a JSON report with --json; the libraries' log lines
// go to a log file (--log), and to the terminal too with --verbose. Exits 0
// when every callback succeeded, 1 on bad input or a failed callback.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "host/log_routing.h"
#include "host/low_light_library.h"
#include "host/shared_library.h"
#include "mfnr_capture.h"
#include "output_options.h"
#include "replay.h"
#include "rtb_capture.h"
#include "summary.h"

namespace {

constexpr char kProgram[] = "vek_camera_host";
// Caps --frames at the parse and the number of FILEs in PrepareMfnr; the two have to agree.
constexpr uint32_t kMaxBurstFrames = 12;  // the most the low-light library merges
constexpr char kDefaultScene[] = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

using CommonOptions = vek::tools::OutputOptions;

void AddCommonOptions(CLI::App& command, CommonOptions& common) {
  vek::tools::AddOutputOptions(command, common, kProgram, "libraries'");
}

// What mfnr and replay both set up: the node, the request's metadata, the
// properties and device folder, the low-light library.
struct NodeCommand {
  // Filled in two steps: the parse writes some members directly, and PrepareNode derives the rest
  // from the fields below. It is complete after PrepareNode has returned true.
  vek::camera_host::MfnrCaptureOptions capture;
  // Empty when --crop was not given, which a rectangle of zeros could not tell from a real
  // request; otherwise four values in the order left, top, width, height.
  std::vector<uint32_t> crop;
  std::vector<uint32_t> referenceSize;
  std::string lensFacing = "back";
  std::string propertyFile;
  std::string deviceRoot;
  std::string lowLightDir;
  bool requireMerge = false;
  // Owns the library, while capture holds a plain pointer to it. This struct must therefore
  // outlive the run, which it does as a local of main.
  std::unique_ptr<vek::host::LowLightLibrary> lowLightLibrary;
};

struct MfnrCommand {
  NodeCommand node;
  // Its width and height also describe raw NV12 files, so one pair of options serves both sources
  // of frames. Zero means not given.
  vek::camera_host::SynthesisOptions synthesis;
  std::vector<std::string> files;
  uint32_t stride = 0;
  uint32_t scanline = 0;
  // The word from the command line; PrepareMfnr turns it into synthesis.noiseModel before the
  // burst is made.
  std::string noiseModel = "gaussian";
};

struct ReplayCommand {
  NodeCommand node;
  vek::camera_host::ReplayOptions replay;
  std::vector<std::string> paths;
  std::vector<uint32_t> tolerance;  // empty or one value
};

constexpr char kLowLightSearch[] =
    "The low-light library is loaded from --low-light-dir, else through the loader's search "
    "(LD_LIBRARY_PATH), else from this build's lib/lowlight/real.";

// CLI11 keeps references to the fields of node and writes them during the parse, so node must stay
// where it is until then. Defaults are assigned before capture_default_str, which copies the value
// of that moment into the help text.
void AddNodeOptions(CLI::App& command, NodeCommand& node) {
  node.capture.libraryPath = vek::host::BuiltLibraryPath("com.ferol.node.mfnr.so");
  command.add_option("--library", node.capture.libraryPath, "node library to load")
      ->capture_default_str();
  command.add_option("--gain", node.capture.gain, "AEC gain of the capture (ISO = 50 x gain)")
      ->check(CLI::Range(0.0f, 1000.0f))
      ->capture_default_str();
  // A vector option can go on taking arguments by default. With extra arguments off it stops after
  // four, so in "--crop 0 0 640 480 a.png" the picture still counts as a FILE.
  command
      .add_option("--crop", node.crop,
                  "request crop region LEFT TOP WIDTH HEIGHT (default: full frame)")
      ->expected(4)
      ->allow_extra_args(false);
  command
      .add_option("--reference-size", node.referenceSize,
                  "reference crop size WIDTH HEIGHT (default: frame size)")
      ->expected(2)
      ->allow_extra_args(false);
  command.add_option("--lens-facing", node.lensFacing, "front, back or external")
      ->check(CLI::IsMember({"front", "back", "external"}))
      ->capture_default_str();
  command
      .add_option("--properties", node.propertyFile,
                  "build.prop-style property file (sets VEK_PROPERTY_FILE)")
      ->check(CLI::ExistingFile);
  command
      .add_option("--device-root", node.deviceRoot,
                  "folder standing in for the device's / (sets VEK_DEVICE_ROOT; dumps land "
                  "under it)")
      ->check(CLI::ExistingDirectory);
  command
      .add_option("--low-light-dir", node.lowLightDir,
                  "folder of the libferol_low_light_shot.so to merge with")
      ->check(CLI::ExistingDirectory);
  command.add_flag("--require-merge", node.requireMerge,
                   "fail (exit 1) when the node copied the last frame instead of merging");
}

// Fills the capture options from the parsed node options, sets the
// environment the node reads and loads the low-light library; false (the
// reason printed) when a folder named on the command line has none.
bool PrepareNode(NodeCommand& node) {
  // Checking for an empty vector is enough before indexing: expected(4) makes the parse refuse a
  // shorter list, and the reference size is bound to two values in the same way.
  if (!node.crop.empty()) {
    node.capture.cropRegion = {node.crop[0], node.crop[1], node.crop[2], node.crop[3]};
  }
  if (!node.referenceSize.empty()) {
    node.capture.referenceCropSize = {node.referenceSize[0], node.referenceSize[1]};
  }
  // front is 0, back is 1 and the remaining word, which IsMember limits to external, is 2.
  node.capture.lensFacing = node.lensFacing == "front" ? 0 : node.lensFacing == "back" ? 1 : 2;
  // Set before the node is created, which is when it reads its properties.
  if (!node.propertyFile.empty()) setenv("VEK_PROPERTY_FILE", node.propertyFile.c_str(), 1);
  // The last argument of 1 overwrites a variable inherited from the shell, so the option wins;
  // without the option the inherited value stays in force.
  if (!node.deviceRoot.empty()) setenv("VEK_DEVICE_ROOT", node.deviceRoot.c_str(), 1);
  // Loaded before the node, which then finds it by name. A folder named on
  // the command line must hold one; otherwise a missing library is what the
  // node meets on a phone without it, and the report says so.
  std::string error;
  node.lowLightLibrary = vek::host::LoadLowLightLibrary(node.lowLightDir, &error);
  // A failed load is fatal when --low-light-dir named a folder. Otherwise the run goes on with a
  // null pointer, and the error text travels along in the capture options.
  if (node.lowLightLibrary == nullptr && !node.lowLightDir.empty()) {
    std::cerr << kProgram << ": --low-light-dir: " << error << "\n";
    return false;
  }
  node.capture.lowLightLibrary = node.lowLightLibrary.get();
  node.capture.lowLightError = error;
  return true;
}

CLI::App* AddMfnrCommand(CLI::App& app, MfnrCommand& mfnr, CommonOptions& common) {
  CLI::App* command = app.add_subcommand(
      "mfnr",
      "Merges a burst through the MFNR node. FILEs are PNG or JPEG pictures or raw NV12 "
      "files (.nv12/.yuv, with --width and --height); without FILEs a noisy handheld burst "
      "is synthesised from a photograph. " + std::string(kLowLightSearch));
  // Set here and not in SynthesisOptions, whose path is empty by default, and ahead of --scene, so
  // that the help shows it.
  mfnr.synthesis.scenePath = kDefaultScene;
  command->add_option("files", mfnr.files, "burst frames, first to last")->check(CLI::ExistingFile);
  AddNodeOptions(*command, mfnr.node);
  // The range applies to values the user gives, so the default of 0 survives the parse and later
  // means as large as the scene allows.
  command
      ->add_option("--width", mfnr.synthesis.width,
                   "frame width: of raw NV12 files, or of synthesised frames (default: "
                   "as large as the scene allows)")
      ->check(CLI::Range(2u, 8192u));
  command->add_option("--height", mfnr.synthesis.height, "frame height, as --width")
      ->check(CLI::Range(2u, 8192u));
  command->add_option("--stride", mfnr.stride, "row length of raw NV12 files (default: width)")
      ->check(CLI::Range(2u, 16384u));
  command
      ->add_option("--scanline", mfnr.scanline,
                   "luma rows allocated in raw NV12 files, the chroma plane starting after "
                   "them (default: height)")
      ->check(CLI::Range(2u, 16384u));
  command->add_option("--scene", mfnr.synthesis.scenePath, "photograph to synthesise from")
      ->capture_default_str();
  command->add_option("--frames", mfnr.synthesis.frames, "frames to synthesise")
      ->check(CLI::Range(1u, kMaxBurstFrames))
      ->capture_default_str();
  command
      ->add_option("--noise", mfnr.synthesis.noiseSigma,
                   "noise sigma in 8-bit levels (signal model: at mid-grey)")
      ->check(CLI::Range(0.0, 100.0))
      ->capture_default_str();
  command->add_option("--noise-model", mfnr.noiseModel, "gaussian or signal (signal-dependent)")
      ->check(CLI::IsMember({"gaussian", "signal"}))
      ->capture_default_str();
  command
      ->add_option("--shift", mfnr.synthesis.maxShift,
                   "random handheld shift of up to this many pixels")
      ->check(CLI::Range(0u, 256u))
      ->capture_default_str();
  command->add_flag("--moving-object", mfnr.synthesis.movingObject,
                    "add a square that moves across the burst");
  command->add_option("--seed", mfnr.synthesis.seed, "seed of shifts and noise")
      ->capture_default_str();
  command->add_option("-o,--output", mfnr.node.capture.outputBase,
                      "write BASE.nv12, BASE.png and BASE_side_by_side.png");
  AddCommonOptions(*command, common);
  return command;
}

// The step under way, on a terminal only: pipes and files get the report
// alone. An empty step clears the line.
void Progress(const std::string& step) {
  // The carriage return goes back to the start of the line and the escape sequence clears what is
  // left of it, so a short step leaves no tail of a longer one. There is no newline to push the
  // text out, hence the flush.
  if (isatty(STDERR_FILENO) == 0) return;
  std::cerr << "\r" << (step.empty() ? "" : step + "...") << "\033[K" << std::flush;
}

// Returns the burst or prints why there is none.
bool PrepareMfnr(MfnrCommand& mfnr, vek::camera_host::Burst* burst) {
  // The checks and the loading form one else-if chain: the first problem found is the one
  // reported, and no frame is made or read before the sizes have passed. An empty error at the end
  // is what counts as success.
  std::string error;
  mfnr.synthesis.noiseModel = mfnr.noiseModel == "gaussian"
                                  ? vek::camera_host::NoiseModel::kGaussian
                                  : vek::camera_host::NoiseModel::kSignalDependent;
  // Sizes that were not given are 0 and pass as even. The same holds for the stride and scanline
  // checks below, where 0 stands for the default and is let through first.
  if (mfnr.synthesis.width % 2 != 0 || mfnr.synthesis.height % 2 != 0) {
    error = "--width and --height must be even";
  } else if (mfnr.stride != 0 && mfnr.stride < mfnr.synthesis.width) {
    error = "--stride must be at least --width";
  } else if (mfnr.scanline != 0 && mfnr.scanline < mfnr.synthesis.height) {
    error = "--scanline must be at least --height";
  } else if (mfnr.files.size() > kMaxBurstFrames) {
    error = std::to_string(mfnr.files.size()) + " files, but a burst has at most " +
            std::to_string(kMaxBurstFrames) + " frames";
  } else if (mfnr.files.empty()) {
    Progress("synthesising " + std::to_string(mfnr.synthesis.frames) + " frames");
    // The returned bool is not used, so a failure has to set the error text to be noticed below.
    // The same goes for ReadBurst.
    vek::camera_host::SynthesiseBurst(mfnr.synthesis, burst, &error);
  } else {
    Progress("reading " + std::to_string(mfnr.files.size()) + " frames");
    // The braces fill Nv12Layout by position: width, height, stride, scanline. Changing the order
    // of its members would swap values here without a compile error.
    vek::camera_host::ReadBurst(
        mfnr.files,
        {mfnr.synthesis.width, mfnr.synthesis.height, mfnr.stride, mfnr.scanline}, burst, &error);
  }
  // Clears the progress line first, so that an error message starts on an empty one.
  Progress("");
  if (!error.empty()) {
    std::cerr << kProgram << ": " << error << "\n";
    return false;
  }
  // Comes last, so a bad burst ends the command before the environment is changed or a library
  // loaded.
  return PrepareNode(mfnr.node);
}

CLI::App* AddReplayCommand(CLI::App& app, ReplayCommand& replay, CommonOptions& common) {
  CLI::App* command = app.add_subcommand(
      "replay",
      "Merges the MFNR node's frame dumps again: PATHs are dump files or folders of them "
      "(<ms>_LLS_input_<frame>_<stride>x<scanline>_<index>.nv12, and the request's "
      "<ms>_LLS_output_..._0.nv12). Each request's inputs run through the node in buffers of "
      "the dumped stride and scanline; where the request's output was dumped, the PC's output "
      "is compared with it (PSNR and largest difference of each plane). " +
      std::string(kLowLightSearch));
  command->add_option("paths", replay.paths, "dump files or folders")->required();
  AddNodeOptions(*command, replay.node);
  // Required here, unlike in mfnr: the dump names carry stride and scanline, which can be larger
  // than the picture.
  command->add_option("--width", replay.replay.width, "the frames' width (not in the names)")
      ->required()
      ->check(CLI::Range(2u, 16384u));
  command->add_option("--height", replay.replay.height, "the frames' height (not in the names)")
      ->required()
      ->check(CLI::Range(2u, 16384u));
  // Bound to a vector so that "--tolerance 0", which demands identical samples, can be told from
  // no tolerance at all.
  command
      ->add_option("--tolerance", replay.tolerance,
                   "fail (exit 1) when a sample of the PC's output differs from the phone's by "
                   "more than this many levels")
      ->expected(1)
      ->check(CLI::Range(0u, 255u));
  command
      ->add_option("-o,--output", replay.replay.outputFolder,
                   "folder for each request's frame<N>_pc.nv12 and .png, and, compared, "
                   "_difference.png and _side_by_side.png (phone | PC | difference x8)")
      ->check(CLI::ExistingDirectory);
  AddCommonOptions(*command, common);
  return command;
}

bool PrepareReplay(ReplayCommand& replay, std::vector<vek::host::DumpedRequest>* requests) {
  // Copied when given; otherwise the tolerance in ReplayOptions keeps its own default.
  if (!replay.tolerance.empty()) replay.replay.tolerance = replay.tolerance[0];
  std::string error;
  if (replay.replay.width % 2 != 0 || replay.replay.height % 2 != 0) {
    error = "--width and --height must be even";
  } else {
    // The full name is needed because this function has the same one. As in PrepareMfnr, success
    // is read from the empty error and not from a return value.
    vek::camera_host::PrepareReplay(replay.paths, replay.replay, requests, &error);
  }
  if (!error.empty()) {
    std::cerr << kProgram << ": " << error << "\n";
    return false;
  }
  if (!PrepareNode(replay.node)) return false;
  // Has to follow PrepareNode, which fills in the crop, lens facing and low-light library; copied
  // earlier, the replay would run without them. The copied library pointer still refers to the
  // object that replay.node owns.
  replay.replay.capture = replay.node.capture;
  return true;
}

CLI::App* AddRtbCommand(CLI::App& app, vek::camera_host::RtbCaptureOptions& rtb,
                        std::string& sequencePath, CommonOptions& common) {
  CLI::App* command = app.add_subcommand(
      "rtb",
      "Runs requests through the dummy RTB node: a camera set and requests from a JSON "
      "file, or a zoom sweep from 1x to 10x on three cameras.");
  // Assigned before --library is added, so that the help shows the path and a run without the
  // option uses it.
  rtb.libraryPath = vek::host::BuiltLibraryPath("com.oph.node.dummyrtb.so");
  command->add_option("--library", rtb.libraryPath, "node library to load")->capture_default_str();
  command->add_option("--sequence", sequencePath, "JSON file with cameras and requests")
      ->check(CLI::ExistingFile);
  command->add_option("--width", rtb.width, "frame width")
      ->check(CLI::Range(2u, 8192u))
      ->capture_default_str();
  command->add_option("--height", rtb.height, "frame height")
      ->check(CLI::Range(2u, 8192u))
      ->capture_default_str();
  AddCommonOptions(*command, common);
  return command;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Drives camera pipeline node libraries as the pipeline host does."};
  app.require_subcommand(1);
  CommonOptions common;

  // The option structs are locals of main because the parse writes into them through references
  // and the runs further down read them, long after the Add functions have returned.
  MfnrCommand mfnr;
  CLI::App* mfnrCommand = AddMfnrCommand(app, mfnr, common);

  ReplayCommand replay;
  CLI::App* replayCommand = AddReplayCommand(app, replay, common);

  vek::camera_host::RtbCaptureOptions rtb;
  std::string sequencePath;
  CLI::App* rtbCommand = AddRtbCommand(app, rtb, sequencePath, common);

  CLI11_PARSE(app, argc, argv);

  vek::camera_host::Burst burst;
  // The input is prepared before log routing starts and before a node runs, so bad input ends with
  // exit 1 early. The subcommands that were not chosen keep their defaults and are skipped.
  if (mfnrCommand->parsed() && !PrepareMfnr(mfnr, &burst)) return 1;
  std::vector<vek::host::DumpedRequest> requests;
  if (replayCommand->parsed() && !PrepareReplay(replay, &requests)) return 1;
  std::string error;
  // Without --sequence nothing is read, and rtb.sequence stays as RtbCaptureOptions sets it up.
  if (rtbCommand->parsed() && !sequencePath.empty() &&
      !vek::camera_host::ReadRtbSequence(sequencePath, &rtb.sequence, &error)) {
    std::cerr << kProgram << ": " << error << "\n";
    return 1;
  }
  // Held until main returns, so it covers the run and the printing of the summary.
  std::unique_ptr<vek::host::LogRouting> routing =
      vek::host::LogRouting::Start(common.logFile, common.verbose, &error);
  if (routing == nullptr) {
    std::cerr << kProgram << ": " << error << "\n";
    return 1;
  }

  nlohmann::json report;
  if (mfnrCommand->parsed()) {
    Progress("merging through the node");
    report = vek::camera_host::RunMfnrCapture(mfnr.node.capture, burst);
  } else if (replayCommand->parsed()) {
    Progress("replaying " + std::to_string(requests.size()) + " requests");
    // Uses the capture copied into replay.replay, while mfnr above passes its node's capture
    // directly; a change made to replay.node.capture at this point would have no effect.
    report = vek::camera_host::RunReplay(replay.replay, requests);
  } else {
    Progress("running " + std::to_string(rtb.sequence.requests.size()) + " requests");
    report = vek::camera_host::RunRtbCapture(rtb);
  }
  Progress("");
  report["log"] = common.logFile;
  // An "error" member ends the command with no report on stdout. A run that finished with "ok"
  // false goes on instead: its report is printed in full and the reason follows on stderr.
  if (report.contains("error")) {
    std::cerr << kProgram << ": " << vek::camera_host::FailureReason(report) << "\n";
    return 1;
  }
  // The report goes to stdout, and warnings and reasons go to stderr, so the JSON can be piped
  // even when the run fails.
  if (common.json) {
    std::cout << report.dump(2) << std::endl;
  } else if (mfnrCommand->parsed()) {
    vek::camera_host::PrintMfnrSummary(report, std::cout);
  } else if (replayCommand->parsed()) {
    vek::camera_host::PrintReplaySummary(report, std::cout);
  } else {
    vek::camera_host::PrintRtbSummary(report, std::cout);
  }
  const bool ok = report.value("ok", false);
  if (!ok) std::cerr << kProgram << ": " << vek::camera_host::FailureReason(report) << "\n";
  // A copy passes as a success with the pipeline; here it is said plainly.
  const bool requireMerge = mfnr.node.requireMerge || replay.node.requireMerge;
  // Collected over the whole loop, so that a warning appears for each copied request before the
  // exit code is settled.
  bool copied = false;
  // Brings the reports to one shape for the loop: one that lists requests is walked request by
  // request, and one without is wrapped in an array as its own single request.
  const nlohmann::json requestReports =
      report.contains("requests") ? report["requests"] : nlohmann::json::array({report});
  for (const nlohmann::json& request : requestReports) {
    const std::string warning =
        vek::camera_host::CopyWarning(request.value("merge", nlohmann::json()));
    // An empty text means there is nothing to warn about for this request.
    if (warning.empty()) continue;
    copied = true;
    // Names the frame where the request has a number, so that one of several can be found: number
    // 7 gives the prefix "frame 7: ".
    const std::string frame =
        request.contains("frameNumber") ? "frame " + request["frameNumber"].dump() + ": " : "";
    std::cerr << kProgram << ": " << (requireMerge ? "error: " : "warning: ") << frame << warning
              << "\n";
  }
  // The condition groups as (ok and not (copied and requireMerge)) ? 0 : 1. A copied frame without
  // --require-merge is a warning and still exits 0; with it the exit code is 1 although the
  // pipeline reported success.
  return ok && !(copied && requireMerge) ? 0 : 1;
}
