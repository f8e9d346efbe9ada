// Buffer negotiation: the default answer or a refusal by caps word, and the
// frame size that requests publish.
#include <gtest/gtest.h>

#include "dummyrtb_host.h"

namespace vek::dummyrtb_test {
namespace {

// Each test gets a fresh host from the base set-up and then the two-camera configuration, which
// has to be in place before CreateNode is called.
class DummyRtbNegotiation : public DummyRtbTest {
 protected:
  void SetUp() override {
    DummyRtbTest::SetUp();
    ConfigureTwoCameras();
  }
  // A query whose downstream consumer asks for 640 x 480.
  struct Query {
    BufferSizeRequirement downstream{640, 480, 640, 480, 640, 480, 0, {}};
    OutputPortBufferOptions output{};
    VekNodeQueryBufferInfo info{};
  };
  // Links the parts of one Query to each other by address, so the query has to stay where it is
  // until the call returns. The size of 48 is the smallest one accepted: QueryRecordChecks shows
  // 47 refused.
  void Prepare(Query& query, void* node) {
    query.output.downstream = &query.downstream;
    query.info.size = 48;
    query.info.nodeHandle = node;
    query.info.outputOptions = &query.output;
  }
};

TEST_F(DummyRtbNegotiation, QueryAnswersByTheWholeCapsWord) {
  // The word is compared as a whole, not bit by bit: 2 and 4 are each refused, yet 6, which holds
  // both bits, succeeds. A refused query leaves minWidth at 0.
  const struct {
    uint32_t caps;
    VekResult result;
    uint32_t outputMinWidth;  // 640 when the host's default negotiation ran
  } cases[] = {{0, VekResultSuccess, 640},
               {1, VekResultSuccess, 640},
               {6, VekResultSuccess, 640},
               {2, VekResultUnsupported, 0},
               {4, VekResultUnsupported, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caps);
    void* node = CreateNode(c.caps);
    ASSERT_NE(node, nullptr);
    Query query;
    Prepare(query, node);
    EXPECT_EQ(table_->queryBufferInfo(&query.info), c.result);
    EXPECT_EQ(query.output.requirement.minWidth, c.outputMinWidth);
  }
  // A refusal by caps is a regular answer, so it writes no Android log line.
  EXPECT_TRUE(log_.AndroidLines().empty()) << log_.Dump();
}

TEST_F(DummyRtbNegotiation, QueryRecordChecks) {
  void* node = CreateNode();
  Query query;
  Prepare(query, node);
  // One byte short of the minimum. The minWidth of 0 below shows that the default negotiation did
  // not run either.
  query.info.size = 47;
  EXPECT_EQ(table_->queryBufferInfo(&query.info), VekResultFailed);
  EXPECT_EQ(query.output.requirement.minWidth, 0u);
  EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB", "VEKNODEQUERYBUFFERINFO is smaller than expected"),
            1u);
  // The size is still 47 here, so the different result shows that the handle is checked before the
  // size.
  query.info.nodeHandle = nullptr;
  EXPECT_EQ(table_->queryBufferInfo(&query.info), VekResultInvalidArgument);
  EXPECT_EQ(table_->queryBufferInfo(nullptr), VekResultInvalidArgument);
  EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB", "Invalid argument"), 2u);
}

TEST_F(DummyRtbNegotiation, FrameDimensionFollowsTheLastBufferProperties) {
  void* node = CreateNode();
  ImageBuffer input = Frame(100, 1);
  ImageBuffer output = Frame(0, 0);
  const InputBokeh bokeh = InputBokeh().Entry(0, 10, 10).Entry(1, 20, 10);
  // Reads the newest published entry, width at byte 0 and height at byte 4, so it must be called
  // after the request whose result is wanted.
  auto publishedDimension = [this]() {
    std::unique_ptr<vek::host::PublishedEntry> entry = host_.LastPublished(kFrameDimensionTag);
    EXPECT_NE(entry, nullptr);
    EXPECT_EQ(entry->count, 2u);
    return std::make_pair(Get<uint32_t>(entry->bytes, 0), Get<uint32_t>(entry->bytes, 4));
  };

  // No buffer properties have been set yet, so the request publishes 0 x 0.
  ASSERT_EQ(Process(node, 1, bokeh, {input.list()}, output.list()), VekResultSuccess);
  EXPECT_EQ(publishedDimension(), std::make_pair(0u, 0u));

  VekBufferFormat format{640, 480};
  VekNodeSetBufferPropertiesInfo properties{40, {}, node, {}, &format, {}};
  EXPECT_EQ(table_->setBufferInfo(&properties), VekResultSuccess);
  ASSERT_EQ(Process(node, 2, bokeh, {input.list()}, output.list()), VekResultSuccess);
  EXPECT_EQ(publishedDimension(), std::make_pair(640u, 480u));

  // Other dimensions than the accepted ones, so that a refused call that stored them anyway would
  // show up in request 3.
  VekBufferFormat ignored{320, 240};
  properties.formatInfo = &ignored;
  properties.size = 39;
  EXPECT_EQ(table_->setBufferInfo(&properties), VekResultFailed);
  EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB",
                              "VEKNODESETBUFFERPROPERTIESINFO is smaller than expected"),
            1u);
  // With size still 39, InvalidArgument rather than Failed proves that the handle check comes
  // first.
  properties.nodeHandle = nullptr;
  EXPECT_EQ(table_->setBufferInfo(&properties), VekResultInvalidArgument);
  ASSERT_EQ(Process(node, 3, bokeh, {input.list()}, output.list()), VekResultSuccess);
  EXPECT_EQ(publishedDimension(), std::make_pair(640u, 480u));
}

}  // namespace
}  // namespace vek::dummyrtb_test
