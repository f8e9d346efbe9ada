// Throughput of the shared frame copy on a 4000 x 3000 two-plane 4:2:0
// frame, once with equal layouts (one block per plane) and once with
// different strides (row by row).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "nodes/common/frame_copy.h"

namespace {

constexpr uint32_t kFormatYuv420 = 3;
constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;
constexpr uint32_t kScanline = 3072;

VekResult NoCacheOps(VekImageList*, uint32_t, uint32_t) { return VekResultSuccess; }

// A host buffer of one image: luma plane and chroma plane of half the rows.
struct Frame {
  explicit Frame(uint32_t stride)
      : luma(static_cast<size_t>(stride) * kScanline, 0x40),
        chroma(static_cast<size_t>(stride) * kScanline / 2, 0x80) {
    std::memset(&list, 0, sizeof(list));
    list.format = kFormatYuv420;
    list.numberOfPlanes = 2;
    list.imageCount = 1;
    list.planes[0] = {kWidth, kHeight, stride, kScanline, {}};
    list.planes[1] = {kWidth, kHeight / 2, stride, kScanline / 2, {}};
    list.planeSize[0] = luma.size();
    list.planeSize[1] = chroma.size();
    list.planeAddress[0][0] = luma.data();
    list.planeAddress[0][1] = chroma.data();
  }
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;
  VekImageList list;
};

void CopyFrame(benchmark::State& state, uint32_t sourceStride, uint32_t destinationStride) {
  Frame source(sourceStride);
  Frame destination(destinationStride);
  const vek::FrameCopyOptions options = {/*rowCopyFormat1=*/true};
  for (auto _ : state) {
    const vek::FrameCopyResult result =
        vek::CopyFrame(destination.list, source.list, options, &NoCacheOps);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(source.luma.size() + source.chroma.size()));
}

void BM_CopyFrameSameStrides(benchmark::State& state) { CopyFrame(state, 4096, 4096); }
void BM_CopyFrameDifferentStrides(benchmark::State& state) { CopyFrame(state, 4096, 4160); }

BENCHMARK(BM_CopyFrameSameStrides)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFrameDifferentStrides)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
