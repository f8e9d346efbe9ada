// Creation when the low-light library cannot be found at all.
#include <gtest/gtest.h>

#include "mfnr_request_host.h"

namespace {

using vek::mfnr_test::Crop;
using vek::mfnr_test::MfnrNodeHost;
using vek::mfnr_test::MfnrRequestHost;

TEST_F(MfnrNodeHost, MissingLibraryLeavesWorkingNodesWithoutEngine) {
  void* first = nullptr;
  ASSERT_EQ(Create(&first), VekResultSuccess);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR",
                              "Ferol LowLightShot Capture dlopen failure for "
                              "libferol_low_light_shot.so: "),
            1u)
      << log_.Dump();
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "LowLightShot FEROL_LOW_LIGHT_SHOT_LIB null"), 1u);
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "MFNR library not loaded"), 1u);

  // The failed load is not tried again for the next node.
  log_.Clear();
  void* second = nullptr;
  ASSERT_EQ(Create(&second), VekResultSuccess);
  EXPECT_EQ(log_.Count("Ferol LowLightShot Capture"), 0u) << log_.Dump();
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "LowLightShot FEROL_LOW_LIGHT_SHOT_LIB null"), 1u);

  VekNodeFlushRequestInfo flush{24, {}, first, 5};
  EXPECT_EQ(table_->flushRequest(&flush), VekResultSuccess);
  EXPECT_EQ(Destroy(first), VekResultSuccess);
  EXPECT_EQ(Destroy(second), VekResultSuccess);
  EXPECT_FALSE(vek::mfnr_test::ReplacementLoaded());
}

// The request still gets its frame: the last input copied, the crop of the
// 1280 x 960 reference scaled to the 640 x 480 frame, the reason logged.
TEST_F(MfnrRequestHost, MissingLibraryTakesTheCopyPath) {
  const ThreeFrameRequest request = ProcessThreeFrames({200, 100, 800, 600}, {1280, 960});
  EXPECT_EQ(request.result, VekResultSuccess);
  EXPECT_TRUE(request.outputIsLastInput);
  EXPECT_EQ(request.publishedCrops, (std::vector<Crop>{{100, 50, 400, 300}}));
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR",
                              "MFNR enabled but the low-light library is not loaded: copying the "
                              "last frame"),
            1u)
      << log_.Dump();
}

}  // namespace
