// Creation with a low-light library that is found but unusable. The
// executable is built once per variant: a VEK_VARIANT_ definition names the
// one its LD_LIBRARY_PATH selects.
#include <gtest/gtest.h>

#include <vector>

#include "mfnr_request_host.h"

namespace {

using vek::mfnr_test::Crop;
using vek::mfnr_test::MfnrNodeHost;
using vek::mfnr_test::MfnrRequestHost;

class UnusableLibrary : public MfnrNodeHost {
 protected:
  // Creates two nodes and destroys them; the results of the four calls.
  std::vector<VekResult> CreateTwoAndDestroy() {
    void* first = nullptr;
    void* second = nullptr;
    const VekResult createdFirst = Create(&first);
    const VekResult createdSecond = Create(&second);
    return {createdFirst, createdSecond, Destroy(first), Destroy(second)};
  }
};

// Create, create, destroy, destroy: a node is made with or without an engine.
const std::vector<VekResult> kFourSuccesses(4, VekResultSuccess);

#if defined(VEK_VARIANT_WITHOUT_DEFAULT_PARAM)
TEST_F(UnusableLibrary, LibraryLackingOneFunctionIsNotUsed) {
  EXPECT_EQ(CreateTwoAndDestroy(), kFourSuccesses);
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "MFNR library not loaded"), 2u) << log_.Dump();
  EXPECT_EQ(log_.Count("LowLightShot lib version"), 0u);
  EXPECT_TRUE(vek::mfnr_test::ReplacementLoaded());
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "LowLightShot FEROL_LOW_LIGHT_SHOT_LIB null"), 2u);
  // A missing function has no message of its own.
  EXPECT_EQ(log_.Count("dlopen failure"), 0u);
  const LowLightShotCallCounts counts = vek::mfnr_test::ReplacementCounts();
  EXPECT_EQ(counts.initCalls, 0);
  EXPECT_EQ(counts.uninitCalls, 0);
}
#endif

#if defined(VEK_VARIANT_INIT_FAILS) || defined(VEK_VARIANT_INIT_NULL_HANDLE)
// Init answering an error, or success without a handle: either way the node
// has no engine, Init is tried again for the next node and never undone.
TEST_F(UnusableLibrary, FailingInitIsTriedPerNodeAndNeverUndone) {
#if defined(VEK_VARIANT_INIT_FAILS)
  const char* const failure = " LowLightShot Library init failed nRet:-1";
#else
  const char* const failure = " LowLightShot Library init failed nRet:0";
#endif
  EXPECT_EQ(CreateTwoAndDestroy(), kFourSuccesses);
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", failure), 2u) << log_.Dump();
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "MFNR library not loaded"), 2u);
  EXPECT_EQ(log_.Count("LowLightShot lib version"), 0u);
  const LowLightShotCallCounts counts = vek::mfnr_test::ReplacementCounts();
  EXPECT_EQ(counts.initCalls, 2);
  EXPECT_EQ(counts.uninitCalls, 0);
  EXPECT_EQ(counts.getVersionCalls, 0);
  EXPECT_EQ(counts.setDeviceIdCalls, 0);
  EXPECT_TRUE(vek::mfnr_test::ReplacementLoaded());
}
#endif

// Requests of an enabled node still get their frame: the last input copied
// instead of a merge, the crop of the 1280 x 960 reference scaled to the
// 640 x 480 frame, the reason logged and the library's Process never called.
TEST_F(MfnrRequestHost, UnusableLibraryTakesTheCopyPath) {
#if defined(VEK_VARIANT_WITHOUT_DEFAULT_PARAM)
  const char* const reason =
      "MFNR enabled but the low-light library is not loaded: copying the last frame";
#else
  const char* const reason =
      "MFNR enabled but the low-light engine was not created: copying the last frame";
#endif
  const ThreeFrameRequest request = ProcessThreeFrames({200, 100, 800, 600}, {1280, 960});
  EXPECT_EQ(request.result, VekResultSuccess);
  EXPECT_TRUE(request.outputIsLastInput);
  EXPECT_EQ(request.publishedCrops, (std::vector<Crop>{{100, 50, 400, 300}}));
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", reason), 1u) << log_.Dump();
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().processCalls, 0);
}

}  // namespace
