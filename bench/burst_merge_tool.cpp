// Merges a burst of raw NV12 files with the burst-merge engine and writes
// the result as one raw NV12 file; the quality comparison script drives it.
//   burst_merge_tool --width W --height H --output out.nv12 [options] frame.nv12...
// Prints the engine's time and the noise it estimated as JSON.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "lowlight/engine/burst_merger.h"

namespace {

// One tightly packed frame: the luma rows, then the rows of interleaved chroma pairs, with no
// padding in between. The views only borrow pointers into bytes, so a frame must outlive its views
// and its bytes must not be resized while they are in use.
struct Nv12 {
  int width;
  int height;
  std::vector<uint8_t> bytes;
  size_t LumaBytes() const { return static_cast<size_t>(width) * height; }
  lowlight::FrameView View() const {
    // Width in bytes, rounded up to whole pairs: a width of 5 gives 6 bytes, three pairs, so at
    // odd widths the chroma stride is one more than the luma stride.
    const int chromaWidth = (width + 1) / 2 * 2;
    return {{bytes.data(), width, height, width},
            {bytes.data() + LumaBytes(), chromaWidth, (height + 1) / 2, chromaWidth}};
  }
  lowlight::OutputView MutableView() {
    const int chromaWidth = (width + 1) / 2 * 2;
    return {{bytes.data(), width, height, width},
            {bytes.data() + LumaBytes(), chromaWidth, (height + 1) / 2, chromaWidth}};
  }
};

// Must agree with the layout the views assume, since it both checks the input and sizes the
// output. For 5 x 3 it gives 15 luma bytes plus 6 * 2 chroma bytes, 27 in all.
size_t FrameBytes(int width, int height) {
  return static_cast<size_t>(width) * height +
         static_cast<size_t>((width + 1) / 2 * 2) * ((height + 1) / 2);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Merges a raw NV12 burst with the burst-merge engine"};
  int width = 0;
  int height = 0;
  std::string outputPath;
  std::vector<std::string> framePaths;
  lowlight::MergeOptions options;
  bool integerAlignment = false;
  bool noBlockFallback = false;
  bool noClippingCorrection = false;
  bool printFields = false;
  float noiseSigma = 0.0f;
  int repeats = 1;
  app.add_option("--width", width)->required();
  app.add_option("--height", height)->required();
  app.add_option("--output", outputPath)->required();
  // Bound straight to the fields, so an option left out keeps the default of MergeOptions.
  app.add_option("--luma-strength", options.lumaStrength);
  app.add_option("--chroma-strength", options.chromaStrength);
  app.add_option("--tolerance", options.mergeTolerance);
  app.add_option("--threads", options.threads);
  app.add_option("--repeats", repeats, "merge this many times; the best time is printed");
  app.add_flag("--integer-alignment", integerAlignment);
  app.add_flag("--no-block-fallback", noBlockFallback,
               "merge every block at its tile field's displacement (for comparisons)");
  app.add_flag("--no-clipping-correction", noClippingCorrection,
               "write the merged luma near black and white as averaged (for comparisons)");
  app.add_option("--noise-sigma", noiseSigma,
                 "assume Gaussian noise of this sigma on every plane instead of estimating it");
  app.add_flag("--fields", printFields,
               "also print each frame's tile displacements (x, y pairs, rows of tiles)");
  app.add_option("frames", framePaths)->required();
  // Returns from main on a parse error or --help, so the required values are set below.
  CLI11_PARSE(app, argc, argv);
  // The switches are negative and the engine's options positive: with no switch given, all three
  // are turned on, whatever their defaults.
  options.subPixelAlignment = !integerAlignment;
  options.blockFallback = !noBlockFallback;
  options.correctClipping = !noClippingCorrection;
  // Declared outside the condition because options keeps its address through every merge. A sigma
  // of 0 or less leaves options.noise as it was.
  const lowlight::NoiseModel given = lowlight::NoiseModel::Constant(noiseSigma, noiseSigma);
  if (noiseSigma > 0.0f) options.noise = &given;

  std::vector<Nv12> frames;
  for (const std::string& path : framePaths) {
    std::ifstream file(path, std::ios::binary);
    Nv12 frame{width, height,
               std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())};
    // The exact match keeps the views inside the buffer. A file that cannot be opened reads as
    // zero bytes and, for a nonempty frame size, ends here too.
    if (frame.bytes.size() != FrameBytes(width, height)) {
      std::cerr << path << ": expected " << FrameBytes(width, height) << " bytes\n";
      return 1;
    }
    frames.push_back(std::move(frame));
  }
  std::vector<lowlight::FrameView> views;
  for (const Nv12& frame : frames) views.push_back(frame.View());
  Nv12 output{width, height, std::vector<uint8_t>(FrameBytes(width, height))};
  // Kept outside the loop because the noise and the fields are read from it after the last run.
  lowlight::BurstMerger merger;
  double best = 1e30;
  // Each run writes into the same output, so the file gets the last run's result while the time is
  // the fastest run's.
  for (int run = 0; run < repeats; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const lowlight::MergeStatus status =
        merger.Merge(views.data(), static_cast<int>(views.size()), output.MutableView(), options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != lowlight::MergeStatus::kOk) {
      std::cerr << "merge failed: " << static_cast<int>(status) << "\n";
      return 1;
    }
    best = std::min(best, seconds);
  }
  // The temporary stream closes at the end of this statement, before the JSON is printed.
  std::ofstream(outputPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(output.bytes.data()),
             static_cast<std::streamsize>(output.bytes.size()));
  const lowlight::NoiseModel& noise = merger.lastNoise();
  // The square roots turn variances into sigmas. The JSON object stays open here so that the
  // fields can follow; the last printf closes it.
  std::printf(
      "{\"seconds\": %.4f, \"reference\": %d, \"lumaSigma\": [%.2f, %.2f, %.2f], "
      "\"chromaSigma\": [%.2f, %.2f, %.2f], \"lumaNoise\": {\"slope\": %.4f, \"floor\": %.3f}, "
      "\"chromaNoise\": {\"slope\": %.4f, \"floor\": %.3f}",
      best, lowlight::BurstMerger::ReferenceIndex(static_cast<int>(views.size())),
      std::sqrt(noise.lumaVariance[32]), std::sqrt(noise.lumaVariance[128]),
      std::sqrt(noise.lumaVariance[224]), std::sqrt(noise.chromaVariance[32]),
      std::sqrt(noise.chromaVariance[128]), std::sqrt(noise.chromaVariance[224]), noise.luma.slope,
      noise.luma.floor, noise.chroma.slope, noise.chroma.floor);
  if (printFields) {
    std::printf(", \"fields\": [");
    for (size_t frame = 0; frame < views.size(); ++frame) {
      const lowlight::DisplacementField& field = merger.lastField(static_cast<int>(frame));
      std::printf("%s{\"tilesX\": %d, \"tilesY\": %d, \"tiles\": [", frame > 0 ? ", " : "",
                  field.tilesX, field.tilesY);
      // Tile i fills numbers 2i and 2i + 1 of the flat list. The separator goes before every tile
      // but the first, so an empty field still prints valid JSON.
      for (size_t tile = 0; tile < field.tiles.size(); ++tile) {
        std::printf("%s%.4f, %.4f", tile > 0 ? ", " : "", field.tiles[tile].x, field.tiles[tile].y);
      }
      std::printf("]}");
    }
    std::printf("]");
  }
  std::printf("}\n");
  return 0;
}
