// The PC low-light replacement merging a 6-frame 4000 x 3000 burst.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "nodes/mfnr/low_light_library.h"

namespace {

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;
constexpr int32_t kPitch = 4096;
constexpr int kFrames = 6;

struct Plane {
  explicit Plane(size_t rows, uint8_t seed) : bytes(static_cast<size_t>(kPitch) * rows) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed);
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

void BM_MergeSixFrameBurst(benchmark::State& state) {
  FerolLowLightShotFunctionTable table{};
  if (veyFerolLowLightShotLoader(&table, VEK_LOW_LIGHT_DIR "/real/libferol_low_light_shot.so") !=
      VeyLibLoader::VeyStatusOk) {
    state.SkipWithError("replacement library not loadable");
    return;
  }
  void* engine = nullptr;
  table.Init(&engine);
  std::vector<Plane> planes;
  planes.reserve(2 * (kFrames + 1));
  std::vector<__tag_FIMG_OFFSCREEN> images;
  images.reserve(kFrames + 1);
  for (int frame = 0; frame <= kFrames; ++frame) {
    planes.emplace_back(kHeight, static_cast<uint8_t>(frame));
    planes.emplace_back(kHeight / 2, static_cast<uint8_t>(frame + 100));
    images.push_back(Describe(planes[planes.size() - 2], planes.back()));
  }
  LowLightShotInput input{};
  input.frameCount = kFrames;
  for (int frame = 0; frame < kFrames; ++frame) input.frames[frame] = &images[frame];
  LowLightShotParams params{20, 0, 50, 20, 30, 30};
  uint32_t extra = 0;
  for (auto _ : state) {
    const int32_t result =
        table.Process(engine, &input, &images[kFrames], &extra, &params, 50, 0);
    benchmark::DoNotOptimize(result);
  }
  table.Uninit(&engine);
}
BENCHMARK(BM_MergeSixFrameBurst)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
