// A low-light library whose FRL_LLS_GetVersion hands back no record: the
// node prints "unknown" for the version texts and uses the library as
// usual. (The other failing calls, a missing function, a failing or
// handle-less FRL_LLS_Init and a failing FRL_LLS_Process, have their tests
// with the MFNR node's.)
#include <gtest/gtest.h>

#include <vector>

#include "mfnr_request_host.h"

namespace {

using LowLightWithoutVersion = vek::mfnr_test::MfnrRequestHost;

TEST_F(LowLightWithoutVersion, NodeNamesTheVersionUnknownAndMerges) {
  void* const node = ConfiguredNode();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(log_.Count("LowLightShot lib version: unknown unknown device id: 2"), 1u)
      << log_.Dump();
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().getVersionCalls, 1);
  std::vector<vek::host::ImageBuffer> burst;
  for (uint8_t k = 0; k < 2; ++k) {
    burst.push_back(vek::mfnr_test::Frame());
    burst.back().FillPattern(3);
  }
  vek::host::ImageBuffer output = vek::mfnr_test::Frame();
  EXPECT_EQ(Process(node, 1, vek::mfnr_test::Lists(burst), output.list()), VekResultSuccess);
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().processCalls, 1);
  EXPECT_TRUE(vek::mfnr_test::SamePixels(output, burst[0]));
  EXPECT_EQ(Destroy(node), VekResultSuccess);
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().liveEngines, 0);
}

}  // namespace
