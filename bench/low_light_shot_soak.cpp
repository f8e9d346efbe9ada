// Soak run of the real low-light library: 1,000 merges on one handle, the
// burst's size changing from call to call (odd sizes among them), with the
// process's resident memory read after each call. A handle keeps its
// working planes at the largest size it has seen, so once every size has
// come by, the resident memory must stay flat; growth past that point is a
// leak or a fragmenting allocation pattern. Prints a row per checkpoint and
// exits 1 when the resident memory after the warm-up rose more than
// kAllowedGrowth above the warm-up's highest.
//
//   low_light_shot_soak [--merges 1000] [--frames 4]
//       [--library build/lib/lowlight/real/libferol_low_light_shot.so]
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/low_light_frame.h"
#include "host/low_light_shot_calls.h"
#include "lowlight/include/ferol_low_light_shot.h"

namespace {

struct Size {
  int width;
  int height;
};
// Mid-size frames, the largest first seen on the third call.
constexpr Size kSizes[] = {{960, 540}, {1279, 719}, {1280, 720}, {640, 480}, {1023, 767}};
constexpr size_t kAllowedGrowth = 1 << 20;

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A burst of `frames` noisy NV12 frames of a smooth scene with stripes, each
// moved by a pixel or two, rows padded to a multiple of 64.
struct Burst {
  Size size;
  int pitch;
  std::vector<std::vector<uint8_t>> planes;  // luma, chroma per frame
  std::vector<__tag_FIMG_OFFSCREEN> images;

  Burst(Size s, int frames, std::mt19937& random) : size(s), pitch((s.width + 63) / 64 * 64) {
    std::normal_distribution<float> noise(0.0f, 15.0f);
    auto byte = [](float v) { return static_cast<uint8_t>(std::fmin(255.0f, std::fmax(0.0f, v))); };
    const int chromaRows = (s.height + 1) / 2;
    for (int f = 0; f < frames; ++f) {
      const int dx = f % 3;
      const int dy = (f * 2) % 3;
      std::vector<uint8_t> luma(static_cast<size_t>(pitch) * s.height);
      std::vector<uint8_t> chroma(static_cast<size_t>(pitch) * chromaRows);
      for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
          const float scene = 120.0f +
                              50.0f * std::sin((x + dx) * 0.02f) * std::cos((y + dy) * 0.03f) +
                              20.0f * std::sin((x + dx + y + dy) * 0.4f);
          luma[static_cast<size_t>(y) * pitch + x] = byte(scene + noise(random));
        }
      }
      for (int y = 0; y < chromaRows; ++y) {
        for (int x = 0; x < (s.width + 1) / 2 * 2; ++x) {
          chroma[static_cast<size_t>(y) * pitch + x] =
              byte(128.0f + 10.0f * std::sin(x * 0.01f) + noise(random));
        }
      }
      planes.push_back(std::move(luma));
      planes.push_back(std::move(chroma));
    }
    for (int f = 0; f < frames; ++f)
      images.push_back(Describe(planes[2 * f].data(), planes[2 * f + 1].data()));
  }
  __tag_FIMG_OFFSCREEN Describe(uint8_t* luma, uint8_t* chroma) const {
    return vek::host::DescribeLowLightFrame(size.width, size.height, luma, pitch, chroma, pitch);
  }
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "1,000 merges of changing sizes on one low-light handle; resident memory must stay flat"};
  int merges = 1000;
  int frames = 4;
  std::string libraryPath = "build/lib/lowlight/real/libferol_low_light_shot.so";
  app.add_option("--merges", merges, "merges on the one handle")->check(CLI::Range(10, 100000));
  app.add_option("--frames", frames, "frames per burst")->check(CLI::Range(1, 12));
  app.add_option("--library", libraryPath, "the low-light library to load");
  CLI11_PARSE(app, argc, argv);
  // Rows appear as they are measured, also when written to a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  std::string error;
  const std::unique_ptr<vek::host::LowLightShotCalls> library =
      vek::host::OpenLowLightShotCalls(libraryPath, &error);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", libraryPath.c_str(), error.c_str());
    return 2;
  }
  void* engine = nullptr;
  if (library->init(&engine) != 0) {
    std::fprintf(stderr, "%s: no working handle\n", libraryPath.c_str());
    return 2;
  }

  std::mt19937 random(7);
  std::vector<Burst> bursts;
  std::vector<std::vector<uint8_t>> outputs;
  for (const Size size : kSizes) {
    bursts.emplace_back(size, frames, random);
    outputs.emplace_back(bursts.back().planes[0].size() + bursts.back().planes[1].size());
  }
  const size_t beforeFirst = ResidentBytes();
  std::printf("%-7s %-10s %12s %10s\n", "merge", "size", "resident MB", "ms");
  size_t afterWarmUp = 0;
  size_t highest = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int merge = 1; merge <= merges; ++merge) {
    const size_t which = static_cast<size_t>(merge - 1) % bursts.size();
    Burst& burst = bursts[which];
    LowLightShotInput input = vek::host::DescribeLowLightBurst(burst.images);
    std::vector<uint8_t>& out = outputs[which];
    __tag_FIMG_OFFSCREEN output = burst.Describe(out.data(), out.data() + burst.planes[0].size());
    uint32_t extra = 0;
    LowLightShotParams params{40, 0, 50, 30, 40, 50};
    const auto callStart = std::chrono::steady_clock::now();
    const int32_t result = library->process(engine, &input, &output, &extra, &params, 3200, 0);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - callStart)
            .count();
    if (result != 0) {
      std::fprintf(stderr, "merge %d answered %d\n", merge, result);
      return 1;
    }
    const size_t resident = ResidentBytes();
    // Warm once every size has been merged twice. The engine frees some
    // memory at the end of a call, so the resident size after a call
    // depends on the burst's size: the warm-up's highest is the baseline.
    if (merge <= static_cast<int>(2 * bursts.size())) {
      afterWarmUp = std::max(afterWarmUp, resident);
    } else {
      highest = std::max(highest, resident);
    }
    if (merge <= 5 || merge == 10 || merge % 100 == 0) {
      std::printf("%-7d %4dx%-5d %12.1f %10.1f\n", merge, burst.size.width, burst.size.height,
                  static_cast<double>(resident) / 1e6, ms);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  library->uninit(&engine);
  const double growth = static_cast<double>(highest) - static_cast<double>(afterWarmUp);
  std::printf(
      "before the first merge %.1f MB, highest in the warm-up (merges 1-%zu) %.1f MB, "
      "highest after it %.1f MB (%+.2f MB), %d merges in %.0f s\n",
      static_cast<double>(beforeFirst) / 1e6, 2 * bursts.size(),
      static_cast<double>(afterWarmUp) / 1e6, static_cast<double>(highest) / 1e6, growth / 1e6,
      merges, seconds);
  if (growth > static_cast<double>(kAllowedGrowth)) {
    std::printf("resident memory grew after the warm-up\n");
    return 1;
  }
  return 0;
}
