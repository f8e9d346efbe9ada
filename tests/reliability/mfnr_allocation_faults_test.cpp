// The MFNR library's allocations failing one at a time, through a build of
// the library that only the tests have (the shipped one has no switch):
// each site answers as documented, the node stays usable or a later one
// works, and nothing leaks (LeakSanitizer in the asan build). A node's whole
// life, from creation to a served request, allocates at exactly these three
// places; a new site makes the last case fail until it gets its own row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mfnr_request_host.h"

namespace {

using vek::mfnr_test::Crop;

using FailAllocationFn = bool (*)(long number);

enum class Site { kNode, kLibraryName, kAlgoLock, kNone };

struct SiteCase {
  const char* name;
  long failingAllocation;  // counted from just before the first creation
  Site site;
};

void PrintTo(const SiteCase& c, std::ostream* os) { *os << c.name; }

class AllocationFaults : public vek::mfnr_test::MfnrRequestHost,
                         public ::testing::WithParamInterface<SiteCase> {
 protected:
  void SetUp() override {
    MfnrRequestHost::SetUp();
    failAllocation_ = library_->library().FunctionNamed<FailAllocationFn>("VekFailAllocation");
    ASSERT_NE(failAllocation_, nullptr);
  }
  std::string LibraryPath() const override {
    return vek::host::BuiltLibraryDir() + "/faults/com.ferol.node.mfnr.so";
  }

  // One request of a two-frame burst; whether the output holds its last frame.
  VekResult ProcessBurst(void* node, uint64_t frameNumber, bool* outputIsLastFrame) {
    std::vector<vek::host::ImageBuffer> burst;
    for (uint8_t k = 0; k < 2; ++k) {
      burst.push_back(vek::mfnr_test::Frame());
      burst.back().FillPattern(static_cast<uint8_t>(frameNumber + k));
    }
    vek::host::ImageBuffer output = vek::mfnr_test::Frame();
    const VekResult result =
        Process(node, frameNumber, vek::mfnr_test::Lists(burst), output.list());
    *outputIsLastFrame = vek::mfnr_test::SamePixels(output, burst.back());
    return result;
  }
  // A node that merges: created, configured, one request through the library.
  void ExpectWorkingNode(uint64_t frameNumber) {
    void* node = nullptr;
    ASSERT_EQ(Create(&node), VekResultSuccess);
    ASSERT_EQ(SetBufferInfo(node), VekResultSuccess);
    const int32_t processCalls = vek::mfnr_test::ReplacementCounts().processCalls;
    bool copied = false;
    EXPECT_EQ(ProcessBurst(node, frameNumber, &copied), VekResultSuccess);
    EXPECT_EQ(vek::mfnr_test::ReplacementCounts().processCalls, processCalls + 1);
    EXPECT_EQ(Destroy(node), VekResultSuccess);
  }
  size_t Errors(const char* text) const { return log_.CountAndroid(6, "VEKMFNR", text); }

  FailAllocationFn failAllocation_ = nullptr;
};

TEST_P(AllocationFaults, EachSiteAnswersAsDocumentedAndTheNextNodeWorks) {
  const SiteCase& c = GetParam();
  failAllocation_(c.failingAllocation);
  void* node = nullptr;
  const VekResult created = Create(&node);

  switch (c.site) {
    case Site::kNode:
      // No memory for the node: code 8 and no node for the host.
      EXPECT_EQ(created, VekResultNoMemory);
      EXPECT_EQ(node, nullptr);
      break;
    case Site::kLibraryName: {
      // No memory for the library's name: the node works without it and
      // copies the last frame.
      ASSERT_EQ(created, VekResultSuccess);
      EXPECT_EQ(Errors("LowLightShot FEROL_LOW_LIGHT_SHOT_LIB null"), 1u) << log_.Dump();
      EXPECT_EQ(Errors("MFNR library not loaded"), 1u);
      ASSERT_EQ(SetBufferInfo(node), VekResultSuccess);
      bool copied = false;
      EXPECT_EQ(ProcessBurst(node, 1, &copied), VekResultSuccess);
      EXPECT_TRUE(copied);
      EXPECT_EQ(Errors("the low-light library is not loaded: copying the last frame"), 1u);
      EXPECT_EQ(Destroy(node), VekResultSuccess);
      break;
    }
    case Site::kAlgoLock: {
      // No memory for the algo lock: the negotiation fails, requests are
      // refused until a later negotiation creates the lock.
      ASSERT_EQ(created, VekResultSuccess);
      EXPECT_EQ(SetBufferInfo(node), VekResultFailed);
      EXPECT_EQ(Errors("Mutex creation failed"), 1u) << log_.Dump();
      bool copied = false;
      EXPECT_EQ(ProcessBurst(node, 1, &copied), VekResultFailed);
      EXPECT_EQ(Errors("MFNR enabled without its algo lock"), 1u);
      ASSERT_EQ(SetBufferInfo(node), VekResultSuccess);
      EXPECT_EQ(ProcessBurst(node, 2, &copied), VekResultSuccess);
      EXPECT_EQ(vek::mfnr_test::ReplacementCounts().processCalls, 1);
      EXPECT_EQ(Destroy(node), VekResultSuccess);
      break;
    }
    case Site::kNone: {
      ASSERT_EQ(created, VekResultSuccess);
      ASSERT_EQ(SetBufferInfo(node), VekResultSuccess);
      bool copied = false;
      EXPECT_EQ(ProcessBurst(node, 1, &copied), VekResultSuccess);
      EXPECT_EQ(Destroy(node), VekResultSuccess);
      break;
    }
  }
  // Whether the armed failure was reached: only the last row goes past
  // every allocation a node's life makes.
  EXPECT_EQ(failAllocation_(0), c.site == Site::kNone) << "allocation " << c.failingAllocation;
  ExpectWorkingNode(10);
}

INSTANTIATE_TEST_SUITE_P(
    MfnrLibrary, AllocationFaults,
    ::testing::Values(SiteCase{"Node", 1, Site::kNode},
                      SiteCase{"LibraryName", 2, Site::kLibraryName},
                      SiteCase{"AlgoLock", 3, Site::kAlgoLock},
                      SiteCase{"NoFourthAllocation", 4, Site::kNone}),
    [](const ::testing::TestParamInfo<SiteCase>& info) { return info.param.name; });

}  // namespace
