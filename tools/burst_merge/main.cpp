// vek_burst_merge: the burst-merge engine alone, without the node or the
// low-light library's calls, for tuning it.
//
//   vek_burst_merge FILE... [engine options] [-o BASE] [--diagnostics DIR]
//
// FILEs as vek_camera_host mfnr takes them (PNG/JPEG, or raw NV12 with
// --width, --height, --stride, --scanline). Writes the merged frame as
// BASE.nv12 and BASE.png; --diagnostics writes pictures of what the engine
// did. Prints a summary, or JSON with --json; exits 1 on bad input or a
// merge the engine refused.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>

#include "diagnostics_pictures.h"
#include "host/frame_inputs.h"
#include "host/picture_labels.h"
#include "lowlight/engine/burst_merger.h"

namespace {

constexpr char kProgram[] = "vek_burst_merge";

// Filled by the option parser in main. An empty outputBase or diagnosticsFolder means that nothing
// of that kind is written. integerAlignment is the opposite of the engine's own switch and is
// carried over after parsing.
struct Command {
  std::vector<std::string> files;
  vek::host::Nv12Layout raw;
  lowlight::MergeOptions engine;
  bool integerAlignment = false;
  std::string outputBase;
  std::string diagnosticsFolder;
  bool json = false;
};

// Borrows the frame's buffers without copying, so the frame must outlive the view and its planes
// must not be resized meanwhile. Chroma has half the rows at full width, because its two
// components alternate byte by byte: a 640x480 frame has 240 chroma rows of 640 bytes.
lowlight::FrameView View(const vek::host::Nv12Frame& frame) {
  const int width = static_cast<int>(frame.width);
  const int height = static_cast<int>(frame.height);
  return {{frame.luma.data(), width, height, width},
          {frame.chroma.data(), width, height / 2, width}};
}

// As View, but the engine writes through these pointers, so both planes must already have their
// full size.
lowlight::OutputView MutableView(vek::host::Nv12Frame& frame) {
  const int width = static_cast<int>(frame.width);
  const int height = static_cast<int>(frame.height);
  return {{frame.luma.data(), width, height, width},
          {frame.chroma.data(), width, height / 2, width}};
}

// One picture with its name above and a note below.
bool WriteLabelled(const std::string& path, vek::host::RgbImage picture, const std::string& label,
                   const std::string& caption, std::string* error) {
  return vek::host::WritePng(path, vek::host::SideBySide({{std::move(picture), label, caption}}, 0),
                           error);
}

// Also takes JSON numbers from PrintSummary, which convert to double on the way in. A text too
// long for the buffer is cut, but still terminated.
std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", value);
  return text;
}

// The pictures and the noise table; their paths go into report.
bool WriteDiagnostics(const std::string& folder, const std::vector<vek::host::Nv12Frame>& frames,
                      const lowlight::BurstMerger& merger,
                      const lowlight::MergeDiagnostics& diagnostics, nlohmann::json& report,
                      std::string* error) {
  const int count = static_cast<int>(frames.size());
  const int reference = lowlight::BurstMerger::ReferenceIndex(count);
  const uint32_t width = frames.front().width;
  const uint32_t height = frames.front().height;
  nlohmann::json written = nlohmann::json::object();
  float longest = 1.0f;  // at least a pixel, so still frames stay dark
  // A first pass over all alternates finds the longest displacement, so that their pictures share
  // one brightness scale and can be compared. If the longest is 3 px, a tile moved by 0.4 px gets
  // a brightness of 0.4 / 3, about 34 of 255.
  for (int frame = 0; frame < count; ++frame) {
    // The alternates are measured against the reference, so it gets no picture of its own. Frame
    // numbers in paths and in the report still count it.
    if (frame == reference) continue;
    longest = std::max(
        longest, vek::burst_merge::FieldSummary(merger.lastField(frame))["longest"].get<float>());
  }
  nlohmann::json fields = nlohmann::json::array();
  for (int frame = 0; frame < count; ++frame) {
    if (frame == reference) continue;
    const std::string path = folder + "/displacement_frame" + std::to_string(frame) + ".png";
    nlohmann::json summary = vek::burst_merge::FieldSummary(merger.lastField(frame));
    if (!WriteLabelled(path,
                       vek::burst_merge::DisplacementPicture(merger.lastField(frame), width, height,
                                                       longest),
                       "frame " + std::to_string(frame) + " to reference " +
                           std::to_string(reference),
                       "hue: direction; brightest: " + Fixed(longest) + " px", error)) {
      // Pictures already written stay in the folder, while the report gets no "displacements"
      // entry.
      return false;
    }
    // The summary already holds the mean, the longest displacement and the tile counts;
    // PrintSummary later reads "frame" next to them.
    summary["frame"] = frame;
    summary["picture"] = path;
    fields.push_back(summary);
  }
  report["displacements"] = fields;

  const lowlight::NoiseModel& noise = merger.lastNoise();
  float whiteSigma = 0.0f;
  // The maximum is taken over variances and the root only once at the end, which gives the same
  // result as comparing sigmas: variances 4, 9 and 25 give sigma 5.
  for (const float variance : noise.lumaVariance) whiteSigma = std::max(whiteSigma, variance);
  whiteSigma = std::sqrt(whiteSigma);
  const std::string weightPath = folder + "/merge_weight.png";
  const std::string noisePath = folder + "/noise_left.png";
  const std::string plotPath = folder + "/noise_model.png";
  const std::string tablePath = folder + "/noise_model.txt";
  // The chain stops at the first picture that fails, so error describes that one and the later
  // ones are not attempted.
  if (!WriteLabelled(
          weightPath,
          vek::burst_merge::MergeWeightPicture(diagnostics, frames[reference], noise, count),
          "frames merged", "white: all " + std::to_string(count) + ", black: 1", error) ||
      !WriteLabelled(noisePath, vek::burst_merge::NoiseLeftPicture(diagnostics, whiteSigma),
                     "noise left after the merge", "white: sigma " + Fixed(whiteSigma), error) ||
      !WriteLabelled(plotPath, vek::burst_merge::NoiseModelPlot(noise), "noise model",
                     "sigma by level: luma black, chroma red", error)) {
    return false;
  }
  std::ofstream table(tablePath);
  table << vek::burst_merge::NoiseModelTable(noise);
  // A file that could not be opened leaves the stream failed through the output above, so this one
  // test covers opening as well.
  if (!table) {
    *error = "cannot write " + tablePath;
    return false;
  }
  report["diagnostics"] = {{"mergeWeight", weightPath},
                           {"noiseLeft", noisePath},
                           {"noiseModelPlot", plotPath},
                           {"noiseModelTable", tablePath}};
  return true;
}

// "frames", "size", "reference", "seconds" and "noise" must be in the report, because operator[]
// on a const JSON object does not create missing keys. The other three sections depend on options
// and fall back to empty ones, which print nothing.
void PrintSummary(const nlohmann::json& report, std::ostream& out) {
  out << "Burst merge: " << report["frames"] << " frames of " << report["size"][0] << "x"
      << report["size"][1] << ", reference " << report["reference"] << ", "
      << Fixed(report["seconds"].get<double>() * 1000.0) << " ms\n";
  out << "  noise (luma)      variance = " << Fixed(report["noise"]["luma"][0]) << " x level + "
      << Fixed(report["noise"]["luma"][1]) << "\n";
  const nlohmann::json fields = report.value("displacements", nlohmann::json::array());
  const nlohmann::json outputs = report.value("outputs", nlohmann::json::object());
  const nlohmann::json pictures = report.value("diagnostics", nlohmann::json::object());
  for (const nlohmann::json& field : fields) {
    out << "  frame " << field["frame"] << "           mean shift "
        << Fixed(field["meanDisplacement"][0]) << ", " << Fixed(field["meanDisplacement"][1])
        << " px, longest " << Fixed(field["longest"]) << " px\n";
  }
  // The library keeps object keys sorted, so the lines come in alphabetical order, not in the
  // order of insertion. Taking the path as a string avoids the quotes that streaming a JSON value
  // would add.
  for (const auto& [kind, path] : outputs.items()) {
    out << "  output " << kind << "  " << path.get<std::string>() << "\n";
  }
  for (const auto& [kind, path] : pictures.items()) {
    out << "  " << kind << "  " << path.get<std::string>() << "\n";
  }
}

// Returns the exit code, so that main can report and leave in one statement.
int Fail(const std::string& reason) {
  std::cerr << kProgram << ": " << reason << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Merges a burst with the burst-merge engine alone and shows what it did."};
  Command command;
  app.add_option("files", command.files, "burst frames, first to last")
      ->required()
      ->check(CLI::ExistingFile);
  // The range is checked only when the option is given; left out, the layout keeps its own
  // default.
  app.add_option("--width", command.raw.width, "width of raw NV12 files")
      ->check(CLI::Range(2u, 16384u));
  app.add_option("--height", command.raw.height, "height of raw NV12 files")
      ->check(CLI::Range(2u, 16384u));
  app.add_option("--stride", command.raw.stride, "row length of raw NV12 files (default: width)")
      ->check(CLI::Range(2u, 16384u));
  app.add_option("--scanline", command.raw.scanline,
                 "luma rows allocated in raw NV12 files (default: height)")
      ->check(CLI::Range(2u, 16384u));
  // The help text takes the default from MergeOptions through capture_default_str, so it follows
  // any change made there.
  app.add_option("--luma-strength", command.engine.lumaStrength,
                 "spatial pass on luma: 1 the noise the merge left, 0 off")
      ->capture_default_str();
  app.add_option("--chroma-strength", command.engine.chromaStrength, "the same on chroma")
      ->capture_default_str();
  app.add_option("--merge-tolerance", command.engine.mergeTolerance,
                 "difference to the reference still merged: above 1 merges more")
      ->capture_default_str();
  app.add_option("--sharpen", command.engine.sharpen, "luma detail sharpening, 0 to 1")
      ->capture_default_str();
  app.add_flag("--integer-alignment", command.integerAlignment,
               "align to whole pixels only (no sub-pixel refinement)");
  app.add_option("--threads", command.engine.threads, "worker threads")->capture_default_str();
  app.add_option("-o,--output", command.outputBase, "write BASE.nv12 and BASE.png");
  app.add_option("--diagnostics", command.diagnosticsFolder,
                 "folder for the displacement field of each alternate frame, the frames merged "
                 "per pixel, the noise left, and the noise model as a plot and a table")
      ->check(CLI::ExistingDirectory);
  app.add_flag("--json", command.json, "print the report as JSON");
  // This macro returns from main itself, both on a bad command line and after --help, so nothing
  // below runs then.
  CLI11_PARSE(app, argc, argv);
  // Must come after parsing, when the flag has its final value.
  command.engine.subPixelAlignment = !command.integerAlignment;

  std::vector<vek::host::Nv12Frame> frames;
  std::string error;
  // Checked before any file is read, so an oversized burst fails at once.
  if (command.files.size() > static_cast<size_t>(lowlight::BurstMerger::kMaxFrames)) {
    return Fail(std::to_string(command.files.size()) + " files, but the engine merges at most " +
                std::to_string(lowlight::BurstMerger::kMaxFrames));
  }
  if (!vek::host::ReadFrameFiles(command.files, command.raw, &frames, &error)) return Fail(error);
  // Checked apart from the merge, so that the message can point at the options rather than at the
  // burst.
  if (lowlight::CheckMergeOptions(command.engine) != lowlight::MergeStatus::kOk) {
    return Fail("an engine option is out of its range (see --help): status " +
                std::to_string(static_cast<int>(lowlight::CheckMergeOptions(command.engine))));
  }

  // The views point into frames, which must therefore stay unchanged until the merge has returned.
  std::vector<lowlight::FrameView> views;
  for (const vek::host::Nv12Frame& frame : frames) views.push_back(View(frame));
  // The output takes its size from the first frame, which exists because the parser requires at
  // least one file.
  vek::host::Nv12Frame merged = vek::host::Nv12Frame::Blank(frames[0].width, frames[0].height);
  lowlight::MergeDiagnostics diagnostics;
  // The engine options hold the address of this local, so it has to live through the merge.
  // Without a folder the pointer is left as it was.
  if (!command.diagnosticsFolder.empty()) command.engine.diagnostics = &diagnostics;
  lowlight::BurstMerger merger;
  // The time covers the merge alone, without reading or writing files, and a steady clock is not
  // moved by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  const lowlight::MergeStatus status = merger.Merge(views.data(), static_cast<int>(views.size()),
                                                    MutableView(merged), command.engine);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (status != lowlight::MergeStatus::kOk) {
    return Fail("the engine refused the burst: status " + std::to_string(static_cast<int>(status)));
  }
  // The noise model and the displacement fields are asked of the merger, so Merge has to come
  // first and the merger has to live until the diagnostics are written.
  const lowlight::NoiseModel& noise = merger.lastNoise();
  nlohmann::json report{
      {"frames", frames.size()},
      {"size", {frames[0].width, frames[0].height}},
      {"reference", lowlight::BurstMerger::ReferenceIndex(static_cast<int>(frames.size()))},
      {"seconds", took.count()},
      {"noise",
       {{"luma", {noise.luma.slope, noise.luma.floor}},
        {"chroma", {noise.chroma.slope, noise.chroma.floor}}}}};
  // The report names the outputs only once both files are written. If the PNG fails, the NV12 file
  // remains and the exit code is 1.
  if (!command.outputBase.empty()) {
    if (!vek::host::WriteNv12File(command.outputBase + ".nv12", merged, &error) ||
        !vek::host::WritePng(command.outputBase + ".png", vek::host::Nv12ToRgb(merged), &error)) {
      return Fail(error);
    }
    report["outputs"] = {{"nv12", command.outputBase + ".nv12"},
                         {"png", command.outputBase + ".png"}};
  }
  if (!command.diagnosticsFolder.empty() &&
      !WriteDiagnostics(command.diagnosticsFolder, frames, merger, diagnostics, report, &error)) {
    return Fail(error);
  }
  // Printed last, so a write that failed leaves only its message on the error stream and no
  // partial report on standard output.
  if (command.json) {
    std::cout << report.dump(2) << std::endl;
  } else {
    PrintSummary(report, std::cout);
  }
  return 0;
}
