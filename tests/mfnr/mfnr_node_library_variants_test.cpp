// Creation with a low-light library that is found but unusable. The
// executable is built once per variant: a VEK_VARIANT_ definition names the
// one its LD_LIBRARY_PATH selects.
#include <gtest/gtest.h>

#include "mfnr_request_host.h"

namespace {

using vek::mfnr_test::MfnrNodeHost;
using vek::mfnr_test::MfnrRequestHost;

// Two nodes are created and destroyed: creation succeeds without an engine,
// each node says so, and the library is never uninitialised.
class UnusableLibrary : public MfnrNodeHost {
 protected:
  void CreateTwoAndDestroy() {
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(Create(&first), VekResultSuccess);
    ASSERT_EQ(Create(&second), VekResultSuccess);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "MFNR library not loaded"), 2u) << log_.Dump();
    EXPECT_EQ(log_.Count("LowLightShot lib version"), 0u);
    EXPECT_EQ(Destroy(first), VekResultSuccess);
    EXPECT_EQ(Destroy(second), VekResultSuccess);
    EXPECT_TRUE(vek::mfnr_test::ReplacementLoaded());
  }

  // Init answering an error, or success without a handle: either way the
  // node has no engine, tries again for the next node and never
  // uninitialises.
  void ExpectInitTriedPerNodeAndNeverUndone(const char* failure) {
    EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", failure), 2u) << log_.Dump();
    const LowLightShotCallCounts counts = vek::mfnr_test::ReplacementCounts();
    EXPECT_EQ(counts.initCalls, 2);
    EXPECT_EQ(counts.uninitCalls, 0);
    EXPECT_EQ(counts.getVersionCalls, 0);
    EXPECT_EQ(counts.setDeviceIdCalls, 0);
  }
};

#if defined(VEK_VARIANT_WITHOUT_DEFAULT_PARAM)
TEST_F(UnusableLibrary, LibraryLackingOneFunctionIsNotUsed) {
  CreateTwoAndDestroy();
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "LowLightShot FEROL_LOW_LIGHT_SHOT_LIB null"), 2u);
  // A missing function has no message of its own.
  EXPECT_EQ(log_.Count("dlopen failure"), 0u);
  const LowLightShotCallCounts counts = vek::mfnr_test::ReplacementCounts();
  EXPECT_EQ(counts.initCalls, 0);
  EXPECT_EQ(counts.uninitCalls, 0);
}
#endif

#if defined(VEK_VARIANT_INIT_FAILS)
TEST_F(UnusableLibrary, FailingInitIsTriedPerNodeAndNeverUndone) {
  CreateTwoAndDestroy();
  ExpectInitTriedPerNodeAndNeverUndone(" LowLightShot Library init failed nRet:-1");
}
#endif

#if defined(VEK_VARIANT_INIT_NULL_HANDLE)
TEST_F(UnusableLibrary, InitWithoutHandleCountsAsFailed) {
  CreateTwoAndDestroy();
  ExpectInitTriedPerNodeAndNeverUndone(" LowLightShot Library init failed nRet:0");
}
#endif

// Requests of an enabled node still get their frame: a copy instead of a
// merge, with the reason logged.
TEST_F(MfnrRequestHost, UnusableLibraryTakesTheCopyPath) {
#if defined(VEK_VARIANT_WITHOUT_DEFAULT_PARAM)
  ExpectCopyInsteadOfMerge(
      "MFNR enabled but the low-light library is not loaded: copying the last frame");
#else
  ExpectCopyInsteadOfMerge(
      "MFNR enabled but the low-light engine was not created: copying the last frame");
#endif
}

}  // namespace
