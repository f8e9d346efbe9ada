// Capture requests through the node's table with the working low-light
// replacement: the multi-frame path, the copy path, the crop state across
// requests, dumps, and the requests the node refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/camera_configs.h"
#include "mfnr_request_host.h"

namespace {

using vek::mfnr_test::Crop;
using vek::mfnr_test::kHeight;
using vek::mfnr_test::kStride;
using vek::mfnr_test::kWidth;
using vek::mfnr_test::MfnrRequestHost;
using vek::mfnr_test::SamePixels;

// Frame k of a burst: luma (x mod 100) + 10 k, chroma 100 + k. The rounded
// average of six such frames is luma (x mod 100) + 25 and chroma 103.
std::vector<vek::host::ImageBuffer> AveragingBurst(uint32_t frames) {
  std::vector<vek::host::ImageBuffer> burst;
  for (uint32_t k = 0; k < frames; ++k) {
    // The reference is taken after the push and used only within this round, because the next
    // push_back may move the elements.
    burst.push_back(vek::mfnr_test::Frame());
    vek::host::ImageBuffer& frame = burst.back();
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        // The largest value in a six-frame burst is 99 + 50 = 149. The sum fits a byte for up to
        // 16 frames (99 + 150 = 249); a longer burst would wrap and the average would no longer
        // hold.
        frame.At(0, 0, x, y) = static_cast<uint8_t>(x % 100 + 10 * k);
        // The chroma plane has half as many rows as the luma plane, so it is written for rows 0 to
        // 239 only.
        if (y < kHeight / 2) frame.At(0, 1, x, y) = static_cast<uint8_t>(100 + k);
      }
    }
  }
  return burst;
}

// Every visible pixel of a six-frame average; the padding keeps its fill.
void ExpectSixFrameAverage(const vek::host::ImageBuffer& output, uint8_t padding) {
  // A few pixels with values worked out by hand come first: 37 + 25 = 62, and 639 mod 100 + 25 =
  // 64 in the last column. They guard against a mistake in the formula that the full loop uses.
  EXPECT_EQ(output.At(0, 0, 0, 0), 25);
  EXPECT_EQ(output.At(0, 0, 37, 100), 62);
  EXPECT_EQ(output.At(0, 0, 639, 479), 64);
  EXPECT_EQ(output.At(0, 1, 5, 239), 103);
  // Wrong pixels are counted and checked once. An expectation per pixel could print several
  // hundred thousand failures for one bad merge.
  size_t wrong = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      wrong += output.At(0, 0, x, y) != x % 100 + 25;
      if (y < kHeight / 2) wrong += output.At(0, 1, x, y) != 103;
    }
  }
  EXPECT_EQ(wrong, 0u);
  // Column 640 is the first byte after the visible luma row, and the last byte of the chroma row
  // lies in its padding too. Both must keep the fill, so a merge that writes whole strides is
  // noticed.
  EXPECT_EQ(output.At(0, 0, kWidth, 0), padding);
  EXPECT_EQ(output.At(0, 1, vek::mfnr_test::kChromaStride - 1, 0), padding);
}

TEST_F(MfnrRequestHost, SixFrameBurstIsMergedByTheLibraryAndItsCropPublished) {
  void* const node = ConfiguredNode();
  ASSERT_NE(node, nullptr);
  std::vector<vek::host::ImageBuffer> burst = AveragingBurst(6);
  vek::host::ImageBuffer output = vek::mfnr_test::Frame();
  // The fill makes two things visible: pixels the library did not write, and padding it should
  // have left alone.
  output.FillAll(0xEE);
  // Reference 1280 x 960 onto the 640 x 480 frame: (101.5, 50.5, 400.5, 300.5).
  SetCrop(21, {203, 101, 801, 601}, {1280, 960});
  // The gain is multiplied by 50 and the fraction dropped: 3.99 * 50 = 199.5 becomes the ISO 199
  // in the log line checked at the end.
  SetGain(21, 3.99f);

  ASSERT_EQ(Process(node, 21, vek::mfnr_test::Lists(burst), output.list()), VekResultSuccess)
      << log_.Dump();
  ExpectSixFrameAverage(output, 0xEE);
  // The numbers agree with dropping the fractions to (101, 50, 400, 300) and then moving the edges
  // inward to even positions. Left 101 becomes 102 and right 501 becomes 500, which leaves a width
  // of 398; top 50 and bottom 350 are even already.
  EXPECT_EQ(PublishedCrops(), (std::vector<Crop>{{102, 50, 398, 300}}));
  const std::unique_ptr<vek::host::PublishedEntry> published =
      host_.LastPublished(vek::mfnr_test::kResidualCropTagId);
  ASSERT_NE(published, nullptr);
  EXPECT_EQ(published->entrySize, 48u);
  EXPECT_EQ(published->requestId, 21u);
  EXPECT_EQ(published->count, 16u);
  EXPECT_EQ(host_.Publications().back().kind, 0u);
  // The crop is published under the host's own handle for the node, the one given at creation, and
  // not under the node handle.
  EXPECT_EQ(host_.Publications().back().hostHandle, vek::mfnr_test::HostHandle());

  // Every input invalidated before the library reads it, the output cleaned
  // once after it was written.
  const std::vector<vek::host::CacheOpCall> cacheOps = host_.CacheOps();
  // Six inputs and one output. The order matters as well: the inputs come first, in burst order,
  // and the output last.
  ASSERT_EQ(cacheOps.size(), 7u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(cacheOps[i].list, burst[i].list());
    EXPECT_EQ(cacheOps[i].invalidate, 1u);
    EXPECT_EQ(cacheOps[i].clean, 0u);
  }
  EXPECT_EQ(cacheOps[6].list, output.list());
  EXPECT_EQ(cacheOps[6].invalidate, 0u);
  EXPECT_EQ(cacheOps[6].clean, 1u);

  // The records the library received point at the host's planes.
  const LowLightShotLastCalls calls = LastLibraryCalls();
  EXPECT_EQ(calls.processInput.frameCount, 6);
  for (uint32_t slot = 0; slot < 12; ++slot) {
    SCOPED_TRACE(slot);
    // The input record has room for 12 frames. Slots after the last frame must be null, so no
    // pointer of an earlier, longer request can stay behind.
    if (slot >= 6) {
      EXPECT_EQ(calls.processInput.frames[slot], nullptr);
      continue;
    }
    const __tag_FIMG_OFFSCREEN& frame = calls.processFrames[slot];
    EXPECT_NE(calls.processInput.frames[slot], nullptr);
    EXPECT_EQ(frame.format, 0x802u);
    EXPECT_EQ(frame.width, 640);
    EXPECT_EQ(frame.height, 480);
    // Equal addresses show that the library works directly on the host's memory, with no copy in
    // between. That is why the cache operations above have to name the host's own buffers.
    EXPECT_EQ(frame.planes[0], burst[slot].Plane(0, 0));
    EXPECT_EQ(frame.planes[1], burst[slot].Plane(0, 1));
    EXPECT_EQ(frame.planes[2], nullptr);
    // The two planes have different strides, so exchanging them or using the luma stride for both
    // would show here.
    EXPECT_EQ(frame.pitches[0], 1024);
    EXPECT_EQ(frame.pitches[1], 768);
    EXPECT_EQ(frame.pitches[2], 0);
  }
  EXPECT_EQ(calls.processOutput.format, 0x802u);
  EXPECT_EQ(calls.processOutput.planes[0], output.Plane(0, 0));
  EXPECT_EQ(calls.processOutput.planes[1], output.Plane(0, 1));
  EXPECT_EQ(calls.processOutput.pitches[0], 1024);
  EXPECT_EQ(calls.processOutput.pitches[1], 768);
  EXPECT_EQ(calls.processExtra, 0u);
  // Camera type 0 follows from the static lens facing 1 that the fixture's SetUp stores.
  EXPECT_EQ(log_.CountAndroid(5, "VEKMFNR", "3rd app swmf input 6 yuv data, cameraType:0 iso:199"),
            1u)
      << log_.Dump();
  EXPECT_EQ(Destroy(node), VekResultSuccess);
}

// ISO from the AEC gain and the camera type from the lens facing, as both
// library calls receive them, with the band's parameters.
TEST_F(MfnrRequestHost, IsoAndCameraTypeReachTheLibrary) {
  struct Case {
    uint32_t lensFacing;
    bool gainPresent;
    float gain;
    int32_t iso;
    int32_t cameraType;
    LowLightShotParams params;
  };
  // Facing 1 and 2 both give camera type 0, and facing 0 gives type 1. The ISO is the gain times
  // 50, so 16 gives 800 and 400 gives 20000, and a request without a gain counts as 50. The
  // parameters change with the ISO: 50 and 199 share one set, 800 has another, and 20000 gets all
  // zeros.
  const Case cases[] = {
      {1, true, 3.99f, 199, 0, {20, 0, 50, 20, 30, 30}},
      {0, false, 0.0f, 50, 1, {20, 0, 50, 20, 30, 30}},
      {2, true, 16.0f, 800, 0, {30, 0, 50, 30, 40, 40}},
      {0, true, 400.0f, 20000, 1, {0, 0, 0, 0, 0, 0}},
  };
  std::vector<vek::host::ImageBuffer> burst = AveragingBurst(2);
  vek::host::ImageBuffer output = vek::mfnr_test::Frame();
  uint64_t frameNumber = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iso);
    // The facing has to be stored before the node is made, because creation reads it.
    host_.SetMetadataValue<uint32_t>(vek::mfnr_test::kCameraId,
                                     vek::mfnr_test::kStaticLensFacingTag, c.lensFacing);
    void* const node = ConfiguredNode();
    ASSERT_NE(node, nullptr);
    // Each case has a frame number of its own, so the case without a gain cannot pick up the gain
    // stored for the case before it.
    ++frameNumber;
    if (c.gainPresent) SetGain(frameNumber, c.gain);
    ASSERT_EQ(Process(node, frameNumber, vek::mfnr_test::Lists(burst), output.list()),
              VekResultSuccess);
    const LowLightShotLastCalls calls = LastLibraryCalls();
    // The ISO and camera type are checked in both calls. If the request for default parameters and
    // the merge disagreed, the parameters would belong to a different band than the one processed.
    EXPECT_EQ(calls.defaultParamIso, c.iso);
    EXPECT_EQ(calls.defaultParamCameraType, c.cameraType);
    EXPECT_EQ(calls.processIso, c.iso);
    EXPECT_EQ(calls.processCameraType, c.cameraType);
    EXPECT_EQ(std::memcmp(&calls.defaultParamIn, &c.params, sizeof(c.params)), 0);
    EXPECT_EQ(std::memcmp(&calls.processParams, &c.params, sizeof(c.params)), 0);
    EXPECT_EQ(Destroy(node), VekResultSuccess);
  }
}

// The camera configuration is read again at buffer negotiation, and its lens
// facing then replaces the static facing that creation read last: that is
// what decides the camera type the library is given.
TEST_F(MfnrRequestHost, ConfigurationLensFacingAtNegotiationReachesTheLibrary) {
  struct Case {
    uint32_t staticFacing;
    uint32_t configuredFacing;
    int32_t cameraType;
  };
  std::vector<vek::host::ImageBuffer> burst = AveragingBurst(2);
  vek::host::ImageBuffer output = vek::mfnr_test::Frame();
  // Each case is chosen so that the static facing alone would give the opposite type. Static 1
  // would mean type 0, but the configured 0 makes it 1; static 0 would mean type 1, but the
  // configured 2 makes it 0.
  for (const Case& c : {Case{1, 0, 1}, Case{0, 2, 0}}) {
    SCOPED_TRACE(c.configuredFacing);
    host_.SetMetadataValue<uint32_t>(vek::mfnr_test::kCameraId,
                                     vek::mfnr_test::kStaticLensFacingTag, c.staticFacing);
    // The configuration has to be in place before ConfiguredNode, which also negotiates the
    // buffers and so triggers the second reading.
    host_.SetMetadata(
        0, vek::mfnr_test::kPhysicalCameraConfigsTagId | vek::mfnr_test::kConfigMetadataFlag,
        vek::host::PhysicalCameraConfigs().Camera(0, 4.0f, c.configuredFacing).Primary(0).Bytes());
    void* const node = ConfiguredNode();
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(Process(node, 7, vek::mfnr_test::Lists(burst), output.list()), VekResultSuccess);
    const LowLightShotLastCalls calls = LastLibraryCalls();
    EXPECT_EQ(calls.defaultParamCameraType, c.cameraType);
    EXPECT_EQ(calls.processCameraType, c.cameraType);
    EXPECT_EQ(Destroy(node), VekResultSuccess);
  }
}

// Two host threads send multi-frame requests to one node. The algo lock
// keeps each request's calls together: its inputs' invalidations, the
// library's process and its output's clean, with no call of the other
// request in between.
TEST_F(MfnrRequestHost, RequestsFromTwoThreadsOnOneNodeDoNotInterleave) {
  void* const node = ConfiguredNode();
  ASSERT_NE(node, nullptr);
  constexpr uint32_t kFrames = 3;
  constexpr int kRequestsPerThread = 6;
  // Each thread has its own burst and output. The list pointers recorded with the cache operations
  // then tell which thread's request made each call.
  std::vector<vek::host::ImageBuffer> bursts[2] = {AveragingBurst(kFrames),
                                                   AveragingBurst(kFrames)};
  vek::host::ImageBuffer outputs[2] = {vek::mfnr_test::Frame(), vek::mfnr_test::Frame()};
  // Counts are compared with a baseline, so calls made before the threads start do not disturb the
  // arithmetic below.
  const size_t cacheOpsBefore = host_.CacheOps().size();
  const int processCallsBefore = vek::mfnr_test::ReplacementCounts().processCalls;
  // Each thread writes only its own row, and the rows are read after both joins, so the array
  // needs no lock.
  VekResult results[2][kRequestsPerThread];
  auto send = [&](int thread) {
    for (int request = 0; request < kRequestsPerThread; ++request) {
      results[thread][request] =
          Process(node, 100 * (thread + 1) + request, vek::mfnr_test::Lists(bursts[thread]),
                  outputs[thread].list());
    }
  };
  std::thread first(send, 0);
  std::thread second(send, 1);
  first.join();
  second.join();

  for (const auto& threadResults : results) {
    for (VekResult result : threadResults) EXPECT_EQ(result, VekResultSuccess);
  }
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().processCalls,
            processCallsBefore + 2 * kRequestsPerThread);
  const std::vector<vek::host::CacheOpCall> cacheOps = host_.CacheOps();
  // Each request makes 3 invalidations and 1 clean, so 12 requests add 48 operations. The loop
  // below relies on this when it walks the list in steps of four.
  ASSERT_EQ(cacheOps.size(), cacheOpsBefore + 2 * kRequestsPerThread * (kFrames + 1));
  for (size_t start = cacheOpsBefore; start < cacheOps.size(); start += kFrames + 1) {
    SCOPED_TRACE(start);
    // The first operation of a group decides whose request it should be. If the other thread's
    // call had slipped into the group, one of the list comparisons below would fail.
    const int owner = cacheOps[start].list == bursts[0][0].list() ? 0 : 1;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
      EXPECT_EQ(cacheOps[start + frame].list, bursts[owner][frame].list());
      EXPECT_EQ(cacheOps[start + frame].invalidate, 1u);
    }
    EXPECT_EQ(cacheOps[start + kFrames].list, outputs[owner].list());
    EXPECT_EQ(cacheOps[start + kFrames].clean, 1u);
  }
  EXPECT_EQ(Destroy(node), VekResultSuccess);
}

// The crop state carries from one multi-frame request to the next; crops
// that share no pixel with it publish their own crop; the host's reference
// size is never written.
TEST_F(MfnrRequestHost, MultiFrameCropStateAcrossRequests) {
  struct Step {
    // The HAL crop is given in coordinates of the reference size, the published one in coordinates
    // of the 640 x 480 frame. With a 1280 x 960 reference every value is halved.
    Crop halCrop;
    std::array<uint32_t, 2> reference;
    Crop published;
  };
  // The steps depend on their order. The third crop scales to the full frame but meets the state
  // {200, 100, 200, 150} and comes out as that. The fifth covers x 12 to 310 and y 22 to 220,
  // which would overlap that same state, yet it is published whole: the state from step two must
  // be gone after the separate crop of step four.
  const Step steps[] = {
      {{200, 100, 800, 600}, {1280, 960}, {100, 50, 400, 300}},
      {{400, 200, 400, 300}, {1280, 960}, {200, 100, 200, 150}},   // inside: intersection
      {{0, 0, 1280, 960}, {1280, 960}, {200, 100, 200, 150}},      // larger: no widening
      {{1000, 800, 200, 100}, {1280, 960}, {500, 400, 100, 50}},   // apart: its own crop
      {{11, 21, 300, 200}, {0, 3000}, {12, 22, 298, 198}},         // frame as reference
  };
  void* const node = ConfiguredNode();
  ASSERT_NE(node, nullptr);
  std::vector<vek::host::ImageBuffer> burst = AveragingBurst(2);
  vek::host::ImageBuffer output = vek::mfnr_test::Frame();
  std::vector<Crop> expected;
  uint64_t frameNumber = 0;
  for (const Step& step : steps) {
    SetCrop(++frameNumber, step.halCrop, step.reference);
    ASSERT_EQ(Process(node, frameNumber, vek::mfnr_test::Lists(burst), output.list()),
              VekResultSuccess);
    expected.push_back(step.published);
  }
  EXPECT_EQ(PublishedCrops(), expected);
  // The 5 is the frame number of the last step, whose reference {0, 3000} has no usable width. The
  // node takes the frame size instead, and the stored value must still be the host's.
  const std::vector<uint8_t>* const reference = host_.StoredMetadata(
      5, vek::mfnr_test::kRefCropSizeTagId | vek::mfnr_test::kInputMetadataFlag);
  ASSERT_NE(reference, nullptr);
  std::array<uint32_t, 2> stored{};
  std::memcpy(stored.data(), reference->data(), sizeof(stored));
  EXPECT_EQ(stored, (std::array<uint32_t, 2>{0, 3000}));
  EXPECT_EQ(Destroy(node), VekResultSuccess);
}

// A failing merge: failure to the host, no clean, no crop; the lock is free
// for the next request, whose crop still meets the state from before.
TEST_F(MfnrRequestHost, ProcessErrorFailsTheRequestAndLeavesTheCropState) {
  void* const node = ConfiguredNode();
  ASSERT_NE(node, nullptr);
  std::vector<vek::host::ImageBuffer> burst = AveragingBurst(6);
  vek::host::ImageBuffer output = vek::mfnr_test::Frame();
  SetCrop(1, {200, 100, 800, 600}, {1280, 960});
  ASSERT_EQ(Process(node, 1, vek::mfnr_test::Lists(burst), output.list()), VekResultSuccess);

  // The replacement library takes the result of its process call from this variable, so it has to
  // be unset again before a merge can succeed.
  setenv(kLowLightShotProcessResultVariable, "-1", 1);
  output.FillAll(0x11);
  // This crop scales to {200, 100, 200, 150}, inside the current state. If the failed request
  // stored it, the third request would publish the smaller crop.
  SetCrop(2, {400, 200, 400, 300}, {1280, 960});
  const size_t cacheOpsBefore = host_.CacheOps().size();
  log_.Clear();
  EXPECT_EQ(Process(node, 2, vek::mfnr_test::Lists(burst), output.list()), VekResultFailed);
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "LowLightShot Error: Process result -1"), 1u)
      << log_.Dump();
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "MFNR Algo failed"), 1u);
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", " ProcessRequest(): MFNR Algo failed"), 1u)
      << log_.Dump();
  const std::vector<vek::host::CacheOpCall> cacheOps = host_.CacheOps();
  // Only the six invalidations were added. A seventh operation would be the clean of an output
  // that was never written.
  ASSERT_EQ(cacheOps.size(), cacheOpsBefore + 6);
  for (size_t i = cacheOpsBefore; i < cacheOps.size(); ++i) EXPECT_EQ(cacheOps[i].clean, 0u);
  EXPECT_EQ(PublishedCrops().size(), 1u);
  EXPECT_EQ(output.At(0, 0, 3, 3), 0x11);

  unsetenv(kLowLightShotProcessResultVariable);
  // The full crop shows what the state is, since it meets everything: the result must be {100, 50,
  // 400, 300}, left by the first request.
  SetCrop(3, {0, 0, 1280, 960}, {1280, 960});
  // From another thread: a lock still held by this one would block it.
  std::promise<VekResult> done;
  std::future<VekResult> result = done.get_future();
  // The thread is detached and waited for through the future. With a join, a lock that was never
  // released would hang the test instead of failing it after ten seconds.
  std::thread([&] {
    done.set_value(Process(node, 3, vek::mfnr_test::Lists(burst), output.list()));
  }).detach();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get(), VekResultSuccess);
  EXPECT_EQ(PublishedCrops(), (std::vector<Crop>{{100, 50, 400, 300}, {100, 50, 400, 300}}));
  ExpectSixFrameAverage(output, 0x11);
  EXPECT_EQ(Destroy(node), VekResultSuccess);
}

// MFNR switched off: the last input is copied, whatever the count, and each
// request publishes its own crop.
TEST_F(MfnrRequestHost, CopyPathCopiesTheLastInput) {
  // The property is set before ConfiguredNode because the switch is read when the buffer
  // properties are handed over, not with each request.
  SetProperty("persist.vendor.camera.enablemfnr", "0");
  void* const node = ConfiguredNode();
  ASSERT_NE(node, nullptr);
  struct Case {
    uint32_t inputs;
    Crop halCrop;
    Crop published;
  };
  // 13 inputs are more than the library accepts, but that limit does not apply when frames are
  // only copied. The second crop is wider than the first and is published in full, so no crop
  // state is applied on this path.
  const Case cases[] = {
      {5, {200, 100, 800, 600}, {100, 50, 400, 300}},
      {13, {0, 0, 1280, 960}, {0, 0, 640, 480}},
  };
  uint64_t frameNumber = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputs);
    std::vector<vek::host::ImageBuffer> burst;
    for (uint32_t k = 0; k < c.inputs; ++k) {
      burst.push_back(vek::mfnr_test::Frame());
      burst.back().FillPattern(static_cast<uint8_t>(k));
    }
    vek::host::ImageBuffer output = vek::mfnr_test::Frame();
    SetCrop(++frameNumber, c.halCrop, {1280, 960});
    log_.Clear();
    const size_t cacheOpsBefore = host_.CacheOps().size();
    ASSERT_EQ(Process(node, frameNumber, vek::mfnr_test::Lists(burst), output.list()),
              VekResultSuccess);
    EXPECT_TRUE(SamePixels(output, burst.back()));
    // This makes the check above meaningful: if neighbouring frames had the same pixels, a copy of
    // the wrong frame would pass too.
    EXPECT_FALSE(SamePixels(output, burst[c.inputs - 2]));
    EXPECT_EQ(PublishedCrops().back(), c.published);
    EXPECT_EQ(log_.Count("MFNR disabled for request id " + std::to_string(frameNumber) +
                         " Num Frame " + std::to_string(c.inputs)),
              1u)
        << log_.Dump();
    const std::vector<vek::host::CacheOpCall> cacheOps = host_.CacheOps();
    // Only the frame that is copied and the output need cache operations. The other inputs are not
    // read, so none is made for them.
    ASSERT_EQ(cacheOps.size(), cacheOpsBefore + 2);
    EXPECT_EQ(cacheOps[cacheOpsBefore].list, burst.back().list());
    EXPECT_EQ(cacheOps[cacheOpsBefore + 1].list, output.list());
  }
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().processCalls, 0);
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().getDefaultParamCalls, 0);
  EXPECT_EQ(Destroy(node), VekResultSuccess);
}

TEST_F(MfnrRequestHost, CopyPathWithFewerOutputPlanesCopiesNothingButSucceeds) {
  SetProperty("persist.vendor.camera.enablemfnr", "0");
  void* const node = ConfiguredNode();
  ASSERT_NE(node, nullptr);
  std::vector<vek::host::ImageBuffer> burst;
  burst.push_back(vek::mfnr_test::Frame());
  burst.back().FillPattern(9);
  // The output has a luma plane only, while the input has two planes. The copy is refused as a
  // whole, so not even the plane they share is written.
  vek::host::ImageBuffer output(1, {{kWidth, kHeight, kStride, vek::mfnr_test::kScanline}});
  output.FillAll(0x5A);
  SetCrop(8, {0, 0, 1280, 960}, {1280, 960});
  EXPECT_EQ(Process(node, 8, vek::mfnr_test::Lists(burst), output.list()), VekResultSuccess);
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR",
                              "Invalid argument: output numberOfPlanes is smaller than input"),
            1u)
      << log_.Dump();
  EXPECT_EQ(output.list()->format, 1u);
  EXPECT_EQ(output.At(0, 0, 0, 0), 0x5A);
  // The planes are compared before any cache operation. The request still succeeds and still
  // publishes its crop.
  EXPECT_TRUE(host_.CacheOps().empty());
  EXPECT_EQ(PublishedCrops(), (std::vector<Crop>{{0, 0, 640, 480}}));
  EXPECT_EQ(Destroy(node), VekResultSuccess);
}

// The output size and the switch property, as SetBufferInfo hands them to
// the request path.
TEST_F(MfnrRequestHost, BufferPropertiesChooseThePath) {
  struct Case {
    const char* property;  // null: unset
    uint32_t width;
    uint32_t height;
    bool multiFrame;
    const char* line;
  };
  // 640 x 479 merges and 639 x 479 does not, so a height below 480 is not enough by itself to
  // switch merging off. The large sizes separate the property from the size check: "0" switches
  // merging off there, and "2" leaves it on.
  const Case cases[] = {
      {nullptr, 640, 480, true, nullptr},
      {nullptr, 640, 479, true, nullptr},
      {nullptr, 639, 479, false,
       "Disabling MFNR only as it's not supported with W 639 H 479 config"},
      {"0", 1920, 1080, false, "MFNR forcefully disabled"},
      {"2", 1920, 1080, true, nullptr},
  };
  std::vector<vek::host::ImageBuffer> burst = AveragingBurst(6);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    if (c.property != nullptr) {
      SetProperty("persist.vendor.camera.enablemfnr", c.property);
    } else {
      // The property would otherwise keep the value set by a case before, and the null cases are
      // meant to run without one.
      ClearProperty("persist.vendor.camera.enablemfnr");
    }
    log_.Clear();
    // The size is only what negotiation is told. The burst and the output stay 640 x 480 in every
    // case, so the same pixel checks apply to all of them.
    void* const node = ConfiguredNode(c.width, c.height);
    ASSERT_NE(node, nullptr);
    if (c.line != nullptr) {
      EXPECT_EQ(log_.Count(c.line), 1u) << log_.Dump();
    }
    vek::host::ImageBuffer output = vek::mfnr_test::Frame();
    const int processCallsBefore = vek::mfnr_test::ReplacementCounts().processCalls;
    ASSERT_EQ(Process(node, 1, vek::mfnr_test::Lists(burst), output.list()), VekResultSuccess);
    // The library's counter runs on from case to case, so the difference is compared.
    EXPECT_EQ(vek::mfnr_test::ReplacementCounts().processCalls - processCallsBefore,
              c.multiFrame ? 1 : 0);
    if (c.multiFrame) {
      ExpectSixFrameAverage(output, 0);
    } else {
      EXPECT_TRUE(SamePixels(output, burst.back()));
    }
    EXPECT_EQ(Destroy(node), VekResultSuccess);
  }
}

// Negotiating twice keeps one lock (the sanitizer build also checks that
// nothing leaks); switching off afterwards takes the copy path.
TEST_F(MfnrRequestHost, RepeatedBufferPropertiesKeepTheNodeWorking) {
  void* const node = ConfiguredNode();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(SetBufferInfo(node), VekResultSuccess);
  std::vector<vek::host::ImageBuffer> burst = AveragingBurst(6);
  vek::host::ImageBuffer output = vek::mfnr_test::Frame();
  ASSERT_EQ(Process(node, 1, vek::mfnr_test::Lists(burst), output.list()), VekResultSuccess);
  ExpectSixFrameAverage(output, 0);

  // Changing the property alone does not affect a node that is already configured; the
  // SetBufferInfo that follows makes it take effect.
  SetProperty("persist.vendor.camera.enablemfnr", "0");
  EXPECT_EQ(SetBufferInfo(node), VekResultSuccess);
  ASSERT_EQ(Process(node, 2, vek::mfnr_test::Lists(burst), output.list()), VekResultSuccess);
  EXPECT_TRUE(SamePixels(output, burst.back()));
  // The one call belongs to the first request; the second was copied.
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().processCalls, 1);
  EXPECT_EQ(Destroy(node), VekResultSuccess);
}

std::set<std::string> DumpFiles(const std::filesystem::path& folder) {
  std::set<std::string> names;
  // A folder that does not exist counts as empty. directory_iterator would throw for it.
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string DumpBytes(const vek::host::ImageBuffer& image) {
  // A dump is expected to hold the luma plane followed directly by the chroma plane, with no
  // header.
  std::string bytes(reinterpret_cast<const char*>(image.Plane(0, 0)), image.PlaneBytes(0));
  bytes.append(reinterpret_cast<const char*>(image.Plane(0, 1)), image.PlaneBytes(1));
  return bytes;
}

// With the dump property on: each input before the merge, the output after
// a successful one; only inputs when the merge fails; no dump folder leaves
// the request as it was.
TEST_F(MfnrRequestHost, DumpsInputsAndTheMergedOutput) {
  SetProperty("persist.vendor.camera.ferol.llls.dump", "1");
  void* const node = ConfiguredNode();
  ASSERT_NE(node, nullptr);
  const std::filesystem::path folder = DumpFolder(true);
  std::vector<vek::host::ImageBuffer> burst = AveragingBurst(3);
  vek::host::ImageBuffer output = vek::mfnr_test::Frame();

  ASSERT_EQ(Process(node, 42, vek::mfnr_test::Lists(burst), output.list()), VekResultSuccess);
  // The leading number is left open, since it is not known beforehand. The 42 is the frame number
  // of the request, and the last digit is the index of the buffer among the inputs or outputs.
  const std::regex name("([0-9]+)_(LLS_input|LLS_output)_42_1024x512_([0-9])\\.nv12");
  std::set<std::string> kinds;
  for (const std::string& file : DumpFiles(folder)) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(file, match, name)) << file;
    const int index = std::stoi(match[3]);
    kinds.insert(match[2].str() + " " + match[3].str());
    // An input's index picks the burst frame it must equal, so dumps written in the wrong order
    // fail even if their names are right.
    const vek::host::ImageBuffer& image = match[2] == "LLS_output" ? output : burst[index];
    EXPECT_EQ(FileBytes(folder / file), DumpBytes(image)) << file;
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"LLS_input 0", "LLS_input 1", "LLS_input 2",
                                           "LLS_output 0"}));
  // The output dump holds the merged frame, not the buffer's earlier contents.
  EXPECT_EQ(output.At(0, 0, 1, 0), 1 + 10);

  // The folder is emptied and made again, so the dumps of the successful request, which had the
  // same frame number, cannot be taken for those of the failing one.
  std::filesystem::remove_all(folder);
  DumpFolder(true);
  setenv(kLowLightShotProcessResultVariable, "-1", 1);
  EXPECT_EQ(Process(node, 42, vek::mfnr_test::Lists(burst), output.list()), VekResultFailed);
  std::set<std::string> failing;
  for (const std::string& file : DumpFiles(folder)) {
    // The name is cut after its first underscore to drop the leading number, which cannot be
    // predicted.
    failing.insert(file.substr(file.find('_') + 1));
  }
  EXPECT_EQ(failing, (std::set<std::string>{"LLS_input_42_1024x512_0.nv12",
                                             "LLS_input_42_1024x512_1.nv12",
                                             "LLS_input_42_1024x512_2.nv12"}));

  unsetenv(kLowLightShotProcessResultVariable);
  std::filesystem::remove_all(folder);
  // The buffer still holds the earlier merge with the same values. Without clearing it, the check
  // below would pass even if nothing were written.
  output.FillAll(0);
  EXPECT_EQ(Process(node, 43, vek::mfnr_test::Lists(burst), output.list()), VekResultSuccess);
  EXPECT_EQ(output.At(0, 0, 1, 0), 1 + 10);
  // The node does not create the folder itself. Its existence is left to others, and a request
  // without it skips the dump and succeeds.
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(Destroy(node), VekResultSuccess);
}

// Requests the node refuses before it touches anything: no cache operation,
// no crop, no library call, the output as it was.
TEST_F(MfnrRequestHost, MalformedRequestsAreRefused) {
  struct Case {
    const char* name;
    // Each function damages one thing in an otherwise valid request. The outputs argument is the
    // same array that info.outputBuffers points to, so clearing its entry changes the request too.
    void (*spoil)(VekNodeProcessRequestInfo& info, VekImageList** outputs);
    const char* message;
  };
  const Case cases[] = {
      {"no input", [](VekNodeProcessRequestInfo& info, VekImageList**) { info.inputCount = 0; },
       "Request 9 has no input buffer"},
      {"null input array",
       [](VekNodeProcessRequestInfo& info, VekImageList**) { info.inputBuffers = nullptr; },
       "Request 9 has no input buffer"},
      {"null input",
       [](VekNodeProcessRequestInfo& info, VekImageList**) { info.inputBuffers[1] = nullptr; },
       "Input buffer 1 of request 9 is NULL"},
      {"null output array",
       [](VekNodeProcessRequestInfo& info, VekImageList**) { info.outputBuffers = nullptr; },
       "Request 9 has no output buffer"},
      {"null output",
       [](VekNodeProcessRequestInfo&, VekImageList** outputs) { outputs[0] = nullptr; },
       "Request 9 has no output buffer"},
      {"13 inputs", [](VekNodeProcessRequestInfo& info, VekImageList**) { info.inputCount = 13; },
       "Request 9 has 13 input buffers, the library takes at most 12"},
  };
  void* const node = ConfiguredNode();
  ASSERT_NE(node, nullptr);
  vek::host::ImageBuffer input = vek::mfnr_test::Frame();
  input.FillPattern(3);
  vek::host::ImageBuffer output = vek::mfnr_test::Frame();
  output.FillAll(0x77);
  SetCrop(9, {0, 0, 1280, 960}, {1280, 960});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // There are 13 pointers to one buffer, so that the case with 13 inputs has a real entry behind
    // each one it counts.
    std::vector<VekImageList*> inputs(13, input.list());
    VekImageList* outputs[1] = {output.list()};
    VekNodeProcessRequestInfo info{};
    info.size = sizeof(info);
    info.nodeHandle = node;
    info.frameNumber = 9;
    // With two inputs, the entry at index 1 that one case sets to null lies inside the counted
    // range and must be noticed.
    info.inputCount = 2;
    info.inputBuffers = inputs.data();
    info.outputBuffers = outputs;
    c.spoil(info, outputs);
    log_.Clear();
    EXPECT_EQ(table_->processRequest(&info), VekResultFailed);
    EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", c.message), 1u) << log_.Dump();
  }
  // Checked once after the loop, because nothing resets these records between cases: a trace left
  // by any of them would show here.
  EXPECT_TRUE(host_.CacheOps().empty());
  EXPECT_TRUE(PublishedCrops().empty());
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().processCalls, 0);
  EXPECT_EQ(output.At(0, 0, 0, 0), 0x77);
  EXPECT_EQ(Destroy(node), VekResultSuccess);
}

// An output without a chroma plane: the library is never asked to write
// through a null plane.
TEST_F(MfnrRequestHost, NullOutputPlaneStopsBeforeTheLibrary) {
  void* const node = ConfiguredNode();
  ASSERT_NE(node, nullptr);
  std::vector<vek::host::ImageBuffer> burst = AveragingBurst(2);
  vek::host::ImageBuffer output = vek::mfnr_test::Frame();
  // Only the chroma address is cleared and the luma address stays valid, so a check of the first
  // plane alone would not be enough.
  output.list()->planeAddress[0][1] = nullptr;
  EXPECT_EQ(Process(node, 4, vek::mfnr_test::Lists(burst), output.list()), VekResultFailed);
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "out buffer is null"), 1u) << log_.Dump();
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "MFNR Algo failed"), 1u);
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().processCalls, 0);
  EXPECT_TRUE(PublishedCrops().empty());
  // Inputs may have been invalidated by the time the output is checked, so only cleaning is ruled
  // out, not every cache operation.
  for (const vek::host::CacheOpCall& call : host_.CacheOps()) EXPECT_EQ(call.clean, 0u);
  EXPECT_EQ(Destroy(node), VekResultSuccess);
}

// MFNR is on from creation, but the lock comes with the buffer properties:
// a request before them is refused instead of locking nothing.
TEST_F(MfnrRequestHost, RequestBeforeBufferPropertiesIsRefused) {
  void* node = nullptr;
  // Plain Create is used here, since ConfiguredNode would also hand over the buffer properties and
  // with them the lock.
  ASSERT_EQ(Create(&node), VekResultSuccess);
  std::vector<vek::host::ImageBuffer> burst = AveragingBurst(2);
  vek::host::ImageBuffer output = vek::mfnr_test::Frame();
  EXPECT_EQ(Process(node, 3, vek::mfnr_test::Lists(burst), output.list()), VekResultFailed);
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "MFNR enabled without its algo lock"), 1u)
      << log_.Dump();
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().processCalls, 0);
  EXPECT_TRUE(host_.CacheOps().empty());
  EXPECT_TRUE(PublishedCrops().empty());
  // A node that never got its lock must still be destroyed without an error.
  EXPECT_EQ(Destroy(node), VekResultSuccess);
}

}  // namespace
