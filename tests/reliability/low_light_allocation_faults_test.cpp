// The real low-light library's allocations failing one at a time, through
// its fault build (build/lib/lowlight/faults/): each refused allocation
// makes FRL_LLS_Process answer the no-memory code with the output
// untouched (no exception reaches the caller), nothing leaks (LeakSanitizer
// in the asan build), and the next call on the same handle merges as if
// nothing had happened. A fresh handle per case, so that the engine's first
// growth of every working plane is among the allocations.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "burst_fixture.h"
#include "host/low_light_frame.h"
#include "host/low_light_shot_calls.h"
#include "lowlight/include/ferol_low_light_shot.h"

namespace {

using vek::lowlight_test::Describe;
using vek::lowlight_test::Frame;

constexpr char kFaultLibrary[] = VEK_LOW_LIGHT_DIR "/faults/libferol_low_light_shot.so";
// Larger than the spatial pass's blocks and the alignment's coarsest
// level, so that every stage runs and allocates.
constexpr int kWidth = 70;
constexpr int kHeight = 46;
constexpr int kPadding = 3;

using FailAllocationFn = bool (*)(long number);

class LowLightAllocationFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    calls_ = vek::host::OpenLowLightShotCalls(kFaultLibrary, &error);
    ASSERT_NE(calls_, nullptr) << error;
    void* const library = dlopen(kFaultLibrary, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    failAllocation_ =
        reinterpret_cast<FailAllocationFn>(dlsym(library, "LowLightShotFailAllocation"));
    dlclose(library);
    ASSERT_NE(failAllocation_, nullptr);
    const Frame clean = vek::lowlight_test::SceneFrame(kWidth, kHeight, 5, 5, kPadding);
    const int shifts[][2] = {{0, 0}, {2, -1}, {-1, 2}};
    for (uint32_t i = 0; i < 3; ++i) {
      frames_.push_back(vek::lowlight_test::Noisy(
          vek::lowlight_test::SceneFrame(kWidth, kHeight, 5 + shifts[i][0], 5 + shifts[i][1],
                                         kPadding),
          10.0, 40 + i));
    }
    for (Frame& frame : frames_) images_.push_back(Describe(frame));
  }

  int32_t Process(void* engine, Frame& output) {
    LowLightShotInput input = vek::host::DescribeLowLightBurst(images_);
    __tag_FIMG_OFFSCREEN out = Describe(output);
    uint32_t extra = 0;
    LowLightShotParams params{30, 0, 50, 30, 40, 40};
    return calls_->process(engine, &input, &out, &extra, &params, 800, 0);
  }

  std::unique_ptr<vek::host::LowLightShotCalls> calls_;
  FailAllocationFn failAllocation_ = nullptr;
  std::vector<Frame> frames_;
  std::vector<__tag_FIMG_OFFSCREEN> images_;
};

TEST_F(LowLightAllocationFaults, EachAllocationRefusedGivesNoMemoryAndTheNextCallMerges) {
  void* engine = nullptr;
  ASSERT_EQ(calls_->init(&engine), 0);
  Frame expected(kWidth, kHeight, kPadding);
  ASSERT_EQ(Process(engine, expected), 0);
  calls_->uninit(&engine);

  int refused = 0;
  int fewerWorkers = 0;
  long failing = 1;
  for (;; ++failing) {
    ASSERT_LT(failing, 100000) << "the merge never stops allocating";
    ASSERT_EQ(calls_->init(&engine), 0);
    Frame output(kWidth, kHeight, kPadding);
    const Frame untouched = output;
    failAllocation_(failing);
    const int32_t result = Process(engine, output);
    const bool reached = !failAllocation_(0);
    if (!reached) {
      // Past the last allocation of a merge: the plain merge.
      EXPECT_EQ(result, 0);
      EXPECT_EQ(output.luma, expected.luma);
      calls_->uninit(&engine);
      break;
    }
    if (result == kLowLightShotNoMemory) {
      ++refused;
      EXPECT_EQ(output.luma, untouched.luma) << "allocation " << failing;
      EXPECT_EQ(output.chroma, untouched.chroma) << "allocation " << failing;
    } else {
      // The one allocation a merge survives: a helper thread's state. The
      // work is then done by the threads that started, to the same frame.
      ++fewerWorkers;
      EXPECT_EQ(result, 0) << "allocation " << failing;
      EXPECT_EQ(output.luma, expected.luma) << "allocation " << failing;
      EXPECT_EQ(output.chroma, expected.chroma) << "allocation " << failing;
    }
    Frame again(kWidth, kHeight, kPadding);
    EXPECT_EQ(Process(engine, again), 0) << "allocation " << failing;
    EXPECT_EQ(again.luma, expected.luma) << "allocation " << failing;
    EXPECT_EQ(again.chroma, expected.chroma) << "allocation " << failing;
    calls_->uninit(&engine);
  }
  EXPECT_GT(refused, 0);
  std::printf("%ld allocations in a first merge: %d refused with the no-memory code, "
              "%d helper threads not started\n",
              failing - 1, refused, fewerWorkers);
}

}  // namespace
