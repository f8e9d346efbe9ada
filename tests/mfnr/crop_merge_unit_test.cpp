/*
 * Checks the arithmetic and log lines of MergeCrop, which turns a requested crop, a reference
 * size, a frame size and a crop state into one even-sided crop. A table runs single calls, two
 * sequence tests pass either the previous result or an empty crop as the state, and one test reads
 * the log written along the way. The last test takes the crop and size from raw host arrays
 * through ReadCrop and ReadCropSize and confirms that a merge leaves the arrays as they were.
 */
#include "nodes/mfnr_crop/crop_merge.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "log_capture.h"

namespace vek::mfnr {

// Has to sit in the namespace of Crop: gtest compares inside its own templates and finds the
// operator by argument-dependent lookup.
bool operator==(const Crop& a, const Crop& b) {
  return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

std::ostream& operator<<(std::ostream& out, const Crop& crop) {
  return out << "(" << crop.left << ", " << crop.top << ", " << crop.width << ", " << crop.height
             << ")";
}

}  // namespace vek::mfnr

namespace {

using vek::mfnr::Crop;
using vek::mfnr::CropSize;
using vek::mfnr::MergeCrop;

// One call of MergeCrop and its result. An empty optional stands for a value the host did not
// supply, which differs from a supplied value of zero. An all-zero state means no earlier crop to
// intersect with.
struct MergeCase {
  const char* what;
  std::optional<Crop> halCrop;
  std::optional<CropSize> reference;
  CropSize frame;
  Crop state;
  Crop expected;
};

TEST(MergeCrop, SingleRequests) {
  // Scaling is value * frame / reference in 32-bit unsigned arithmetic, then the result is made
  // even. For 333 of 4000 on a 1920 frame the quotient 159 is odd and becomes 160; the width 3333
  // gives 1599, loses one for the moved start and ends at 1598. With 70000 * 70000 the product
  // wraps to 605032704, and divided by 70000 that gives 8643, made even as 8642.
  const MergeCase cases[] = {
      {"copy path, full crop scaled down", Crop{0, 0, 4000, 3000}, CropSize{4000, 3000},
       {1920, 1440}, {}, {0, 0, 1920, 1440}},
      {"odd start rounds up, length loses one and rounds down", Crop{1001, 501, 2000, 1500},
       CropSize{4000, 3000}, {4000, 3000}, {}, {1002, 502, 1998, 1498}},
      {"odd length rounds down", Crop{1000, 500, 2001, 1501}, CropSize{4000, 3000},
       {4000, 3000}, {}, {1000, 500, 2000, 1500}},
      {"quotients truncate", Crop{333, 333, 3333, 2222}, CropSize{4000, 3000}, {1920, 1440}, {},
       {160, 160, 1598, 1064}},
      {"zero reference member: frame size used, crop unscaled", Crop{100, 50, 800, 600},
       CropSize{0, 3000}, {1920, 1080}, {}, {100, 50, 800, 600}},
      {"zero frame width and zero reference: zero divisor gives 0", Crop{100, 50, 800, 600},
       CropSize{0, 0}, {0, 1080}, {}, {0, 50, 0, 600}},
      {"products wrap at 32 bits", Crop{0, 0, 70000, 2}, CropSize{70000, 2}, {70000, 2}, {},
       {0, 0, 8642, 2}},
      {"no hal crop, empty state: the frame, made even", std::nullopt, CropSize{4000, 3000},
       {1921, 1081}, {}, {0, 0, 1920, 1080}},
      {"no reference size: the state", Crop{0, 0, 4000, 3000}, std::nullopt, {1920, 1080},
       {10, 20, 300, 200}, {10, 20, 300, 200}},
      {"no hal crop, state without height: frame height fills it", std::nullopt, std::nullopt,
       {1920, 1081}, {11, 0, 301, 0}, {12, 0, 300, 1080}},
      {"odd start with zero length stays zero", Crop{3, 5, 0, 0}, CropSize{100, 100}, {100, 100},
       {}, {4, 6, 0, 0}},
      {"largest start stays", Crop{0xFFFFFFFFu, 0, 3, 2}, CropSize{1, 1}, {1, 1}, {},
       {0xFFFFFFFFu, 0, 2, 2}},
      {"inside the state: intersection", Crop{1200, 600, 1000, 800}, CropSize{4000, 3000},
       {4000, 3000}, {1000, 500, 2000, 1500}, {1200, 600, 1000, 800}},
      {"partly outside the state: intersection", Crop{2000, 1000, 2000, 1500},
       CropSize{4000, 3000}, {4000, 3000}, {1000, 500, 2000, 1500}, {2000, 1000, 1000, 1000}},
      {"state with zero width is not intersected", Crop{1200, 600, 1000, 800},
       CropSize{4000, 3000}, {4000, 3000}, {1000, 500, 0, 1500}, {1200, 600, 1000, 800}},
      {"outside the state: own crop, no wrap", Crop{3200, 2200, 400, 400}, CropSize{4000, 3000},
       {4000, 3000}, {1000, 500, 2000, 1500}, {3200, 2200, 400, 400}},
      {"left of the state: own crop", Crop{0, 600, 500, 400}, CropSize{4000, 3000}, {4000, 3000},
       {1000, 500, 2000, 1500}, {0, 600, 500, 400}},
      {"touching the state's edge: own crop", Crop{3000, 500, 500, 500}, CropSize{4000, 3000},
       {4000, 3000}, {1000, 500, 2000, 1500}, {3000, 500, 500, 500}},
  };
  for (const MergeCase& c : cases) {
    // An intersection counts only if it has an area. A crop starting at 3000 touches a state
    // covering 1000 to 3000 without overlapping it, so the crop itself is returned; for a start at
    // 3200, computing 3000 - 3200 unsigned would wrap to a huge width.
    EXPECT_EQ(MergeCrop(c.halCrop, c.reference, c.frame.width, c.frame.height, c.state),
              c.expected)
        << c.what;
  }
}

// Each request's result is the next request's crop state, as on the
// multi-frame path.
TEST(MergeCrop, MultiFrameSequenceShrinksAndNeverWidens) {
  const CropSize reference = {4000, 3000};
  Crop state = {};
  // The reference is twice the frame, so values halve: 1001 gives 500 and 501 gives 250. Evenness
  // is judged after scaling, so the odd request loses nothing here.
  state = MergeCrop(Crop{1001, 501, 2000, 1500}, reference, 2000, 1500, state);
  EXPECT_EQ(state, (Crop{500, 250, 1000, 750}));
  state = MergeCrop(Crop{1200, 600, 1600, 1200}, reference, 2000, 1500, state);
  EXPECT_EQ(state, (Crop{600, 300, 800, 600}));
  // The full crop scales to 0 0 2000 1500, which contains the state, so the intersection is the
  // state itself.
  state = MergeCrop(Crop{0, 0, 4000, 3000}, reference, 2000, 1500, state);
  EXPECT_EQ(state, (Crop{600, 300, 800, 600}));
}

// The copy path clears the state before each merge, so a larger crop widens
// the result again.
TEST(MergeCrop, CopyPathSequenceFollowsEachRequest) {
  const CropSize reference = {4000, 3000};
  // The same two requests as the end of the multi-frame sequence, but with an empty state nothing
  // limits the second one and it reaches the full 2000 x 1500.
  EXPECT_EQ(MergeCrop(Crop{1200, 600, 1600, 1200}, reference, 2000, 1500, Crop{}),
            (Crop{600, 300, 800, 600}));
  EXPECT_EQ(MergeCrop(Crop{0, 0, 4000, 3000}, reference, 2000, 1500, Crop{}),
            (Crop{0, 0, 2000, 1500}));
}

// The lines name the node's step that called the merge, not the merge.
TEST(MergeCrop, LogsUnderTheCallersPlaceAndAMissingCropAsError) {
  vek::test::LogCapture capture;
  // Reference and frame are equal, so scaling changes nothing, and the state spans 1000 to 3004
  // and 500 to 2004, so the crop lies inside it. The logged final crop therefore still shows the
  // odd 1001 501, before the rounding.
  MergeCrop(Crop{1001, 501, 2000, 1500}, CropSize{4000, 3000}, 4000, 3000,
            Crop{1000, 500, 2004, 1504}, vek::LogPlace("node_crop.cpp", 51, "GetMergedCrop"));
  EXPECT_TRUE(capture.Contains(" Hal crop 1001 501 2000 1500, ref crop 4000 3000"))
      << capture.Dump();
  EXPECT_TRUE(capture.Contains(" MFNR crop 1000 500 2004 1504, Hal crop 1001 501 2000 1500, "
                               "Final crop not even 1001 501 2000 1500"));
  EXPECT_TRUE(capture.Contains("GetMergedCrop:"));
  EXPECT_EQ(capture.CountAndroid(6, "VEKMFNR", "Hal crop or reference crop NULL"), 0u);

  capture.Clear();
  MergeCrop(std::nullopt, CropSize{4000, 3000}, 1921, 1081, Crop{});
  // A missing crop is logged once as an error and then printed as zeros, while the final crop
  // falls back to the frame, still odd at 1921 x 1081.
  EXPECT_EQ(capture.CountAndroid(6, "VEKMFNR", "Hal crop or reference crop NULL"), 1u)
      << capture.Dump();
  EXPECT_TRUE(capture.Contains(" MFNR crop 0 0 0 0, Hal crop 0 0 0 0, "
                               "Final crop not even 0 0 1921 1081"));
}

TEST(ReadCrop, DecodesTheHostValuesWithoutWritingThem) {
  // Four different values, so that swapping any two members would show up.
  const uint32_t halCropValue[4] = {1, 2, 3, 4};
  const uint32_t referenceValue[2] = {0, 3000};
  const std::optional<Crop> halCrop = vek::mfnr::ReadCrop(halCropValue);
  const std::optional<CropSize> reference = vek::mfnr::ReadCropSize(referenceValue);
  ASSERT_TRUE(halCrop.has_value());
  ASSERT_TRUE(reference.has_value());
  EXPECT_EQ(*halCrop, (Crop{1, 2, 3, 4}));
  EXPECT_EQ(reference->width, 0u);
  EXPECT_EQ(reference->height, 3000u);
  // A null host pointer becomes an empty optional, the input for which MergeCrop has its
  // fallbacks.
  EXPECT_FALSE(vek::mfnr::ReadCrop(nullptr).has_value());
  EXPECT_FALSE(vek::mfnr::ReadCropSize(nullptr).has_value());

  // A zero reference member is replaced by the frame size inside the merge
  // only; the host's value keeps what it had.
  MergeCrop(halCrop, reference, 1920, 1080, Crop{});
  EXPECT_EQ(referenceValue[0], 0u);
  EXPECT_EQ(referenceValue[1], 3000u);
}

}  // namespace
