// The entry function and the record checks of every installed callback.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "mfnr_node_host.h"

namespace {

using vek::mfnr_test::MfnrNodeHost;

// A table whose every byte the host set to a pattern before the entry.
struct PatternedTable {
  // The pattern goes in first and the header fields over it. The snapshot in original is taken
  // last, so it holds the header too, and a comparison with it notices a changed size or version
  // as well as a changed slot.
  explicit PatternedTable(uint32_t size, uint32_t majorVersion) {
    // 0xA5 in every byte makes each slot start as a value that is neither null nor a plausible
    // function. A slot that was skipped and a slot that was cleared can therefore be told apart.
    std::memset(&table, 0xA5, sizeof(table));
    table.size = size;
    table.majorVersion = majorVersion;
    // The value must differ from the 0 that a successful entry writes, or the check of
    // minorVersion could not show that the entry wrote it.
    table.minorVersion = 3;
    std::memcpy(&original, &table, sizeof(table));
  }
  // Slots start after a 16-byte header and are 8 bytes apart: slot 15 lies at 16 + 8 * 15 = 136.
  // The bytes are copied out because the callbacks have different function types and are only
  // compared as addresses here.
  void* Slot(int index) const {
    void* slot;
    std::memcpy(&slot, reinterpret_cast<const uint8_t*>(&table) + 16 + 8 * index, sizeof(slot));
    return slot;
  }
  void* OriginalSlot(int index) const {
    void* slot;
    std::memcpy(&slot, reinterpret_cast<const uint8_t*>(&original) + 16 + 8 * index,
                sizeof(slot));
    return slot;
  }
  VekNodeCallbackTable table;
  VekNodeCallbackTable original;
};

TEST_F(MfnrNodeHost, EntryFillsExactlyTheTenCallbackSlots) {
  // 160 is the 16-byte header plus 18 slots of 8 bytes, so the two slot lists below, ten and eight
  // long, name every slot from 0 to 17 exactly once.
  PatternedTable patterned(160, 0);
  library_->entry()(&patterned.table);
  EXPECT_EQ(patterned.table.size, 160u);
  EXPECT_EQ(patterned.table.majorVersion, 0u);
  EXPECT_EQ(patterned.table.minorVersion, 0u);
  for (int slot : {0, 2, 3, 4, 5, 6, 7, 9, 14, 15}) {
    EXPECT_NE(patterned.Slot(slot), patterned.OriginalSlot(slot)) << "slot " << slot;
    EXPECT_NE(patterned.Slot(slot), nullptr) << "slot " << slot;
  }
  // These slots must keep the pattern. An entry that cleared the whole table before filling it
  // would pass the first loop and fail here.
  for (int slot : {1, 8, 10, 11, 12, 13, 16, 17}) {
    EXPECT_EQ(patterned.Slot(slot), patterned.OriginalSlot(slot)) << "slot " << slot;
  }
}

TEST_F(MfnrNodeHost, EntryLeavesATableOfAnotherVersionOrTooSmallUntouched) {
  struct Case {
    uint32_t size;
    uint32_t majorVersion;
    const char* message;
  };
  // The second case has the right major version and is 8 bytes, one slot, short of 160. It is
  // still reported with the version message, so that text alone does not tell which of the two
  // checks refused the table.
  for (const Case& c : {Case{160, 1, "Vek API major version doesn't match (1:3) vs (0:0)"},
                        Case{152, 0, "Vek API major version doesn't match (0:3) vs (0:0)"}}) {
    log_.Clear();
    PatternedTable patterned(c.size, c.majorVersion);
    library_->entry()(&patterned.table);
    // The comparison covers the header, so a refused table also keeps its minor version 3 instead
    // of getting the library's 0.
    EXPECT_EQ(std::memcmp(&patterned.table, &patterned.original, sizeof(patterned.table)), 0)
        << c.size << "/" << c.majorVersion;
    EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", c.message), 1u) << log_.Dump();
  }
}

TEST_F(MfnrNodeHost, EntryWithoutTableOnlyLogs) {
  library_->entry()(nullptr);
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "Invalid Argument: "), 1u) << log_.Dump();
  // The table check is shared by both libraries; the line names the entry.
  const std::vector<vek::test::LogLine> lines = log_.AndroidLines();
  // This has to stop the test on a mismatch, since lines[0] is read next.
  ASSERT_EQ(lines.size(), 1u) << log_.Dump();
  // rfind with start position 0 can only match at the beginning, so this is a test that the
  // message starts with the file name.
  EXPECT_EQ(lines[0].message.rfind("mfnr_node_entry.cpp:", 0), 0u) << lines[0].message;
  EXPECT_NE(lines[0].message.find(" VekNodeEntry(): Invalid Argument: "), std::string::npos)
      << lines[0].message;
}

// The host utility's answer to a registration comes back to the host as it is.
TEST_F(MfnrNodeHost, SetNodeInterfacePassesAFailingResultThrough) {
  EXPECT_EQ(table_->setNodeInterface(nullptr), VekResultInvalidArgument);
}

// One callback driven with a record of a given size (0 = no record at all).
struct RecordCase {
  // Label for failure output. The tests also compare it with "create" and "destroy" to treat those
  // two cases apart, so renaming either label changes what is tested.
  const char* callback;
  const char* function;  // the callback's own name, which its error lines carry
  // The smallest size the callback accepts. The tests use this value and the one just below it, so
  // it has to be the exact boundary.
  uint32_t minimumSize;
  const char* missingMessage;
  const char* sizeMessage;
  // With record false the callback gets a null pointer, and size and nodeHandle have no effect.
  std::function<VekResult(VekNodeCallbackTable*, void* nodeHandle, uint32_t size, bool record)>
      call;
};

// The member pointer lets one helper fill the node handle of record types that share no base and
// do not all give that field the same name.
template <typename Record>
VekResult CallWith(VekResult (*callback)(Record*), void* Record::*handle, void* nodeHandle,
                   uint32_t size, bool record) {
  // The record is always a complete object and size is only the value it claims. A size below the
  // minimum therefore never makes the callback read past real memory.
  Record info{};
  info.size = size;
  if (handle != nullptr) info.*handle = nodeHandle;
  return callback(record ? &info : nullptr);
}

std::vector<RecordCase> RecordCases() {
  return {
      {"create", "MFNRNodeCreate", 72, "Invalid argument: pCreateInfo is NULL",
       "VEKNODECREATEINFO is smaller than expected",
       [](VekNodeCallbackTable* t, void*, uint32_t size, bool record) {
         // Creation cannot go through CallWith: its record takes the host's handle in and gives
         // the node's handle back, so the node argument is unused.
         VekNodeCreateInfo info{};
         info.size = size;
         info.hostHandle = vek::mfnr_test::HostHandle();
         const VekResult result = t->create(record ? &info : nullptr);
         // The handle starts null, so a non-null one means that a node was made. It is destroyed
         // here because the caller only sees the result and could not release it.
         if (info.nodeHandle != nullptr) {
           VekNodedestroyInfo destroy{16, {}, info.nodeHandle};
           t->destroy(&destroy);
         }
         return result;
       }},
      {"destroy", "MFNRNodeDestroy", 16, "Invalid argument: pDestroyInfo is NULL",
       "VEKNODEDESTROYINFO is smaller than expected",
       [](VekNodeCallbackTable* t, void* node, uint32_t size, bool record) {
         // CallWith fills a local record, so what destroy writes back into it is lost. The test of
         // the minimum size therefore builds its own destroy record.
         return CallWith(t->destroy, &VekNodedestroyInfo::nodeHandle, node, size, record);
       }},
      {"queryBufferInfo", "MFNRNodeQueryBufferInfo", 48, "Invalid argument",
       "VEKNODEQUERYBUFFERINFO is smaller than expected",
       [](VekNodeCallbackTable* t, void* node, uint32_t size, bool record) {
         return CallWith(t->queryBufferInfo, &VekNodeQueryBufferInfo::nodeHandle, node, size,
                         record);
       }},
      {"setBufferInfo", "MFNRNodeSetBufferInfo", 40, "Invalid argument",
       "VEKNODESETBUFFERPROPERTIESINFO is smaller than expected",
       [](VekNodeCallbackTable* t, void* node, uint32_t size, bool record) {
         // The host names the negotiated format in every properties record.
         VekBufferFormat format{640, 480};
         VekNodeSetBufferPropertiesInfo info{};
         info.size = size;
         info.nodeHandle = node;
         // The format is a local of this lambda, so the pointer is valid only until the call
         // returns.
         info.formatInfo = &format;
         return t->setBufferInfo(record ? &info : nullptr);
       }},
      {"processRequest", "MFNRNodeProcRequest", 104, "Invalid argument",
       "VEKNODEPROCESSREQUESTINFO is smaller than expected",
       [](VekNodeCallbackTable* t, void* node, uint32_t size, bool record) {
         return CallWith(t->processRequest, &VekNodeProcessRequestInfo::nodeHandle, node, size,
                         record);
       }},
      {"flushRequest", "MFNRNodeFlushRequest", 24, "Invalid argument",
       "VEKNODEFLUSHREQUESTINFO is smaller than expected",
       [](VekNodeCallbackTable* t, void* node, uint32_t size, bool record) {
         return CallWith(t->flushRequest, &VekNodeFlushRequestInfo::nodeHandle, node, size,
                         record);
       }},
      {"getFlushResponseTime", "MFNRNodeGetFlushResponseTime", 24, "Invalid argument",
       "VEKNODERESPONSEINFO is smaller than expected",
       [](VekNodeCallbackTable* t, void* node, uint32_t size, bool record) {
         return CallWith(t->getFlushResponseTime, &VekNodeResponseInfo::hVekSession, node, size,
                         record);
       }},
  };
}

TEST_F(MfnrNodeHost, RecordOneByteBelowItsMinimumIsRefusedWithOne) {
  // One node serves all cases, which works only because each call is refused. Even destroy, called
  // with size 15, must leave the node alive, and the successful Destroy at the end confirms it.
  void* node = nullptr;
  ASSERT_EQ(Create(&node), VekResultSuccess);
  for (const RecordCase& c : RecordCases()) {
    log_.Clear();
    // A short record gives VekResultFailed, while a null record or handle gives
    // VekResultInvalidArgument. The host can tell the two apart by the result.
    EXPECT_EQ(c.call(table_, node, c.minimumSize - 1, true), VekResultFailed) << c.callback;
    EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", c.sizeMessage), 1u) << c.callback << log_.Dump();
    // The check is shared; the line names the callback that refused.
    const std::string place = std::string(" ") + c.function + "(): " + c.sizeMessage;
    EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "mfnr_node_entry.cpp:"), 1u) << log_.Dump();
    EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", place), 1u) << log_.Dump();
  }
  EXPECT_EQ(Destroy(node), VekResultSuccess);
}

TEST_F(MfnrNodeHost, RecordAtItsMinimumPassesTheSizeCheck) {
  for (const RecordCase& c : RecordCases()) {
    if (std::string(c.callback) == "destroy") continue;  // below, on its own node
    void* node = nullptr;
    ASSERT_EQ(Create(&node), VekResultSuccess);
    log_.Clear();
    // The result is ignored on purpose: a zeroed record, such as a process request without
    // buffers, may be refused for other reasons. Only the absence of the size and null messages is
    // checked.
    c.call(table_, node, c.minimumSize, true);
    EXPECT_EQ(log_.Count(c.sizeMessage), 0u) << c.callback << log_.Dump();
    EXPECT_EQ(log_.Count(c.missingMessage), 0u) << c.callback << log_.Dump();
    Destroy(node);
  }
  void* node = nullptr;
  ASSERT_EQ(Create(&node), VekResultSuccess);
  VekNodedestroyInfo destroy{};
  destroy.size = 16;
  destroy.nodeHandle = node;
  EXPECT_EQ(table_->destroy(&destroy), VekResultSuccess);
  // Destroy clears the handle in the caller's record, so the host is not left holding the handle
  // of a node that is gone.
  EXPECT_EQ(destroy.nodeHandle, nullptr);
}

TEST_F(MfnrNodeHost, MissingRecordOrNodeHandleIsAnInvalidArgument) {
  void* node = nullptr;
  ASSERT_EQ(Create(&node), VekResultSuccess);
  for (const RecordCase& c : RecordCases()) {
    log_.Clear();
    EXPECT_EQ(c.call(table_, node, c.minimumSize, false), VekResultInvalidArgument) << c.callback;
    // A create record has no node handle to leave out, so only the null record applies to it.
    if (std::string(c.callback) != "create") {
      EXPECT_EQ(c.call(table_, nullptr, c.minimumSize, true), VekResultInvalidArgument)
          << c.callback;
    }
    // At least one, not exactly one, because up to two refused calls were made since the log was
    // cleared and both may write the same text.
    EXPECT_GE(log_.CountAndroid(6, "VEKMFNR", c.missingMessage), 1u) << c.callback << log_.Dump();
  }
  // This callback takes the node handle itself instead of a record, so it does not fit the table
  // of record cases.
  EXPECT_EQ(table_->postPipelineCreate(nullptr), VekResultInvalidArgument);
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "Invalid Vek Handle."), 1u);
  EXPECT_EQ(Destroy(node), VekResultSuccess);
}

TEST_F(MfnrNodeHost, CapsPostPipelineAndFlushOnlyAnswer) {
  void* node = nullptr;
  ASSERT_EQ(Create(&node), VekResultSuccess);
  // Taken after Create, so library calls made during creation do not count against the callbacks
  // under test.
  const LowLightShotCallCounts before = vek::mfnr_test::ReplacementCounts();

  VekNodeCapsInfo caps{8, 0xCAFE};
  EXPECT_EQ(table_->getCapabilities(&caps), VekResultSuccess);
  // The mask comes back as the host set it: the callback succeeds without writing to the record.
  EXPECT_EQ(caps.nodeCapsMask, 0xCAFEu);
  EXPECT_EQ(table_->postPipelineCreate(node), VekResultSuccess);

  log_.Clear();
  // The id is larger than 32 bits can hold. Cut to 32 bits it would be logged as 3755744309, and
  // the two counts below would be 0.
  VekNodeFlushRequestInfo flush{24, {}, node, 12345678901ull};
  EXPECT_EQ(table_->flushRequest(&flush), VekResultSuccess);
  EXPECT_EQ(log_.Count("Calling algo Flush for request Id 12345678901 from node"), 1u)
      << log_.Dump();
  EXPECT_EQ(log_.Count("Algo Flush done for request Id 12345678901 from node"), 1u);

  const LowLightShotCallCounts after = vek::mfnr_test::ReplacementCounts();
  EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0) << "flush called the library";
  EXPECT_EQ(Destroy(node), VekResultSuccess);
}

TEST_F(MfnrNodeHost, FlushResponseTimeIsTwoSecondsForAnExactRecord) {
  void* node = nullptr;
  ASSERT_EQ(Create(&node), VekResultSuccess);
  VekNodeResponseInfo response{24, {}, node, 0};
  EXPECT_EQ(table_->getFlushResponseTime(&response), VekResultSuccess);
  EXPECT_EQ(response.responseTime, 2000u);

  // A larger record is refused as well and its time left alone.
  uint8_t larger[32] = {};
  // The 7 is a marker that shows whether the refused call wrote a time. The record is copied into
  // a 32-byte array so that the size it claims is backed by memory.
  VekNodeResponseInfo header{32, {}, node, 7};
  std::memcpy(larger, &header, sizeof(header));
  EXPECT_EQ(table_->getFlushResponseTime(reinterpret_cast<VekNodeResponseInfo*>(larger)),
            VekResultFailed);
  EXPECT_EQ(reinterpret_cast<VekNodeResponseInfo*>(larger)->responseTime, 7u);
  EXPECT_EQ(Destroy(node), VekResultSuccess);
}

}  // namespace
