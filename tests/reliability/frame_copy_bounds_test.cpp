// The frame copy writes only into memory the destination's own description
// gives it: an output of another layout than the input (smaller planes,
// fewer images) is filled as far as it reaches and no further.
// Each destination below declares smaller planes than it has memory, so
// that a copy past the declared size shows as changed bytes in any build.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "recording_node_host.h"
#include "host/image_buffer.h"
#include "nodes/common/frame_copy.h"

namespace {

using vek::host::ImageBuffer;

constexpr uint32_t kFormatYuv420 = 3;
constexpr uint32_t kFormatOther = 7;
constexpr uint8_t kUntouched = 0xEE;

constexpr vek::FrameCopyOptions kMfnrCopy{true};
constexpr vek::FrameCopyOptions kRtbCopy{false};

struct BoundsCase {
  const char* name;
  vek::FrameCopyOptions options;
  // Source: a 4:2:0 frame of 6 x 4 in rows of 8 bytes, or a single plane.
  bool sourceYuv;
  uint32_t sourceImages;
  // Destination: format, stride and the bytes each plane declares.
  uint32_t destinationFormat;
  uint32_t destinationStride;
  std::vector<uint64_t> declaredPlaneBytes;
  uint32_t destinationImages;
  // Bytes of each destination plane of image 0 that receive source bytes.
  std::vector<uint64_t> expectedCopied;
};

void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.name; }

class FrameCopyBounds : public ::testing::TestWithParam<BoundsCase> {
 protected:
  vek::test::RecordingNodeHost host_;
};

TEST_P(FrameCopyBounds, WritesStopAtTheDestinationsOwnSizes) {
  const BoundsCase& c = GetParam();
  ImageBuffer source = c.sourceYuv ? ImageBuffer::Yuv420(kFormatYuv420, 6, 4, 8, 4, c.sourceImages)
                                   : ImageBuffer(kFormatOther, {{6, 4, 8, 4}}, c.sourceImages);
  source.FillAll(0x11);
  // Two planes of 4 rows of the destination's stride each, whatever it declares.
  ImageBuffer destination(c.destinationFormat,
                          {{6, 4, c.destinationStride, 4}, {6, 4, c.destinationStride, 4}},
                          c.destinationImages);
  destination.FillAll(kUntouched);
  for (size_t plane = 0; plane < c.declaredPlaneBytes.size(); ++plane) {
    destination.list()->planeSize[plane] = c.declaredPlaneBytes[plane];
  }
  destination.list()->numberOfPlanes = static_cast<uint32_t>(c.declaredPlaneBytes.size());

  EXPECT_EQ(vek::CopyFrame(*destination.list(), *source.list(), c.options,
                           host_.Interface()->cacheOps),
            vek::FrameCopyResult::kCopied);
  for (size_t plane = 0; plane < 2; ++plane) {
    const uint8_t* bytes = destination.Plane(0, static_cast<uint32_t>(plane));
    const uint64_t copiedEnd = plane < c.expectedCopied.size() ? c.expectedCopied[plane] : 0;
    const uint64_t declared = plane < c.declaredPlaneBytes.size() ? c.declaredPlaneBytes[plane] : 0;
    if (copiedEnd > 0) {
      EXPECT_EQ(bytes[copiedEnd - 1], 0x11) << "plane " << plane;
    }
    for (size_t i = declared; i < destination.PlaneBytes(static_cast<uint32_t>(plane)); ++i) {
      ASSERT_EQ(bytes[i], kUntouched) << "plane " << plane << " byte " << i << " past its size";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    OutputSmallerThanInput, FrameCopyBounds,
    ::testing::Values(
        // 4:2:0 rows into an output of another format whose chroma plane
        // holds one row of 10: two chroma rows are due, one fits.
        BoundsCase{"ChromaRowsIntoASmallerPlane", kMfnrCopy, true, 1, kFormatOther, 10,
                   {40, 10}, 1, {38, 8}},
        // Block copy of a 32-byte plane into one that declares 20.
        BoundsCase{"BlockIntoASmallerPlane", kRtbCopy, false, 1, kFormatOther, 10, {20}, 1, {20}},
        // Two input images into an output that has one.
        BoundsCase{"ImagesTheOutputDoesNotHave", kRtbCopy, true, 2, kFormatYuv420, 8, {32, 16}, 1,
                   {32, 16}}),
    [](const ::testing::TestParamInfo<BoundsCase>& info) { return info.param.name; });

}  // namespace
