/*
 * Runs the static helpers of VekNodeUtils and checks both what they return and what they ask of
 * the host. Tests that need a host take a RecordingNodeHost, which answers preset vendor tags and
 * metadata and keeps the tag queries it received. One metadata test installs its own callback
 * instead, which copies the request into file-level variables for the test to read after the call.
 * The remaining tests pass plain structs or measure time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "recording_node_host.h"
#include "hostinterface/node_utils.h"

namespace {

using vek::test::RecordingNodeHost;

TEST(NodeUtilsSetNodeInterface, CopiesTheTableAndAsksForTheNodeSection) {
  RecordingNodeHost host;
  host.DefineVendorTag("com.oph.node.dummyrtb", "", 0x80050000);
  VekNodeInterface copy{};
  // Starts at a value other than the expected 0x80050000, so the check below proves that the call
  // wrote it.
  uint32_t base = 7;
  EXPECT_EQ(VekNodeUtils::SetNodeInterface(host.Interface(), "com.oph.node.dummyrtb", &copy,
                                           &base),
            VekResultSuccess);
  EXPECT_EQ(std::memcmp(&copy, host.Interface(), sizeof(VekNodeInterface)), 0);
  EXPECT_EQ(base, 0x80050000u);
  // Asserted, not just expected: the next lines index element 0, which an empty list doesn't have.
  ASSERT_EQ(host.VendorTagQueries().size(), 1u);
  EXPECT_EQ(host.VendorTagQueries()[0].first, "com.oph.node.dummyrtb");
  EXPECT_EQ(host.VendorTagQueries()[0].second, "");
}

TEST(NodeUtilsSetNodeInterface, UnansweredSectionGivesBaseZeroAndNullArgumentsFive) {
  RecordingNodeHost host;
  host.FailVendorTag("com.ferol.node.mfnr", "", 9);
  VekNodeInterface copy{};
  // An unanswered section query still returns success and overwrites the 7 with 0, so a caller
  // learns of the absent section from the base, not from the result.
  uint32_t base = 7;
  EXPECT_EQ(VekNodeUtils::SetNodeInterface(host.Interface(), "com.ferol.node.mfnr", &copy, &base),
            VekResultSuccess);
  EXPECT_EQ(base, 0u);
  EXPECT_EQ(VekNodeUtils::SetNodeInterface(nullptr, "n", &copy, &base), VekResultInvalidArgument);
  EXPECT_EQ(VekNodeUtils::SetNodeInterface(host.Interface(), "n", nullptr, &base),
            VekResultInvalidArgument);
}

// Keeps the record a getMetadata call received, to check its every member.
MetadataAccessInfo g_seenInfo;
// First entry and first tag, copied by value during the call, so the checks needn't rely on
// storage behind the request that may end with it.
MetadataAccessEntry g_seenEntry;
uint32_t g_seenTag;
uint32_t g_value = 42;

// The entry is copied before data is set; in the other order the check for a null data pointer in
// the request would see &g_value.
VekResult RecordingGetMetadata(MetadataAccessInfo* info) {
  g_seenInfo = *info;
  g_seenEntry = info->entries[0];
  g_seenTag = info->tagList[0];
  info->entries[0].data = &g_value;
  return VekResultSuccess;
}

TEST(NodeUtilsGetMetaData, MakesOneReadOfOneTag) {
  VekNodeInterface iface{};
  iface.getMetadata = &RecordingGetMetadata;
  // A made-up address: it is only passed along and compared, so nothing on this path may
  // dereference it.
  void* const hostHandle = reinterpret_cast<void*>(0x1234);

  EXPECT_EQ(VekNodeUtils::GetMetaData(77, 0x28000001, 2, &iface, hostHandle), &g_value);
  EXPECT_EQ(g_seenInfo.size, 48u);
  EXPECT_EQ(g_seenInfo.hostHandle, hostHandle);
  EXPECT_EQ(g_seenInfo.tagCount, 1u);
  EXPECT_EQ(g_seenInfo.kind, 2u);
  EXPECT_EQ(g_seenTag, 0x28000001u);
  EXPECT_EQ(g_seenEntry.size, 0u);
  EXPECT_EQ(g_seenEntry.requestId, 77u);
  EXPECT_EQ(g_seenEntry.data, nullptr);
  EXPECT_EQ(g_seenEntry.count, 0u);

  // The static variant takes no kind but reaches the same callback, with its first argument again
  // arriving as the request id.
  EXPECT_EQ(VekNodeUtils::GetStaticMetaData(3, 0x70080005, &iface, hostHandle), &g_value);
  EXPECT_EQ(g_seenEntry.requestId, 3u);
  EXPECT_EQ(g_seenTag, 0x70080005u);
}

TEST(NodeUtilsGetMetaData, AbsentTagGivesNull) {
  RecordingNodeHost host;
  host.SetMetadataValue<uint32_t>(0, 0x20000005, 9);
  // One tag above the stored one, so a value under a neighbouring tag must not count as a match.
  EXPECT_EQ(VekNodeUtils::GetMetaData(0, 0x20000006, 2, host.Interface(), nullptr), nullptr);
  const void* data = VekNodeUtils::GetMetaData(0, 0x20000005, 2, host.Interface(), nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(*static_cast<const uint32_t*>(data), 9u);
}

TEST(NodeUtilsQueryVendorTag, HandsTheDefinitionsToTheQuery) {
  const VekVendorTagInfo info{};
  VekQueryVendorTag query{};
  query.size = sizeof(query);
  EXPECT_EQ(VekNodeUtils::QueryVendorTag(&query, &info), VekResultSuccess);
  // Compares addresses: the query points at the caller's definitions, which therefore have to
  // outlive it.
  EXPECT_EQ(query.vendorTagInfo, &info);
  EXPECT_EQ(VekNodeUtils::QueryVendorTag(nullptr, &info), VekResultInvalidArgument);
}

TEST(NodeUtilsDefaultBufferNegotiation, PassesTheSixSizesThroughAndKeepsAlignments) {
  // The 99 lands in reserved24 and is non-zero so that the zero expected in each port shows it
  // isn't passed on.
  BufferSizeRequirement downstream{640, 480, 4000, 3000, 1920, 1080, 99, {{64, 32}, {64, 16}}};
  OutputPortBufferOptions output{};
  output.downstream = &downstream;
  output.requirement.alignment[0] = {512, 2};
  InputPortBufferOptions inputs[2] = {};
  inputs[1].requirement.alignment[1] = {128, 4};
  VekNodeQueryBufferInfo info{};
  info.size = sizeof(info);
  info.outputOptions = &output;
  info.numInputPorts = 2;
  info.inputOptions = inputs;

  EXPECT_EQ(VekNodeUtils::DefaultBufferNegotiation(&info), VekResultSuccess);
  for (const BufferSizeRequirement* requirement :
       {&output.requirement, &inputs[0].requirement, &inputs[1].requirement}) {
    EXPECT_EQ(requirement->minWidth, 640u);
    EXPECT_EQ(requirement->minHeight, 480u);
    EXPECT_EQ(requirement->maxWidth, 4000u);
    EXPECT_EQ(requirement->maxHeight, 3000u);
    EXPECT_EQ(requirement->optWidth, 1920u);
    EXPECT_EQ(requirement->optHeight, 1080u);
    EXPECT_EQ(requirement->reserved24, 0u);
  }
  EXPECT_EQ(output.requirement.alignment[0].stride, 512u);
  EXPECT_EQ(output.requirement.alignment[0].scanline, 2u);
  // This port set no alignment, and it stays 0 instead of taking the downstream stride of 64.
  EXPECT_EQ(inputs[0].requirement.alignment[0].stride, 0u);
  EXPECT_EQ(inputs[1].requirement.alignment[1].stride, 128u);
  EXPECT_EQ(inputs[1].requirement.alignment[1].scanline, 4u);
}

TEST(NodeUtilsSleepMicroseconds, SleepsAtLeastThatLong) {
  // The steady clock can't be set back during the sleep. Only a lower bound is checked, since a
  // scheduler may wake the thread late.
  const auto start = std::chrono::steady_clock::now();
  VekNodeUtils::SleepMicroseconds(20000);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(20000));
}

}  // namespace
