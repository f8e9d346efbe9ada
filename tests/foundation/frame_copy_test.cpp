/*
 * Runs CopyFrame between image buffers of different layouts and checks the copied bytes, the
 * description left in the destination and the cache operations. The layouts decide the path: equal
 * ones move whole planes, different ones go row by row for the formats that allow it, and the rest
 * move whole planes again. A recording host supplies the cache operation and keeps its calls in
 * order, so the tests can see what was done to which buffer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "recording_node_host.h"
#include "host/image_buffer.h"
#include "nodes/common/frame_copy.h"

namespace {

using vek::host::CacheOpCall;
using vek::test::RecordingNodeHost;
using vek::host::ImageBuffer;

constexpr uint32_t kFormatSinglePlane = 1;
constexpr uint32_t kFormatYuv420 = 3;
constexpr uint32_t kFormatYuv420Alternate = 4;
constexpr uint32_t kFormatOther = 7;

// The two nodes differ in one option, rowCopyFormat1: when true, format 1 is also copied row by
// row if the layouts differ.
constexpr vek::FrameCopyOptions kMfnrCopy{true};
constexpr vek::FrameCopyOptions kRtbCopy{false};

class FrameCopy : public ::testing::Test {
 protected:
  // Destination comes first, as in CopyFrame. The cache function is that of host_, which is why
  // the tests find the calls there.
  vek::FrameCopyResult Copy(ImageBuffer& destination, ImageBuffer& source,
                            const vek::FrameCopyOptions& options) {
    return vek::CopyFrame(*destination.list(), *source.list(), options,
                          host_.Interface()->cacheOps);
  }
  RecordingNodeHost host_;
};

TEST_F(FrameCopy, SameLayoutCopiesEachPlaneAsOneBlockIncludingPadding) {
  ImageBuffer source = ImageBuffer::Yuv420(kFormatYuv420, 6, 4, 8, 6, 2);
  ImageBuffer destination = ImageBuffer::Yuv420(kFormatYuv420, 6, 4, 8, 6, 2);
  // The whole buffer is filled before the pattern, so padding that the pattern leaves alone holds
  // 0x5A and differs from the zeroed destination.
  source.FillAll(0x5A);
  source.FillPattern(1);
  destination.FillAll(0);

  EXPECT_EQ(Copy(destination, source, kMfnrCopy), vek::FrameCopyResult::kCopied);
  for (uint32_t image = 0; image < 2; ++image) {
    for (uint32_t plane = 0; plane < 2; ++plane) {
      EXPECT_EQ(
          std::vector<uint8_t>(destination.Plane(image, plane),
                               destination.Plane(image, plane) + destination.PlaneBytes(plane)),
          std::vector<uint8_t>(source.Plane(image, plane),
                               source.Plane(image, plane) + source.PlaneBytes(plane)))
          << "image " << image << " plane " << plane;
    }
  }
  // One operation per buffer, not per image or plane. The source is invalidated so that the CPU
  // reads what is in memory, and the destination is cleaned so that the copied bytes reach memory.
  const std::vector<CacheOpCall> ops = host_.CacheOps();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].list, source.list());
  EXPECT_EQ(ops[0].invalidate, 1u);
  EXPECT_EQ(ops[0].clean, 0u);
  EXPECT_EQ(ops[1].list, destination.list());
  EXPECT_EQ(ops[1].invalidate, 0u);
  EXPECT_EQ(ops[1].clean, 1u);
}

TEST_F(FrameCopy, WiderDestinationKeepsItsRowsAndHalvesItsChromaGeometry) {
  // Formats 3 and 4, the two-plane 4:2:0 formats, alike; for both nodes.
  for (uint32_t format : {kFormatYuv420, kFormatYuv420Alternate}) {
    for (const vek::FrameCopyOptions& options : {kMfnrCopy, kRtbCopy}) {
      SCOPED_TRACE(testing::Message() << "format " << format << " mfnr " << options.rowCopyFormat1);
      // Four rows of 4096 bytes into rows of 4160: each row copies 4096 bytes,
      // the chroma plane copies two rows.
      ImageBuffer source = ImageBuffer::Yuv420(format, 4000, 4, 4096, 4);
      ImageBuffer destination = ImageBuffer::Yuv420(format, 4000, 4, 4160, 6);
      source.FillPattern(3);
      destination.FillAll(0xEE);

      EXPECT_EQ(Copy(destination, source, options), vek::FrameCopyResult::kCopied);
      const VekImageList& out = *destination.list();
      // The destination keeps its own stride and scanline, and its chroma plane gets half of the
      // luma values: 4160 / 2 = 2080, 6 / 2 = 3 and 4 / 2 = 2.
      EXPECT_EQ(out.planes[0].planeStride, 4160u);
      EXPECT_EQ(out.planes[0].planeScanline, 6u);
      EXPECT_EQ(out.planes[0].height, 4u);
      EXPECT_EQ(out.planes[1].planeStride, 2080u);
      EXPECT_EQ(out.planes[1].planeScanline, 3u);
      EXPECT_EQ(out.planes[1].height, 2u);
      EXPECT_EQ(out.planeSize[0], 4096u * 4);  // the source's description
      for (uint32_t y = 0; y < 4; ++y) {
        EXPECT_EQ(destination.At(0, 0, 0, y), ImageBuffer::PatternValue(3, 0, 0, 0, y));
        EXPECT_EQ(destination.At(0, 0, 3999, y), ImageBuffer::PatternValue(3, 0, 0, 3999, y));
        // Byte 4096 is the first of the 64 that a destination row has beyond a source row, so it
        // must keep the marker.
        EXPECT_EQ(destination.At(0, 0, 4096, y), 0xEE) << "row " << y << " copied past 4096 bytes";
      }
      for (uint32_t y = 0; y < 2; ++y) {
        EXPECT_EQ(destination.At(0, 1, 17, y), ImageBuffer::PatternValue(3, 0, 1, 17, y));
      }
      EXPECT_EQ(destination.At(0, 1, 0, 2), 0xEE) << "chroma copied more than half the rows";
    }
  }
}

TEST_F(FrameCopy, SinglePlaneFormatIsCopiedByRowsOnlyForTheMfnrNode) {
  ImageBuffer source(kFormatSinglePlane, {{4, 3, 4, 3}});
  source.FillPattern(9);
  {
    // Only the stride differs, 8 against 4. With the option on, each row lands at the
    // destination's stride, which is kept.
    ImageBuffer destination(kFormatSinglePlane, {{4, 3, 8, 3}});
    destination.FillAll(0xEE);
    EXPECT_EQ(Copy(destination, source, kMfnrCopy), vek::FrameCopyResult::kCopied);
    EXPECT_EQ(destination.At(0, 0, 3, 2), ImageBuffer::PatternValue(9, 0, 0, 3, 2));
    EXPECT_EQ(destination.list()->planes[0].planeStride, 8u);
  }
  {
    // One block of the source's 12 bytes: rows land at the source's stride.
    ImageBuffer destination(kFormatSinglePlane, {{4, 3, 8, 3}});
    destination.FillAll(0xEE);
    EXPECT_EQ(Copy(destination, source, kRtbCopy), vek::FrameCopyResult::kCopied);
    // Row 1 starts at byte 4, directly after the 4 bytes of row 0. Byte 12 is the first one past
    // the block, and the stride becomes the source's 4.
    EXPECT_EQ(destination.Plane(0, 0)[4], ImageBuffer::PatternValue(9, 0, 0, 0, 1));
    EXPECT_EQ(destination.Plane(0, 0)[12], 0xEE);
    EXPECT_EQ(destination.list()->planes[0].planeStride, 4u);
  }
}

TEST_F(FrameCopy, OtherFormatsWithDifferentLayoutsMoveWholePlanes) {
  ImageBuffer source(kFormatOther, {{4, 2, 4, 2}, {4, 2, 4, 2}});
  ImageBuffer destination(kFormatOther, {{4, 2, 8, 2}, {4, 2, 8, 2}});
  source.FillPattern(5);
  destination.FillAll(0xEE);
  EXPECT_EQ(Copy(destination, source, kMfnrCopy), vek::FrameCopyResult::kCopied);
  // The 4 x 2 plane arrives as one block of 8 bytes: byte 7 is row 1, column 3, since 1 * 4 + 3 =
  // 7, and byte 8 is untouched.
  EXPECT_EQ(destination.Plane(0, 1)[7], ImageBuffer::PatternValue(5, 0, 1, 3, 1));
  EXPECT_EQ(destination.Plane(0, 1)[8], 0xEE);
}

TEST_F(FrameCopy, FewerOutputPlanesCopiesNothingAndTouchesNoCache) {
  ImageBuffer source = ImageBuffer::Yuv420(kFormatYuv420, 4, 2, 4, 2);
  ImageBuffer destination(kFormatYuv420, {{4, 2, 4, 2}});
  source.FillPattern(2);
  destination.FillAll(0xEE);
  // The source has two planes and the destination one. The refusal comes before the description is
  // copied, so numberOfPlanes stays 1.
  EXPECT_EQ(Copy(destination, source, kMfnrCopy), vek::FrameCopyResult::kFewerOutputPlanes);
  EXPECT_EQ(destination.list()->numberOfPlanes, 1u);
  EXPECT_EQ(destination.At(0, 0, 0, 0), 0xEE);
  EXPECT_TRUE(host_.CacheOps().empty());
}

TEST_F(FrameCopy, NoImagesCopiesTheDescriptionAndStillCleansTheOutput) {
  ImageBuffer source = ImageBuffer::Yuv420(kFormatYuv420, 4, 2, 4, 2, 0);
  // Format and size differ from the source's, so the copied description can be told from the old
  // one.
  ImageBuffer destination = ImageBuffer::Yuv420(4, 8, 4, 8, 4);
  destination.FillAll(0xEE);
  // Saved before the copy: the description is overwritten, but the destination must go on pointing
  // at its own memory.
  void* const ownAddress = destination.list()->planeAddress[0][0];
  EXPECT_EQ(Copy(destination, source, kMfnrCopy), vek::FrameCopyResult::kCopied);
  EXPECT_EQ(destination.list()->imageCount, 0u);
  EXPECT_EQ(destination.list()->format, kFormatYuv420);
  EXPECT_EQ(destination.list()->planes[0].width, 4u);
  EXPECT_EQ(destination.list()->planeAddress[0][0], ownAddress);
  EXPECT_EQ(destination.At(0, 0, 0, 0), 0xEE);
  // Both cache operations run even though there were no pixels to move.
  ASSERT_EQ(host_.CacheOps().size(), 2u);
  EXPECT_EQ(host_.CacheOps()[1].clean, 1u);
}

}  // namespace
