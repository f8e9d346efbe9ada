// The MFNR node describes every buffer to the low-light library as a 4:2:0
// frame of the buffer's size at its strides. A buffer whose planes are
// smaller than that (another layout than the library's) is not handed
// over: the request fails before the library runs, the buffers keep their
// bytes, and the next request is served.
#include <gtest/gtest.h>

#include <vector>

#include "mfnr_request_host.h"

namespace {

struct ReachCase {
  const char* name;
  int shrunkInput;  // index of the input whose chroma plane declares 100 bytes, or -1
  bool shrinkOutput;
  const char* error;
};

void PrintTo(const ReachCase& c, std::ostream* os) { *os << c.name; }

class MfnrFrameReach : public vek::mfnr_test::MfnrRequestHost,
                       public ::testing::WithParamInterface<ReachCase> {};

TEST_P(MfnrFrameReach, TooSmallBufferFailsTheRequestBeforeTheLibrary) {
  const ReachCase& c = GetParam();
  void* const node = ConfiguredNode();
  ASSERT_NE(node, nullptr);
  std::vector<vek::host::ImageBuffer> burst;
  for (uint8_t k = 0; k < 3; ++k) {
    burst.push_back(vek::mfnr_test::Frame());
    burst.back().FillPattern(k);
  }
  vek::host::ImageBuffer output = vek::mfnr_test::Frame();
  output.FillAll(0xEE);
  // The memory stays as large as before; only the declared size shrinks.
  if (c.shrunkInput >= 0) burst[c.shrunkInput].list()->planeSize[1] = 100;
  if (c.shrinkOutput) output.list()->planeSize[1] = 100;
  const VekImageList outputRecord = *output.list();

  EXPECT_EQ(Process(node, 1, vek::mfnr_test::Lists(burst), output.list()), VekResultFailed);
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().processCalls, 0);
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", c.error), 1u) << log_.Dump();
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "MFNR Algo failed"), 1u);
  EXPECT_EQ(std::memcmp(&outputRecord, output.list(), sizeof(VekImageList)), 0);
  for (uint32_t plane = 0; plane < 2; ++plane) {
    const uint8_t* bytes = output.Plane(0, plane);
    for (size_t i = 0; i < output.PlaneBytes(plane); ++i) {
      ASSERT_EQ(bytes[i], 0xEE) << "plane " << plane << " byte " << i;
    }
  }

  // Buffers that hold the frame are merged again.
  for (vek::host::ImageBuffer& frame : burst) frame.list()->planeSize[1] = frame.PlaneBytes(1);
  output.list()->planeSize[1] = output.PlaneBytes(1);
  EXPECT_EQ(Process(node, 2, vek::mfnr_test::Lists(burst), output.list()), VekResultSuccess);
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().processCalls, 1);
  EXPECT_EQ(Destroy(node), VekResultSuccess);
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, MfnrFrameReach,
    ::testing::Values(ReachCase{"Output", -1, true,
                                "Output of request 1 is too small for a 640x480 YUV 4:2:0 frame"},
                      ReachCase{"SecondInput", 1, false,
                                "Input 1 of request 1 is too small for a 640x480 YUV 4:2:0 frame"}),
    [](const ::testing::TestParamInfo<ReachCase>& info) { return info.param.name; });

}  // namespace
