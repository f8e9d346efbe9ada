// The master's frame as it arrives in the output buffer.
#include <gtest/gtest.h>

#include "dummyrtb_host.h"

namespace vek::dummyrtb_test {
namespace {

// Sends one frame through a node and compares the output's bytes, plane descriptions and cache
// operations with the input's. The fixture sets up a single camera, id 10 on port 100, and creates
// the node; Copy() then puts the input on that port and issues the request. The tests differ in
// format, stride and plane count, which decide whether the frame is copied by rows, as one block
// or not at all.
class DummyRtbFrameCopy : public DummyRtbTest {
 protected:
  void SetUp() override {
    DummyRtbTest::SetUp();
    // The configuration has to be in place before CreateNode(), since creation reads it and fails
    // without it.
    Configure(PhysicalCameraConfigs().Camera(10, 4.7f).Primary(10), InputMapping().Port(10, 100));
    node_ = CreateNode();
    ASSERT_NE(node_, nullptr);
  }
  // The master id defaults to the linked camera 10; a test can pass an id that no camera has. The
  // buffer's port is set here because the node finds a camera's image through the port mapping.
  VekResult Copy(ImageBuffer& input, ImageBuffer& output, uint32_t masterId = 10) {
    input.list()->portId = 100;
    return Process(node_, 1, InputBokeh().Entry(0, 10, masterId), {input.list()}, output.list());
  }
  void* node_ = nullptr;
};

TEST_F(DummyRtbFrameCopy, SameLayoutCopiesEveryPlaneAndCleansTheOutput) {
  ImageBuffer input = ImageBuffer::Yuv420(3, 8, 4, 8, 4);
  input.FillPattern(40);
  ImageBuffer output = ImageBuffer::Yuv420(3, 8, 4, 8, 4);
  ASSERT_EQ(Copy(input, output), VekResultSuccess);
  for (uint32_t plane = 0; plane < 2; ++plane) {
    const size_t bytes = input.PlaneBytes(plane);
    EXPECT_EQ(std::vector<uint8_t>(output.Plane(0, plane), output.Plane(0, plane) + bytes),
              std::vector<uint8_t>(input.Plane(0, plane), input.Plane(0, plane) + bytes))
        << plane;
  }
  // The order matters: the input is invalidated so that the CPU does not read stale cache lines,
  // and the output is cleaned so that the written bytes reach memory.
  const std::vector<vek::host::CacheOpCall> cacheOps = host_.CacheOps();
  ASSERT_EQ(cacheOps.size(), 2u);
  EXPECT_EQ(cacheOps[0].list, input.list());
  EXPECT_EQ(cacheOps[0].invalidate, 1u);
  EXPECT_EQ(cacheOps[0].clean, 0u);
  EXPECT_EQ(cacheOps[1].list, output.list());
  EXPECT_EQ(cacheOps[1].invalidate, 0u);
  EXPECT_EQ(cacheOps[1].clean, 1u);
}

// Both two-plane 4:2:0 formats, 3 and 4, go row by row.
TEST_F(DummyRtbFrameCopy, TwoPlaneFormatsGoRowByRowIntoTheOutputsStride) {
  for (uint32_t format : {3u, 4u}) {
    SCOPED_TRACE(format);
    ImageBuffer input = ImageBuffer::Yuv420(format, 8, 4, 8, 4);
    input.FillPattern(40);
    // The output rows are 12 bytes apart and the input rows 8, so a copy in one block would put
    // the second row at byte 8 instead of 12.
    ImageBuffer output = ImageBuffer::Yuv420(format, 8, 4, 12, 4);
    // The filler shows whether the four bytes of padding after each row were written.
    output.FillAll(0xEE);
    ASSERT_EQ(Copy(input, output), VekResultSuccess);

    const VekImageList& copied = *output.list();
    EXPECT_EQ(copied.planes[0].planeStride, 12u);
    EXPECT_EQ(copied.planes[0].planeScanline, 4u);
    // The chroma plane's values are half of the luma ones: height 4 / 2 = 2, stride 12 / 2 = 6,
    // scanline 4 / 2 = 2.
    EXPECT_EQ(copied.planes[1].height, 2u);
    EXPECT_EQ(copied.planes[1].planeStride, 6u);
    EXPECT_EQ(copied.planes[1].planeScanline, 2u);
    EXPECT_EQ(copied.planeSize[0], 32u);  // the input's
    for (uint32_t y = 0; y < 4; ++y) {
      for (uint32_t x = 0; x < 12; ++x) {
        EXPECT_EQ(output.At(0, 0, x, y), x < 8 ? ImageBuffer::PatternValue(40, 0, 0, x, y) : 0xEE)
            << x << "," << y;
      }
    }
    // Chroma: half the rows, each advancing by the luma strides.
    for (uint32_t y = 0; y < 2; ++y) {
      for (uint32_t x = 0; x < 12; ++x) {
        // Rows are addressed with the luma stride of 12, not with the 6 in the plane's
        // description. Each holds 8 copied bytes, then filler.
        EXPECT_EQ(output.Plane(0, 1)[y * 12 + x],
                  x < 8 ? ImageBuffer::PatternValue(40, 0, 1, x, y) : 0xEE)
            << x << "," << y;
      }
    }
  }
}

TEST_F(DummyRtbFrameCopy, SinglePlaneFormatIsCopiedAsOneBlockDespiteStrides) {
  ImageBuffer input(1, {{8, 4, 8, 4}});
  input.FillPattern(40);
  ImageBuffer output(1, {{8, 4, 12, 4}});
  output.FillAll(0xEE);
  ASSERT_EQ(Copy(input, output), VekResultSuccess);
  const uint8_t* copied = output.Plane(0, 0);
  // 8 * 4 = 32 bytes arrive back to back, so the rows start at 0, 8, 16 and 24 despite the
  // output's stride of 12. Byte 32 is the first one left alone.
  EXPECT_EQ(std::vector<uint8_t>(copied, copied + 32),
            std::vector<uint8_t>(input.Plane(0, 0), input.Plane(0, 0) + 32));
  EXPECT_EQ(copied[32], 0xEE);
  EXPECT_EQ(output.list()->planes[0].planeStride, 8u);  // the input's description
}

TEST_F(DummyRtbFrameCopy, OutputWithFewerPlanesIsRefusedUntouched) {
  ImageBuffer input = ImageBuffer::Yuv420(3, 8, 4, 8, 4);
  input.FillPattern(40);
  // One plane against the input's two. The request still succeeds; the refusal shows in the log
  // and in the unchanged output.
  ImageBuffer output(1, {{8, 4, 8, 4}});
  output.FillAll(0xEE);
  // Master 33 is no linked camera: buffer 0 is chosen all the same.
  ASSERT_EQ(Copy(input, output, 33), VekResultSuccess);
  EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB",
                              "Invalid argument: output numberOfPlanes is smaller than input"),
            1u);
  EXPECT_EQ(output.list()->numberOfPlanes, 1u);
  EXPECT_EQ(output.list()->format, 1u);
  EXPECT_EQ(output.At(0, 0, 0, 0), 0xEE);
  // The refusal comes before the first cache operation.
  EXPECT_TRUE(host_.CacheOps().empty());
  EXPECT_EQ(PublishedBokeh().currentMasterId, 33u);  // the master step still ran
}

}  // namespace
}  // namespace vek::dummyrtb_test
