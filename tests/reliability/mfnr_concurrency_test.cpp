// MFNR nodes under concurrent use, through the shipped library and the
// working low-light replacement: several nodes serving requests on several
// threads at once, and the low-light library's first load raced by node
// creations on many threads. Run under ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mfnr_request_host.h"
#include "start_line.h"

namespace {

using vek::mfnr_test::Crop;
using vek::mfnr_test::MfnrRequestHost;
using vek::test::StartLine;

using ConcurrentMfnr = MfnrRequestHost;

// A burst of identical frames merges into that same frame, whatever the
// merge does, so each output can be checked against its own input.
TEST_F(ConcurrentMfnr, NodesServeMultiFrameRequestsOnManyThreadsAtOnce) {
  constexpr int kNodes = 3;
  constexpr int kThreadsPerNode = 2;
  constexpr int kRequests = 3;
  std::vector<void*> nodes;
  for (int n = 0; n < kNodes; ++n) {
    nodes.push_back(ConfiguredNode());
    ASSERT_NE(nodes.back(), nullptr);
  }
  auto frameNumber = [](int node, int thread, int request) {
    return static_cast<uint64_t>(1000 * node + 100 * thread + request);
  };
  for (int n = 0; n < kNodes; ++n) {
    for (int t = 0; t < kThreadsPerNode; ++t) {
      for (int r = 0; r < kRequests; ++r) {
        SetCrop(frameNumber(n, t, r), {64, 32, 512, 384},
                {vek::mfnr_test::kWidth, vek::mfnr_test::kHeight});
      }
    }
  }

  StartLine start(kNodes * kThreadsPerNode);
  std::vector<std::thread> threads;
  std::vector<int> good(kNodes * kThreadsPerNode, 0);
  for (int n = 0; n < kNodes; ++n) {
    for (int t = 0; t < kThreadsPerNode; ++t) {
      threads.emplace_back([&, n, t] {
        start.Arrive();
        for (int r = 0; r < kRequests; ++r) {
          const auto seed = static_cast<uint8_t>(10 * n + 3 * t + r);
          std::vector<vek::host::ImageBuffer> burst;
          for (int k = 0; k < 3; ++k) {
            burst.push_back(vek::mfnr_test::Frame());
            burst.back().FillPattern(seed);
          }
          vek::host::ImageBuffer output = vek::mfnr_test::Frame();
          const VekResult result =
              Process(nodes[n], frameNumber(n, t, r), vek::mfnr_test::Lists(burst), output.list());
          if (result == VekResultSuccess && vek::mfnr_test::SamePixels(output, burst[0])) {
            ++good[n * kThreadsPerNode + t];
          }
        }
      });
    }
  }
  for (std::thread& thread : threads) thread.join();

  for (size_t i = 0; i < good.size(); ++i) EXPECT_EQ(good[i], kRequests) << "thread " << i;
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().processCalls, kNodes * kThreadsPerNode * kRequests);
  // Every request published the same crop: the full-frame crop scaled and
  // made even, intersected with an equal state.
  const std::vector<Crop> crops = PublishedCrops();
  EXPECT_EQ(crops.size(), static_cast<size_t>(kNodes * kThreadsPerNode * kRequests));
  for (const Crop& crop : crops) EXPECT_EQ(crop, (Crop{64, 32, 512, 384}));
  for (void* node : nodes) EXPECT_EQ(Destroy(node), VekResultSuccess);
}

// The first creation loads the low-light library; here many creations race
// for it. Each must get a working engine from one complete table.
TEST_F(ConcurrentMfnr, FirstLoadOfTheLowLightLibraryRacedByManyCreations) {
  ASSERT_FALSE(vek::mfnr_test::ReplacementLoaded()) << "this process loaded the library already";
  constexpr int kThreads = 8;
  StartLine start(kThreads);
  std::vector<void*> nodes(kThreads, nullptr);
  std::vector<VekResult> results(kThreads, VekResultFailed);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.Arrive();
      results[i] = Create(&nodes[i]);
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int i = 0; i < kThreads; ++i) {
    ASSERT_EQ(results[i], VekResultSuccess) << i;
    ASSERT_NE(nodes[i], nullptr) << i;
  }
  const LowLightShotCallCounts counts = vek::mfnr_test::ReplacementCounts();
  EXPECT_EQ(counts.initCalls, kThreads);
  EXPECT_EQ(counts.liveEngines, kThreads);
  EXPECT_EQ(counts.setDeviceIdCalls, kThreads);
  EXPECT_EQ(log_.Count("dlopen failure"), 0u);
  // Each node merges through the library it bound.
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_EQ(SetBufferInfo(nodes[i]), VekResultSuccess);
    std::vector<vek::host::ImageBuffer> burst;
    burst.push_back(vek::mfnr_test::Frame());
    burst.back().FillPattern(static_cast<uint8_t>(i));
    vek::host::ImageBuffer output = vek::mfnr_test::Frame();
    EXPECT_EQ(Process(nodes[i], 50 + i, vek::mfnr_test::Lists(burst), output.list()),
              VekResultSuccess);
    EXPECT_TRUE(vek::mfnr_test::SamePixels(output, burst[0])) << i;
  }
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().processCalls, kThreads);
  for (void* node : nodes) EXPECT_EQ(Destroy(node), VekResultSuccess);
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().liveEngines, 0);
}

}  // namespace
