// The library's entry, capability and vendor-tag callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "dummyrtb_host.h"

namespace vek::dummyrtb_test {
namespace {

// Loads the built library, hands its entry a callback table and checks what ends up in the table,
// the return codes and the captured log. The plain tests load the library and build the table
// themselves, so they control its size and version; the fixture tests call the callbacks through
// the ready table_ and read log_. Two rules recur: a record that is too short gives
// VekResultFailed, and a null argument gives VekResultInvalidArgument. The two host functions here
// are never called: their addresses mark slots that the entry has to leave alone.
VekResult HostOwnedCallback(void*) { return 42; }
VekResult HostOwnedFlush(VekNodeFlushRequestInfo*) { return 43; }

TEST(DummyRtbEntry, FillsTheNineSlotsAndLeavesTheHostsOwn) {
  std::string error;
  auto library =
      vek::host::NodeLibrary::Load(vek::host::BuiltLibraryPath("com.oph.node.dummyrtb.so"), &error);
  ASSERT_NE(library, nullptr) << error;
  VekNodeCallbackTable table{};
  // 160 bytes is accepted here, while the next test has 152 refused. The minor version 9 does not
  // cause a refusal and must come back as 0, which shows that the entry writes the version fields
  // itself.
  table.size = 160;
  table.minorVersion = 9;
  table.postPipelineCreate = &HostOwnedCallback;
  table.flushRequest = &HostOwnedFlush;
  vek::test::LogCapture log;
  library->entry()(&table);

  EXPECT_EQ(table.majorVersion, 0u);
  EXPECT_EQ(table.minorVersion, 0u);
  // The slots have different function types, so they are cast to one pointer type to be checked in
  // a single loop.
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
  // A host may fill its own slots before calling the entry. Clearing or replacing them would lose
  // its callbacks, and the slots it left null must stay null as well.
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
      vek::host::NodeLibrary::Load(vek::host::BuiltLibraryPath("com.oph.node.dummyrtb.so"), &error);
  ASSERT_NE(library, nullptr) << error;
  // Each row breaks one condition: the first has major version 1 with a good size, the second a
  // good version with a size of 152. Both are reported with the version message.
  const struct {
    uint32_t size;
    uint32_t majorVersion;
    const char* message;
  } cases[] = {
      {160, 1, "Vek API major version doesn't match (1:3) vs (0:0)"},
      {152, 0, "Vek API major version doesn't match (0:3) vs (0:0)"},
  };
  for (const auto& c : cases) {
    vek::test::LogCapture log;
    VekNodeCallbackTable table{};
    table.size = c.size;
    table.majorVersion = c.majorVersion;
    // The minor version shows up in the message, as in (1:3), but is not the reason for the
    // refusal.
    table.minorVersion = 3;
    // Compared byte for byte afterwards, so a refusing entry may not have filled some slots or
    // changed the version before it gave up.
    VekNodeCallbackTable before = table;
    library->entry()(&table);
    EXPECT_EQ(std::memcmp(&table, &before, sizeof(table)), 0) << c.size;
    // Priority 6 is the error level of the Android log.
    EXPECT_EQ(log.CountAndroid(6, "VEKDUMMYRTB", c.message), 1u) << log.Dump();
  }
  vek::test::LogCapture log;
  library->entry()(nullptr);
  EXPECT_EQ(log.CountAndroid(6, "VEKDUMMYRTB", "Invalid Argument: "), 1u) << log.Dump();
}

class DummyRtbCallbacks : public DummyRtbTest {};

TEST_F(DummyRtbCallbacks, CapsAnnounceSevenFromEightBytesOn) {
  // 8 is the boundary: this size is accepted, and the 7 below is refused with the mask still at 0.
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

// Every callback's record check is written once; its error line still names
// the callback that refused the record, so a reader of the log finds it.
TEST_F(DummyRtbCallbacks, RecordRefusalsNameTheirOwnCallback) {
  ConfigureTwoCameras();
  void* node = CreateNode();
  ASSERT_NE(node, nullptr);
  // Drops whatever setup and creation logged, because the lines are later matched to the cases by
  // position.
  log_.Clear();

  VekNodeCapsInfo caps{7, 0};
  VekNodeCreateInfo create = CreateRecord();
  // 71 is one byte short of the 72 that creation accepts; likewise 7 for the capabilities and 15
  // for destruction sit just under sizes that pass elsewhere.
  create.size = 71;
  VekNodedestroyInfo destroy{15, {}, node};
  VekNodeQueryBufferInfo query{};
  query.size = 47;
  query.nodeHandle = node;
  VekNodeSetBufferPropertiesInfo properties{};
  properties.size = 39;
  properties.nodeHandle = node;
  VekNodeProcessRequestInfo request{};
  request.size = 103;
  request.nodeHandle = node;
  // The callbacks run while this array is initialized. A braced list is evaluated from left to
  // right, so line i in the log belongs to case i.
  const struct {
    VekResult result;
    const char* callback;
    const char* message;
  } cases[] = {
      {table_->getCapabilities(&caps), "DummyRTBNodeGetCaps", "VEKNODECAPSINFO"},
      {table_->create(&create), "DummyRTBNodeCreate", "VEKNODECREATEINFO"},
      {table_->destroy(&destroy), "DummyRTBNodeDestroy", "VEKNODEDESTROYINFO"},
      {table_->queryBufferInfo(&query), "DummyRTBNodeQueryBufferInfo", "VEKNODEQUERYBUFFERINFO"},
      {table_->setBufferInfo(&properties), "DummyRTBNodeSetBufferInfo",
       "VEKNODESETBUFFERPROPERTIESINFO"},
      {table_->processRequest(&request), "DummyRTBNodeProcRequest", "VEKNODEPROCESSREQUESTINFO"},
  };
  const std::vector<vek::test::LogLine> lines = log_.AndroidLines();
  // Asserted before the loop, which would otherwise index past the captured lines. It also means
  // one line for each refusal.
  ASSERT_EQ(lines.size(), std::size(cases)) << log_.Dump();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].callback);
    EXPECT_EQ(cases[i].result, VekResultFailed);
    // regex_match has to cover the whole message, including its final newline. The source line
    // number is left open, so moving code in the library does not break the test.
    EXPECT_TRUE(std::regex_match(lines[i].message,
                                 std::regex(std::string("dummyrtb_entry\\.cpp:[0-9]+ ") +
                                            cases[i].callback + "\\(\\): " + cases[i].message +
                                            " is smaller than expected\n")))
        << lines[i].message;
  }
  // The same refusals also reach a second log with its own layout. Their number is checked for all
  // six, the exact text for the last one.
  const std::vector<vek::test::LogLine> vekLines = log_.VekLogLines();
  ASSERT_EQ(vekLines.size(), std::size(cases)) << log_.Dump();
  EXPECT_TRUE(std::regex_match(
      vekLines.back().message,
      std::regex("\\[ERROR  \\] I dummyrtb_entry\\.cpp DummyRTBNodeProcRequest:[0-9]+ "
                 "VEKNODEPROCESSREQUESTINFO is smaller than expected")))
      << vekLines.back().message;
}

TEST(DummyRtbEntry, TableRefusalNamesTheEntry) {
  std::string error;
  auto library =
      vek::host::NodeLibrary::Load(vek::host::BuiltLibraryPath("com.oph.node.dummyrtb.so"), &error);
  ASSERT_NE(library, nullptr) << error;
  VekNodeCallbackTable table{};
  // With both versions at 0, the size alone causes the refusal, so the message prints 0:0 on both
  // sides.
  table.size = 152;
  vek::test::LogCapture log;
  library->entry()(&table);
  const std::vector<vek::test::LogLine> lines = log.AndroidLines();
  ASSERT_EQ(lines.size(), 1u) << log.Dump();
  EXPECT_TRUE(std::regex_match(lines[0].message,
                               std::regex("dummyrtb_entry\\.cpp:[0-9]+ VekNodeEntry\\(\\): Vek API "
                                          "major version doesn't match \\(0:0\\) vs \\(0:0\\)\n")))
      << lines[0].message;
}

// The host utility's answer to a registration comes back to the host as it is.
TEST_F(DummyRtbCallbacks, SetNodeInterfacePassesAFailingResultThrough) {
  EXPECT_EQ(table_->setNodeInterface(nullptr), VekResultInvalidArgument);
}

TEST_F(DummyRtbCallbacks, VendorTagQueryAnswersTheNodesFourTags) {
  // The answer comes back as a pointer in the record, which starts as null so that the check below
  // proves the callback set it.
  VekQueryVendorTag query{sizeof(VekQueryVendorTag), {}, nullptr};
  ASSERT_EQ(table_->queryVendorTag(&query), VekResultSuccess);
  const VekVendorTagInfo* info = query.vendorTagInfo;
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->numSections, 1u);
  const VekVendorTagSectionData& section = info->sections[0];
  EXPECT_STREQ(section.sectionName, "com.oph.node.dummyrtb");
  EXPECT_EQ(section.firstTagIndex, 0u);
  // Must hold before the loop reads four tags from the section.
  ASSERT_EQ(section.numTags, 4u);
  EXPECT_EQ(section.reserved24, 0xFFFFFFFFu);
  // Tags are compared by position, so their order counts as well as their names. FrameDimension is
  // the one tag here with a count of 2.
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
}  // namespace vek::dummyrtb_test
