// The library's entry, capability and vendor-tag callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dummyrtb_host.h"

namespace dummyrtbtest {
namespace {

VekResult HostOwnedCallback(void*) { return 42; }
VekResult HostOwnedFlush(VekNodeFlushRequestInfo*) { return 43; }

TEST(DummyRtbEntry, FillsTheNineSlotsAndLeavesTheHostsOwn) {
  std::string error;
  auto library =
      vektest::NodeLibrary::Load(vektest::BuiltLibraryPath("com.oph.node.dummyrtb.so"), &error);
  ASSERT_NE(library, nullptr) << error;
  VekNodeCallbackTable table{};
  table.size = 160;
  table.minorVersion = 9;
  table.postPipelineCreate = &HostOwnedCallback;
  table.flushRequest = &HostOwnedFlush;
  vektest::LogCapture log;
  library->entry()(&table);

  EXPECT_EQ(table.majorVersion, 0u);
  EXPECT_EQ(table.minorVersion, 0u);
  const void* const installed[] = {reinterpret_cast<void*>(table.getCapabilities),
                                   reinterpret_cast<void*>(table.queryVendorTag),
                                   reinterpret_cast<void*>(table.create),
                                   reinterpret_cast<void*>(table.destroy),
                                   reinterpret_cast<void*>(table.queryBufferInfo),
                                   reinterpret_cast<void*>(table.setBufferInfo),
                                   reinterpret_cast<void*>(table.processRequest),
                                   reinterpret_cast<void*>(table.setNodeInterface),
                                   reinterpret_cast<void*>(table.getFlushResponseTime)};
  for (const void* slot : installed) {
    EXPECT_NE(slot, nullptr);
  }
  EXPECT_EQ(table.postPipelineCreate, &HostOwnedCallback);
  EXPECT_EQ(table.flushRequest, &HostOwnedFlush);
  EXPECT_EQ(table.slot8, nullptr);
  EXPECT_EQ(table.slot10, nullptr);
  EXPECT_EQ(table.slot16, nullptr);
  EXPECT_TRUE(log.Lines().empty()) << log.Dump();
}

TEST(DummyRtbEntry, RefusesAWrongVersionOrSmallTable) {
  std::string error;
  auto library =
      vektest::NodeLibrary::Load(vektest::BuiltLibraryPath("com.oph.node.dummyrtb.so"), &error);
  ASSERT_NE(library, nullptr) << error;
  const struct {
    uint32_t size;
    uint32_t majorVersion;
    const char* message;
  } cases[] = {
      {160, 1, "Vek API major version doesn't match (1:3) vs (0:0)"},
      {152, 0, "Vek API major version doesn't match (0:3) vs (0:0)"},
  };
  for (const auto& c : cases) {
    vektest::LogCapture log;
    VekNodeCallbackTable table{};
    table.size = c.size;
    table.majorVersion = c.majorVersion;
    table.minorVersion = 3;
    VekNodeCallbackTable before = table;
    library->entry()(&table);
    EXPECT_EQ(std::memcmp(&table, &before, sizeof(table)), 0) << c.size;
    EXPECT_EQ(log.CountAndroid(6, "VEKDUMMYRTB", c.message), 1u) << log.Dump();
  }
  vektest::LogCapture log;
  library->entry()(nullptr);
  EXPECT_EQ(log.CountAndroid(6, "VEKDUMMYRTB", "Invalid Argument: "), 1u) << log.Dump();
}

class DummyRtbCallbacks : public DummyRtbTest {};

TEST_F(DummyRtbCallbacks, CapsAnnounceSevenFromEightBytesOn) {
  VekNodeCapsInfo caps{8, 0};
  EXPECT_EQ(table_->getCapabilities(&caps), VekResultSuccess);
  EXPECT_EQ(caps.nodeCapsMask, 7u);

  VekNodeCapsInfo small{7, 0};
  EXPECT_EQ(table_->getCapabilities(&small), VekResultFailed);
  EXPECT_EQ(small.nodeCapsMask, 0u);
  EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB", "VEKNODECAPSINFO is smaller than expected"), 1u);

  EXPECT_EQ(table_->getCapabilities(nullptr), VekResultInvalidArgument);
  EXPECT_TRUE(log_.Contains("Invalid argument: pCapsInfo is NULL"));
}

TEST_F(DummyRtbCallbacks, VendorTagQueryAnswersTheNodesFourTags) {
  VekQueryVendorTag query{sizeof(VekQueryVendorTag), {}, nullptr};
  ASSERT_EQ(table_->queryVendorTag(&query), VekResultSuccess);
  const VekVendorTagInfo* info = query.vendorTagInfo;
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->numSections, 1u);
  const VekVendorTagSectionData& section = info->sections[0];
  EXPECT_STREQ(section.sectionName, "com.oph.node.dummyrtb");
  EXPECT_EQ(section.firstTagIndex, 0u);
  ASSERT_EQ(section.numTags, 4u);
  EXPECT_EQ(section.reserved24, 0xFFFFFFFFu);
  const struct {
    const char* name;
    uint64_t type;
    uint64_t count;
  } expected[] = {{"SupportedFeature", 1, 1},
                  {"CurrentMode", 0, 1},
                  {"ProcessedFrameNumber", 3, 1},
                  {"FrameDimension", 1, 2}};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(section.tags[i].name, expected[i].name);
    EXPECT_EQ(section.tags[i].type, expected[i].type) << expected[i].name;
    EXPECT_EQ(section.tags[i].count, expected[i].count) << expected[i].name;
  }
}

}  // namespace
}  // namespace dummyrtbtest
