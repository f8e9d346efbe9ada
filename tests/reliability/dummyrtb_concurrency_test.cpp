// Dummy RTB nodes serving requests in parallel, each node on its own thread
// (the host calls one instance for one request at a time), through the
// shipped library. Run under ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dummyrtb_host.h"

namespace {

using vek::dummyrtb_test::DummyRtbTest;
using vek::dummyrtb_test::InputBokeh;
using vek::host::ImageBuffer;

using ConcurrentDummyRtb = DummyRtbTest;

TEST_F(ConcurrentDummyRtb, NodesCopyTheMasterFrameOnParallelThreads) {
  ConfigureTwoCameras();
  constexpr int kNodes = 4;
  constexpr int kRequests = 6;
  std::vector<void*> nodes;
  for (int n = 0; n < kNodes; ++n) {
    nodes.push_back(CreateNode());
    ASSERT_NE(nodes.back(), nullptr);
  }
  auto frameNumber = [](int node, int request) {
    return static_cast<uint64_t>(100 * node + request);
  };
  std::atomic<int> waiting{kNodes};
  std::vector<int> good(kNodes, 0);
  std::vector<std::thread> threads;
  for (int n = 0; n < kNodes; ++n) {
    threads.emplace_back([&, n] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int r = 1; r <= kRequests; ++r) {
        // The master alternates between the cameras on ports 100 and 200.
        const bool secondMaster = (n + r) % 2 == 0;
        ImageBuffer first = Frame(100, static_cast<uint8_t>(20 * n + r));
        ImageBuffer second = Frame(200, static_cast<uint8_t>(20 * n + r + 100));
        ImageBuffer output = ImageBuffer::Yuv420(3, 8, 4, 8, 4);
        const InputBokeh bokeh =
            InputBokeh().Entry(0, 10, secondMaster ? 20 : 10).Entry(1, 20, secondMaster ? 20 : 10);
        const VekResult result = Process(nodes[n], frameNumber(n, r), bokeh,
                                         {first.list(), second.list()}, output.list());
        const ImageBuffer& master = secondMaster ? second : first;
        bool same = true;
        for (uint32_t plane = 0; plane < 2; ++plane) {
          same = same && std::memcmp(output.Plane(0, plane), master.Plane(0, plane),
                                     master.PlaneBytes(plane)) == 0;
        }
        if (result == VekResultSuccess && same) ++good[n];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int n = 0; n < kNodes; ++n) EXPECT_EQ(good[n], kRequests) << "node " << n;
  // Each node counts its own calls: request r of any node publishes r.
  size_t counted = 0;
  for (const vek::host::Publication& publication : host_.Publications()) {
    for (const vek::host::PublishedEntry& entry : publication.entries) {
      if (entry.tagId != vek::dummyrtb_test::kProcessedFrameNumberTag) continue;
      ++counted;
      EXPECT_EQ(vek::dummyrtb_test::Get<uint64_t>(entry.bytes, 0), entry.requestId % 100)
          << "request " << entry.requestId;
    }
  }
  EXPECT_EQ(counted, static_cast<size_t>(kNodes * kRequests));
}

}  // namespace
