// The burst-merge engine under concurrent use: its own worker threads, the
// real low-light library (build/lib/lowlight/real) with several handles on
// several threads and one handle shared by two threads, and MFNR nodes over
// it on parallel threads. Every result is compared with the same merge run
// alone first, so a race shows as a different frame as well as under
// ThreadSanitizer (the tsan preset runs this, label "concurrency").
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "burst_fixture.h"
#include "host/low_light_frame.h"
#include "host/low_light_shot_calls.h"
#include "lowlight/engine/burst_merger.h"
#include "lowlight/include/ferol_low_light_shot.h"
#include "mfnr_request_host.h"
#include "start_line.h"

namespace {

using vek::lowlight_test::Describe;
using vek::lowlight_test::Frame;
using vek::test::StartLine;

constexpr char kRealLibrary[] = VEK_LOW_LIGHT_DIR "/real/libferol_low_light_shot.so";
constexpr int kWidth = 96;
constexpr int kHeight = 80;
constexpr int kPadding = 4;

// A noisy burst of three frames, each moved a little; `seed` varies the
// noise, the moves and where the scene starts.
std::vector<Frame> Burst(uint32_t seed) {
  std::vector<Frame> frames;
  for (uint32_t i = 0; i < 3; ++i) {
    const int dx = static_cast<int>((seed + i) % 3) - 1;
    const int dy = static_cast<int>((seed * 7 + i) % 3) - 1;
    frames.push_back(vek::lowlight_test::Noisy(
        vek::lowlight_test::SceneFrame(kWidth, kHeight, static_cast<int>(seed) + dx, dy, kPadding),
        12.0, 100 * seed + i));
  }
  return frames;
}

TEST(ConcurrentEngine, WorkerThreadsMergeTheFrameOneThreadMerges) {
  const std::vector<Frame> frames = Burst(1);
  std::vector<lowlight::FrameView> views;
  for (const Frame& frame : frames) views.push_back(frame.View());
  auto merge = [&](int threads) {
    lowlight::MergeOptions options;
    options.threads = threads;
    options.sharpen = 0.5f;
    Frame output(kWidth, kHeight, kPadding);
    lowlight::BurstMerger merger;
    EXPECT_EQ(merger.Merge(views.data(), 3, output.Output(), options), lowlight::MergeStatus::kOk);
    return output;
  };
  const Frame alone = merge(1);
  for (const int threads : {2, 4}) {
    const Frame together = merge(threads);
    EXPECT_EQ(together.luma, alone.luma) << threads;
    EXPECT_EQ(together.chroma, alone.chroma) << threads;
  }
}

class ConcurrentLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    calls_ = vek::host::OpenLowLightShotCalls(kRealLibrary, &error);
    ASSERT_NE(calls_, nullptr) << error;
  }
  int32_t Process(void* engine, std::vector<Frame>& frames, Frame& output) {
    std::vector<__tag_FIMG_OFFSCREEN> images;
    for (Frame& frame : frames) images.push_back(Describe(frame));
    LowLightShotInput input = vek::host::DescribeLowLightBurst(images);
    __tag_FIMG_OFFSCREEN out = Describe(output);
    uint32_t extra = 0;
    LowLightShotParams params{30, 0, 50, 30, 40, 40};
    return calls_->process(engine, &input, &out, &extra, &params, 800, 0);
  }
  // What the library makes of burst `seed` alone, on a handle of its own.
  Frame Alone(uint32_t seed) {
    void* engine = nullptr;
    EXPECT_EQ(calls_->init(&engine), 0);
    std::vector<Frame> frames = Burst(seed);
    Frame output(kWidth, kHeight, kPadding);
    EXPECT_EQ(Process(engine, frames, output), 0);
    calls_->uninit(&engine);
    return output;
  }
  // Each thread merges bursts seed, seed + kThreads, ... through
  // engines[thread]; returns the merges that came out as they do alone.
  std::vector<int> MergeOnThreads(const std::vector<void*>& engines, int rounds) {
    const int threads = static_cast<int>(engines.size());
    std::vector<Frame> expected;
    for (int seed = 0; seed < threads * rounds; ++seed) expected.push_back(Alone(seed));
    StartLine start(threads);
    std::vector<int> good(static_cast<size_t>(threads), 0);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
      running.emplace_back([&, t] {
        start.Arrive();
        for (int round = 0; round < rounds; ++round) {
          const int seed = t + threads * round;
          std::vector<Frame> frames = Burst(static_cast<uint32_t>(seed));
          Frame output(kWidth, kHeight, kPadding);
          if (Process(engines[static_cast<size_t>(t)], frames, output) == 0 &&
              output.luma == expected[static_cast<size_t>(seed)].luma &&
              output.chroma == expected[static_cast<size_t>(seed)].chroma) {
            ++good[static_cast<size_t>(t)];
          }
        }
      });
    }
    for (std::thread& thread : running) thread.join();
    return good;
  }

  std::unique_ptr<vek::host::LowLightShotCalls> calls_;
};

TEST_F(ConcurrentLibrary, HandlesMergeAtOnceOnTheirOwnThreads) {
  constexpr int kThreads = 4;
  std::vector<void*> engines(kThreads, nullptr);
  for (void*& engine : engines) ASSERT_EQ(calls_->init(&engine), 0);
  const std::vector<int> good = MergeOnThreads(engines, 2);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[static_cast<size_t>(t)], 2) << "thread " << t;
  for (void*& engine : engines) calls_->uninit(&engine);
}

// One handle, two threads: the library runs one merge of the handle at a
// time, so each caller still gets its own burst's frame.
TEST_F(ConcurrentLibrary, OneHandleSharedByTwoThreadsMergesOneBurstAtATime) {
  void* engine = nullptr;
  ASSERT_EQ(calls_->init(&engine), 0);
  const std::vector<int> good = MergeOnThreads({engine, engine}, 3);
  EXPECT_EQ(good, (std::vector<int>{3, 3}));
  calls_->uninit(&engine);
}

using ConcurrentMfnrOverEngine = vek::mfnr_test::MfnrRequestHost;

// MFNR nodes over the real engine, each served by two threads at once.
TEST_F(ConcurrentMfnrOverEngine, NodesMergeOnParallelThreadsAsTheyDoAlone) {
  constexpr int kNodes = 2;
  constexpr int kThreadsPerNode = 2;
  // Small frames keep the run short under ThreadSanitizer.
  constexpr uint32_t kFrameWidth = 160;
  constexpr uint32_t kFrameHeight = 96;
  auto frame = [] {
    return vek::host::ImageBuffer(vek::mfnr_test::kFormatYuv420,
                                {{kFrameWidth, kFrameHeight, 512, kFrameHeight},
                                 {kFrameWidth, kFrameHeight / 2, 512, kFrameHeight / 2}});
  };
  auto burstOf = [&](int seed) {
    std::vector<vek::host::ImageBuffer> burst;
    for (int k = 0; k < 3; ++k) {
      burst.push_back(frame());
      burst.back().FillPattern(static_cast<uint8_t>(seed + (k == 1 ? 0 : 40)));
    }
    return burst;
  };
  std::vector<void*> nodes;
  for (int n = 0; n < kNodes; ++n) {
    // Negotiated at the smallest size the node merges; the frames of the
    // requests are what the library sees.
    nodes.push_back(ConfiguredNode());
    ASSERT_NE(nodes.back(), nullptr);
  }
  std::vector<vek::host::ImageBuffer> expected;
  for (int seed = 0; seed < kNodes * kThreadsPerNode; ++seed) {
    std::vector<vek::host::ImageBuffer> burst = burstOf(seed);
    expected.push_back(frame());
    ASSERT_EQ(Process(nodes[0], 900 + static_cast<uint64_t>(seed), vek::mfnr_test::Lists(burst),
                      expected.back().list()),
              VekResultSuccess);
    // The engine merged: a copy would be the last frame.
    ASSERT_FALSE(vek::mfnr_test::SamePixels(expected.back(), burst.back()));
  }

  StartLine start(kNodes * kThreadsPerNode);
  std::vector<int> good(kNodes * kThreadsPerNode, 0);
  std::vector<std::thread> threads;
  for (int n = 0; n < kNodes; ++n) {
    for (int t = 0; t < kThreadsPerNode; ++t) {
      threads.emplace_back([&, n, t] {
        const int seed = n * kThreadsPerNode + t;
        std::vector<vek::host::ImageBuffer> burst = burstOf(seed);
        vek::host::ImageBuffer output = frame();
        start.Arrive();
        if (Process(nodes[static_cast<size_t>(n)], 1000 + static_cast<uint64_t>(seed),
                    vek::mfnr_test::Lists(burst), output.list()) == VekResultSuccess &&
            vek::mfnr_test::SamePixels(output, expected[static_cast<size_t>(seed)])) {
          ++good[static_cast<size_t>(seed)];
        }
      });
    }
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < good.size(); ++i) EXPECT_EQ(good[i], 1) << "thread " << i;
  for (void* node : nodes) EXPECT_EQ(Destroy(node), VekResultSuccess);
}

}  // namespace
