// The current, recommended and active cameras by camera count, focal
// lengths and zoom.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "dummyrtb_host.h"

namespace vek::dummyrtb_test {
namespace {

// Runs one request for each table row and checks which camera the node recommends and which it
// marks active. A row becomes a camera configuration and matching input entries; the results are
// read from the published bokeh data and the log. With three cameras the focal lengths and the
// primary's zoom decide, with two the focal lengths alone, and other counts keep the primary with
// an empty mask. A separate test covers two cameras that share the primary id.
struct MasterCase {
  const char* name;
  std::vector<uint32_t> cameraIds;  // configuration order
  std::vector<float> focalLengths;
  uint32_t primaryId;
  uint32_t primaryCropWidth;  // crop width of the primary's input entry
  uint32_t expectedRecommended;
  uint32_t expectedMask;
};

// Input entries carry camera ids 71, 72, ... (the two-camera rule takes its
// ids from there), master 90, and crop width 1 (zoom 8000) except for the
// primary's entry.
const MasterCase kCases[] = {
    {"3 mixed, zoom 1", {10, 20, 30}, {4.7f, 2.2f, 6.9f}, 10, 8000, 10, 0b011},
    {"3 mixed, zoom 2", {10, 20, 30}, {4.7f, 2.2f, 6.9f}, 10, 4000, 30, 0b101},
    {"3 mixed, just below 2", {10, 20, 30}, {4.7f, 2.2f, 6.9f}, 10, 4001, 10, 0b011},
    {"3 mixed, crop width 0", {10, 20, 30}, {4.7f, 2.2f, 6.9f}, 10, 0, 10, 0b011},
    {"3 ascending, zoom 1", {10, 20, 30}, {2.2f, 4.7f, 6.9f}, 10, 8000, 20, 0b011},
    {"3 ascending, zoom 4", {10, 20, 30}, {2.2f, 4.7f, 6.9f}, 10, 2000, 30, 0b110},
    {"3 ascending, primary second", {10, 20, 30}, {2.2f, 4.7f, 6.9f}, 20, 8000, 20, 0b011},
    {"3 with equal lenses keep their order", {10, 20, 30}, {6.9f, 4.7f, 4.7f}, 10, 8000, 30, 0b110},
    {"2 ascending", {10, 20}, {4.7f, 6.9f}, 10, 8000, 72, 0b11},
    {"2 descending", {10, 20}, {6.9f, 4.7f}, 10, 8000, 71, 0b11},
    {"2 equal", {10, 20}, {5.0f, 5.0f}, 10, 8000, 71, 0b11},
    {"1 camera keeps the primary", {10}, {4.7f}, 10, 8000, 10, 0},
    {"4 cameras keep the primary", {10, 20, 30, 40}, {1.0f, 2.0f, 3.0f, 4.0f}, 30, 8000, 30, 0},
};

// GoogleTest finds this by its name and prints the row's name for a failing case instead of raw
// bytes.
void PrintTo(const MasterCase& c, std::ostream* os) { *os << c.name; }

class DummyRtbMasterSelection : public DummyRtbTest,
                                public ::testing::WithParamInterface<MasterCase> {};

TEST_P(DummyRtbMasterSelection, RecommendsAndMarksActiveCameras) {
  const MasterCase& c = GetParam();
  PhysicalCameraConfigs cameras;
  InputBokeh bokeh;
  for (uint32_t i = 0; i < c.cameraIds.size(); ++i) {
    cameras.Camera(c.cameraIds[i], c.focalLengths[i]);
    // The zoom is 8000 divided by the crop width: 4000 gives 2, while 4001 stays just below and
    // selects differently. The other cameras get width 1, so reading the wrong entry would look
    // like a huge zoom.
    bokeh.Entry(i, 71 + i, 90, c.cameraIds[i] == c.primaryId ? c.primaryCropWidth : 1);
  }
  Configure(cameras.Primary(c.primaryId), InputMapping());
  void* node = CreateNode();
  ASSERT_NE(node, nullptr) << log_.Dump();
  ImageBuffer input = Frame(0, 1);
  ImageBuffer output = Frame(0, 0);

  ASSERT_EQ(Process(node, 1, bokeh, {input.list()}, output.list()), VekResultSuccess);
  const BokehOutput published = PublishedBokeh();
  // The current master is taken from the entries as it is, although no camera has the id 90.
  EXPECT_EQ(published.currentMasterId, 90u);
  EXPECT_EQ(published.recommendedMasterId, c.expectedRecommended);
  // Bit i stands for position i in the configuration, not for the order by focal length. For 4.7,
  // 2.2, 6.9 at zoom 2, the mask 0b101 marks 4.7 and 6.9.
  EXPECT_EQ(published.activeCameraMask, c.expectedMask);
  for (uint32_t i = 0; i < c.cameraIds.size(); ++i) {
    const std::string line = "Active cameras camera id[" + std::to_string(c.cameraIds[i]) +
                             "], index [" + std::to_string(i) + "] Active[" +
                             std::to_string((c.expectedMask >> i) & 1) + "]";
    EXPECT_TRUE(log_.Contains(line)) << line << "\n" << log_.Dump();
  }
  // A crop width of 0 cannot be divided by. It is reported once, and the row expects the same
  // cameras as at zoom 1.
  const bool zeroCrop = c.cameraIds.size() == 3 && c.primaryCropWidth == 0;
  EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB", "primary camera: 10, usercropregion is 0"),
            zeroCrop ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DummyRtbMasterSelection, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MasterCase>& info) {
                           // Test names may hold only letters, digits and underscores, and the
                           // rows' names contain spaces and commas, so the index is used.
                           return "case" + std::to_string(info.index);
                         });

class DummyRtbPrimary : public DummyRtbTest {};

// Two entries carry the primary id: the later one's crop width decides.
TEST_F(DummyRtbPrimary, LaterOfTwoCamerasWithThePrimaryIdIsThePrimary) {
  Configure(PhysicalCameraConfigs().Camera(10, 4.7f).Camera(20, 2.2f).Camera(10, 6.9f).Primary(10),
            InputMapping());
  void* node = CreateNode();
  ASSERT_NE(node, nullptr);
  ImageBuffer input = Frame(0, 1);
  ImageBuffer output = Frame(0, 0);
  const InputBokeh bokeh =
      InputBokeh().Entry(0, 10, 10, 8000).Entry(1, 20, 10, 8000).Entry(2, 10, 10, 4000);
  ASSERT_EQ(Process(node, 1, bokeh, {input.list()}, output.list()), VekResultSuccess);
  // The first entry's zoom of 1 would give 0b011. The recommended id would be 10 either way, so
  // the mask is what tells them apart.
  EXPECT_EQ(PublishedBokeh().activeCameraMask, 0b101u);  // zoom 2: positions 0 and 2
}

}  // namespace
}  // namespace vek::dummyrtb_test
