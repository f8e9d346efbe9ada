// The replacement low-light library (the burst-merge engine) merging an
// 8-frame 4000 x 3000 burst as the MFNR node calls it: a textured scene,
// each frame moved by a few pixels, with noise of sigma 20.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "nodes/mfnr/low_light_library.h"

namespace {

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;
constexpr int32_t kPitch = 4096;
constexpr int kFrames = 8;

struct Plane {
  Plane(size_t rows, int dx, int dy, bool chroma, std::mt19937& generator)
      : bytes(static_cast<size_t>(kPitch) * rows) {
    std::normal_distribution<float> noise(0.0f, 20.0f);
    for (size_t y = 0; y < rows; ++y) {
      for (int x = 0; x < kPitch; ++x) {
        const float sx = static_cast<float>(x + dx);
        const float sy = static_cast<float>(static_cast<int>(y) + dy);
        const float scene = chroma ? 128.0f + 20.0f * std::sin(sx * 0.01f + sy * 0.02f)
                                   : 120.0f + 60.0f * std::sin(sx * 0.013f) * std::cos(sy * 0.011f) +
                                         25.0f * std::sin((sx + sy) * 0.3f);
        bytes[y * kPitch + x] =
            static_cast<uint8_t>(std::fmin(255.0f, std::fmax(0.0f, scene + noise(generator))));
      }
    }
  }
  std::vector<uint8_t> bytes;
};

__tag_FIMG_OFFSCREEN Describe(Plane& luma, Plane& chroma) {
  __tag_FIMG_OFFSCREEN image{};
  image.format = kLowLightShotFormatYuv420;
  image.width = kWidth;
  image.height = kHeight;
  image.planes[0] = luma.bytes.data();
  image.planes[1] = chroma.bytes.data();
  image.pitches[0] = kPitch;
  image.pitches[1] = kPitch;
  return image;
}

void BM_MergeEightFrameBurst(benchmark::State& state) {
  FerolLowLightShotFunctionTable table{};
  if (veyFerolLowLightShotLoader(&table, VEK_LOW_LIGHT_DIR "/real/libferol_low_light_shot.so") !=
      VeyLibLoader::VeyStatusOk) {
    state.SkipWithError("replacement library not loadable");
    return;
  }
  void* engine = nullptr;
  table.Init(&engine);
  std::mt19937 generator(1);
  std::uniform_int_distribution<int> shift(-8, 8);
  std::vector<Plane> planes;
  planes.reserve(2 * (kFrames + 1));
  std::vector<__tag_FIMG_OFFSCREEN> images;
  images.reserve(kFrames + 1);
  for (int frame = 0; frame <= kFrames; ++frame) {
    const int dx = shift(generator);
    const int dy = shift(generator);
    planes.emplace_back(kHeight, dx, dy, false, generator);
    planes.emplace_back(kHeight / 2, dx / 2, dy / 2, true, generator);
    images.push_back(Describe(planes[planes.size() - 2], planes.back()));
  }
  LowLightShotInput input{};
  input.frameCount = kFrames;
  for (int frame = 0; frame < kFrames; ++frame) input.frames[frame] = &images[frame];
  LowLightShotParams params{30, 0, 50, 30, 40, 40};
  uint32_t extra = 0;
  // The first call on a handle sizes its working planes (about 200 MB at
  // this size, page faults included); a camera merges many bursts on one
  // handle, so the figure is the merge of a burst after the first.
  table.Process(engine, &input, &images[kFrames], &extra, &params, 1200, 0);
  for (auto _ : state) {
    const int32_t result =
        table.Process(engine, &input, &images[kFrames], &extra, &params, 1200, 0);
    benchmark::DoNotOptimize(result);
  }
  table.Uninit(&engine);
}
BENCHMARK(BM_MergeEightFrameBurst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
