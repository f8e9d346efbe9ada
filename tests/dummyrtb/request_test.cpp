// Request processing: the timestamp dependency, the input record, the
// induced sleep, the choice of the input buffer and the published metadata.
#include <gtest/gtest.h>

#include <chrono>

#include "dummyrtb_host.h"

namespace vek::dummyrtb_test {
namespace {

// Requests here run against the two-camera configuration, in which the tests expect master 20 to
// lead to port 200.
class DummyRtbRequest : public DummyRtbTest {
 protected:
  void SetUp() override {
    DummyRtbTest::SetUp();
    ConfigureTwoCameras();
  }
  // The seed of the frame now in output, or -1 when it holds none of them.
  static int CopiedSeed(const ImageBuffer& output, std::initializer_list<uint8_t> seeds) {
    // Compares the top left 8 x 4 block of image 0, plane 0 with each seed's pattern. The first
    // seed that matches in full is returned, so a partly copied block gives -1.
    for (uint8_t seed : seeds) {
      bool same = true;
      for (uint32_t y = 0; y < 4 && same; ++y) {
        for (uint32_t x = 0; x < 8 && same; ++x) {
          same = output.At(0, 0, x, y) == ImageBuffer::PatternValue(seed, 0, 0, x, y);
        }
      }
      if (same) return seed;
    }
    return -1;
  }
};

TEST_F(DummyRtbRequest, RecordChecks) {
  void* node = CreateNode();
  std::vector<VekImageList*> inputs;
  VekNodeProcessRequestInfo info = RequestRecord(node, 1, inputs, nullptr);
  // One byte below the accepted size of 104, which is used further down.
  info.size = 103;
  EXPECT_EQ(table_->processRequest(&info), VekResultFailed);
  EXPECT_EQ(
      log_.CountAndroid(6, "VEKDUMMYRTB", "VEKNODEPROCESSREQUESTINFO is smaller than expected"),
      1u);
  // The size is still 103, so this result shows that a null handle is reported before a short
  // record.
  info.nodeHandle = nullptr;
  EXPECT_EQ(table_->processRequest(&info), VekResultInvalidArgument);
  EXPECT_EQ(table_->processRequest(nullptr), VekResultInvalidArgument);
  EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB", "Invalid argument"), 2u);
  // None of the three refused calls got as far as publishing.
  EXPECT_TRUE(host_.Publications().empty());

  // The same record becomes valid again. Frame 1 has no timestamp, so the call succeeds without
  // buffers: it stops at the dependency, before buffers are looked at, and still publishes once.
  info.nodeHandle = node;
  info.size = 104;
  EXPECT_EQ(table_->processRequest(&info), VekResultSuccess);  // reports the dependency
  EXPECT_EQ(host_.Publications().size(), 1u);
}

TEST_F(DummyRtbRequest, MissingTimestampReportsTheDependencyThenTheNextCallCopies) {
  void* node = CreateNode();
  ImageBuffer input = Frame(100, 11);
  ImageBuffer output = Frame(0, 0);
  // A marker value that tells an untouched output from a copied one after the first call.
  output.FillAll(0xEE);
  std::vector<VekImageList*> inputs = {input.list()};
  VekImageList* outputs[1] = {output.list()};
  // The input record is present from the start, which leaves the timestamp as the only thing
  // missing for frame 7.
  host_.SetMetadata(7, kInputBokehTag | kInputFlag, InputBokeh().Entry(0, 10, 10).Bytes());
  // A marker in the second slot: one dependency is reported, so only slot 0 may be written.
  dependency_.propertyTags[1] = 0xAB;
  VekNodeProcessRequestInfo info = RequestRecord(node, 7, inputs, outputs);

  EXPECT_EQ(table_->processRequest(&info), VekResultSuccess);
  EXPECT_EQ(dependency_.hostHandle, hostHandle_);
  EXPECT_EQ(dependency_.propertyCount, 1u);
  EXPECT_EQ(dependency_.propertyTags[0], 0x000E0010u);
  EXPECT_EQ(dependency_.propertyTags[1], 0xABu);
  EXPECT_EQ(dependency_.propertyOffsets[0], 0u);
  EXPECT_EQ(dependency_.dependencyFlag792, 1u);
  EXPECT_EQ(dependency_.dependencyFlag1268, 1u);
  // The first call neither copied nor touched a cache, but it did publish.
  EXPECT_EQ(output.At(0, 0, 0, 0), 0xEE);
  EXPECT_TRUE(host_.CacheOps().empty());
  EXPECT_EQ(PublishedFrameCount(), 1u);
  EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB", "input number:1d"), 1u) << log_.Dump();

  // The host calls again with the same record once the dependency is met. Only now is the frame
  // copied, and the publication count rises from 1 to 2.
  host_.SetMetadataValue<uint64_t>(7, kSensorTimestampTag, 123456);
  EXPECT_EQ(table_->processRequest(&info), VekResultSuccess);
  EXPECT_EQ(CopiedSeed(output, {11}), 11);
  EXPECT_EQ(PublishedFrameCount(), 2u);
  EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB", "input number:1d"), 2u);
}

TEST_F(DummyRtbRequest, MissingTimestampWithoutADependencyRecordIsRefused) {
  void* node = CreateNode();
  std::vector<VekImageList*> inputs;
  VekNodeProcessRequestInfo info = RequestRecord(node, 3, inputs, nullptr);
  // Without this record there is nowhere to report the missing timestamp, so the request fails.
  // Its metadata is published all the same.
  info.dependencyInfo = nullptr;
  EXPECT_EQ(table_->processRequest(&info), VekResultInvalidArgument);
  EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB", "Invalid argument: dependencyInfo is NULL"), 1u);
  EXPECT_EQ(PublishedFrameCount(), 1u);
}

TEST_F(DummyRtbRequest, MissingInputRecordPublishesThePreviousMasters) {
  void* node = CreateNode();
  ImageBuffer input = Frame(200, 5);
  ImageBuffer output = Frame(0, 0);
  // Frame 1 runs with a complete record and sets master 20, the state that frame 2 is expected to
  // publish again.
  ASSERT_EQ(Process(node, 1, InputBokeh().Entry(0, 10, 20).Entry(1, 20, 20), {input.list()},
                    output.list()),
            VekResultSuccess);
  const BokehOutput first = PublishedBokeh();
  EXPECT_EQ(first.currentMasterId, 20u);

  // Clears the copy made by frame 1, so that old pixels cannot be taken for a copy made by frame
  // 2.
  output.FillAll(0);
  // Frame 2 needs a timestamp, or it would stop at the dependency before it reached the missing
  // input record.
  host_.SetMetadataValue<uint64_t>(2, kSensorTimestampTag, 9);
  std::vector<VekImageList*> inputs = {input.list()};
  VekImageList* outputs[1] = {output.list()};
  VekNodeProcessRequestInfo info = RequestRecord(node, 2, inputs, outputs);
  EXPECT_EQ(table_->processRequest(&info), VekResultInvalidArgument);
  EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB", "pInputMetaBK is null"), 1u);
  // The same single line is counted again with the function name in front, which pins the message
  // to ProcessRequest.
  EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB", " ProcessRequest(): pInputMetaBK is null"), 1u);
  EXPECT_EQ(output.At(0, 0, 3, 2), 0);
  const BokehOutput second = PublishedBokeh();
  EXPECT_EQ(second.currentMasterId, first.currentMasterId);
  EXPECT_EQ(second.recommendedMasterId, first.recommendedMasterId);
  EXPECT_EQ(second.activeCameraMask, first.activeCameraMask);
  EXPECT_EQ(PublishedFrameCount(), 2u);
}

TEST_F(DummyRtbRequest, InducedSleepRunsOnlyOnTriggerOne) {
  // The sleep time is read when a node is created. The first node therefore keeps its 30 ms after
  // the tag is removed, and the second never gets one.
  host_.SetMetadataValue<uint32_t>(0, kInduceSleepTag | kConfigFlag, 30);
  void* sleepy = CreateNode();
  host_.RemoveMetadata(0, kInduceSleepTag | kConfigFlag);
  void* awake = CreateNode();
  ImageBuffer input = Frame(100, 1);
  ImageBuffer output = Frame(0, 0);
  // Both conditions are needed: a configured time and a trigger of exactly 1. Trigger 2 does not
  // sleep, so a test for non-zero would fail here.
  const struct {
    void* node;
    uint32_t trigger;
    bool sleeps;
  } cases[] = {{sleepy, 0, false}, {sleepy, 1, true}, {sleepy, 2, false}, {awake, 1, false}};
  uint64_t frame = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trigger);
    // Cleared for each case, so that the count below covers this request alone.
    log_.Clear();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Process(c.node, frame++, InputBokeh().Entry(0, 10, 10).SleepTrigger(c.trigger),
                      {input.list()}, output.list()),
              VekResultSuccess);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(log_.Count("Induced extra sleep in ms 30"), c.sleeps ? 1u : 0u) << log_.Dump();
    if (c.sleeps) {
      // Only the lower bound is checked, since a sleep may last longer than asked. The steady
      // clock keeps clock adjustments out of the measurement.
      EXPECT_GE(elapsed, std::chrono::milliseconds(30));
    }
  }
}

TEST_F(DummyRtbRequest, CopiesTheBufferOnTheMastersPortElseBufferZero) {
  void* node = CreateNode();
  ImageBuffer port100 = Frame(100, 10);
  ImageBuffer port300 = Frame(300, 30);
  ImageBuffer port200 = Frame(200, 20);
  ImageBuffer output = Frame(0, 0);
  // Entry 2 reports master 77; the master line names the chosen buffer's entry.
  const InputBokeh master20 = InputBokeh().Entry(0, 10, 20).Entry(1, 20, 20).Entry(2, 0, 77);
  const InputBokeh master55 = InputBokeh().Entry(0, 10, 55).Entry(1, 20, 55);
  // In the first case master 20 leads to port 200, found at position 2, so seed 20 is copied. In
  // the second no buffer is on port 200, and in the third master 55 has no port; both fall back to
  // position 0, which holds port 300 and seed 30.
  const struct {
    const char* name;
    InputBokeh bokeh;
    std::vector<VekImageList*> inputs;
    int seed;
    const char* masterLine;  // null: no master line
  } cases[] = {
      {"master 20 on buffer 2",
       master20,
       {port100.list(), port300.list(), port200.list()},
       20,
       "Dummy RTB node - Master is 77, Master Port Id 200, Input Port Id 200"},
      {"no buffer on port 200", master20, {port300.list(), port100.list()}, 30, nullptr},
      {"master 55 is not linked", master55, {port300.list(), port200.list()}, 30, nullptr},
  };
  uint64_t frame = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    ASSERT_EQ(Process(node, frame++, c.bokeh, c.inputs, output.list()), VekResultSuccess);
    // All three seeds are offered, so a failure reports which buffer was copied instead of a bare
    // -1.
    EXPECT_EQ(CopiedSeed(output, {10, 20, 30}), c.seed);
    EXPECT_EQ(log_.Count("Dummy RTB node - Master is"), c.masterLine != nullptr ? 1u : 0u);
    if (c.masterLine != nullptr) {
      EXPECT_TRUE(log_.Contains(c.masterLine)) << log_.Dump();
    }
  }
}

// Has no set-up of its own, because its test needs a different configuration from the two linked
// cameras.
class DummyRtbUnmapped : public DummyRtbTest {};

// The mapping names no port for this node; with a zero port id the camera
// would wrongly match the buffer on port 0.
TEST_F(DummyRtbUnmapped, CameraWithoutAPortTakesBufferZero) {
  Configure(PhysicalCameraConfigs().Camera(10, 4.7f).Primary(10),
            InputMapping().Port(10, 0, kNodeId + 1));
  void* node = CreateNode();
  ASSERT_NE(node, nullptr);
  // The buffer on port 7 comes first and the one on port 0 second, so the fallback gives seed 70
  // and a false match on port 0 would give seed 1.
  ImageBuffer port7 = Frame(7, 70);
  ImageBuffer port0 = Frame(0, 1);
  ImageBuffer output = Frame(0, 0);
  ASSERT_EQ(
      Process(node, 1, InputBokeh().Entry(0, 10, 10), {port7.list(), port0.list()}, output.list()),
      VekResultSuccess);
  EXPECT_EQ(output.At(0, 0, 2, 1), ImageBuffer::PatternValue(70, 0, 0, 2, 1));
  EXPECT_FALSE(log_.Contains("Dummy RTB node - Master is"));
}

TEST_F(DummyRtbRequest, MasterOnAPositionPastTheRecordsEntriesLogsEntryZero) {
  void* node = CreateNode();
  std::vector<ImageBuffer> buffers;
  // Nine buffers whose seed equals their position. Positions 0 to 7 are on ports 900 to 907, and
  // only position 8 is on the master's port 200.
  for (uint32_t i = 0; i < 9; ++i) {
    buffers.push_back(Frame(i == 8 ? 200 : 900 + i, static_cast<uint8_t>(i)));
  }
  std::vector<VekImageList*> inputs;
  // The list pointers are collected after the vector has stopped growing, because growth moves the
  // buffers.
  for (ImageBuffer& buffer : buffers) inputs.push_back(buffer.list());
  ImageBuffer output = Frame(0, 0);
  // The record fills entry 0 alone, while the chosen buffer is at position 8. The buffer is still
  // copied, and the master in the log line is then taken from entry 0, which reports 20.
  ASSERT_EQ(Process(node, 1, InputBokeh().Entry(0, 10, 20), inputs, output.list()),
            VekResultSuccess);
  EXPECT_EQ(output.At(0, 0, 1, 1), ImageBuffer::PatternValue(8, 0, 0, 1, 1));
  size_t masterLines = 0;
  for (const vek::test::LogLine& line : log_.VekLogLines()) {
    if (line.message.find("Dummy RTB node - Master is 20, Master Port Id 200, Input Port Id 200") !=
        std::string::npos) {
      ++masterLines;
      // Logged by the request step itself, not by a helper of it.
      EXPECT_NE(line.message.find(" request_processing.cpp ProcessRequest:"), std::string::npos)
          << line.message;
    }
  }
  EXPECT_EQ(masterLines, 1u) << log_.Dump();
}

TEST_F(DummyRtbRequest, MissingBuffersAreRefusedAndStillPublished) {
  void* node = CreateNode();
  ImageBuffer input = Frame(100, 3);
  ImageBuffer output = Frame(0, 0);
  std::vector<VekImageList*> none;
  std::vector<VekImageList*> nullInput = {nullptr};
  std::vector<VekImageList*> one = {input.list()};
  VekImageList* outputs[1] = {output.list()};
  VekImageList* nullOutput[1] = {nullptr};
  // Each case takes away one thing: the count, the array or the buffer on the input side, then the
  // array or the buffer on the output side. All must end in the same message.
  const struct {
    const char* name;
    std::vector<VekImageList*>* inputs;
    bool nullInputArray;
    VekImageList** outputs;
  } cases[] = {
      {"no input", &none, false, outputs},
      {"null input array", &one, true, outputs},
      {"null input buffer", &nullInput, false, outputs},
      {"null output array", &one, false, nullptr},
      {"null output buffer", &one, false, nullOutput},
  };
  uint64_t frame = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    // Timestamp and input record are supplied for each frame, so the missing buffer is the only
    // reason left for a refusal.
    host_.SetMetadataValue<uint64_t>(frame, kSensorTimestampTag, 1);
    // The record asks for master 20, which makes it visible below whether the request took it
    // over.
    host_.SetMetadata(frame, kInputBokehTag | kInputFlag, InputBokeh().Entry(0, 10, 20).Bytes());
    VekNodeProcessRequestInfo info = RequestRecord(node, frame, *c.inputs, c.outputs);
    // RequestRecord is given a vector, so a null array with a count of one has to be made
    // afterwards.
    if (c.nullInputArray) info.inputBuffers = nullptr;
    EXPECT_EQ(table_->processRequest(&info), VekResultInvalidArgument);
    EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB",
                                "Invalid argument: request without an input or output buffer"),
              1u)
        << log_.Dump();
    // Frames count up from 1 and each refused request publishes once, so the total equals the
    // frame number: 3 after the third case.
    EXPECT_EQ(PublishedFrameCount(), frame);
    EXPECT_EQ(PublishedBokeh().currentMasterId, 10u);  // the master step did not run
    ++frame;
  }
  EXPECT_EQ(output.At(0, 0, 0, 0), 0);
  EXPECT_TRUE(host_.CacheOps().empty());
}

TEST_F(DummyRtbRequest, PublishesFiveEntriesInOneCall) {
  // The caps word is wider than the one-byte mode entry, which is expected to hold 0x05, the low
  // byte of 0x105.
  void* node = CreateNode(0x105);
  VekBufferFormat format{64, 48};
  VekNodeSetBufferPropertiesInfo properties{40, {}, node, {}, &format, {}};
  ASSERT_EQ(table_->setBufferInfo(&properties), VekResultSuccess);
  ImageBuffer input = Frame(200, 2);
  ImageBuffer output = Frame(0, 0);
  // The ids 71 and 72 show that the recommended master is taken from the input record: 72 is the
  // id in entry 1.
  ASSERT_EQ(Process(node, 42, InputBokeh().Entry(0, 71, 20).Entry(1, 72, 20), {input.list()},
                    output.list()),
            VekResultSuccess);

  const std::vector<vek::host::Publication> publications = host_.Publications();
  ASSERT_EQ(publications.size(), 1u);
  const vek::host::Publication& published = publications[0];
  EXPECT_EQ(published.hostHandle, hostHandle_);
  EXPECT_EQ(published.kind, 0u);
  ASSERT_EQ(published.entries.size(), 5u);
  // The entries are compared by position, so their order counts too. Numbers are little-endian, as
  // in 64, 0, 0, 0 for a width of 64. The processed frame number is 1 although the request is 42:
  // it counts this node's requests and does not repeat the request id.
  const struct {
    uint32_t tagId;
    uint64_t count;
    std::vector<uint8_t> bytes;
  } expected[] = {
      {kSupportedFeatureTag, 1, {1, 0, 0, 0}},
      {kCurrentModeTag, 1, {0x05}},
      {kProcessedFrameNumberTag, 1, {1, 0, 0, 0, 0, 0, 0, 0}},
      {kFrameDimensionTag, 2, {64, 0, 0, 0, 48, 0, 0, 0}},
      // current master 20, recommended 72 (entry 1: the longer lens), mask 3, fourth word 0
      {kOutputBokehTag, 16, {20, 0, 0, 0, 72, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const vek::host::PublishedEntry& entry = published.entries[i];
    EXPECT_EQ(entry.tagId, expected[i].tagId);
    EXPECT_EQ(entry.entrySize, 48u);
    EXPECT_EQ(entry.requestId, 42u);
    EXPECT_EQ(entry.count, expected[i].count);
    EXPECT_EQ(entry.bytes, expected[i].bytes);
  }
  EXPECT_TRUE(log_.Contains("recommend master id:72, current master id:20"));
}

TEST_F(DummyRtbRequest, OutputTagIdZeroLeavesTheFifthEntryEmpty) {
  // Set before the node exists, so the lookup already fails whenever the node makes it.
  host_.FailVendorTag("com.oph.vek.multicameraoutputmetadata", "OutputMetadataBokeh", 1);
  void* node = CreateNode();
  ImageBuffer input = Frame(100, 2);
  ImageBuffer output = Frame(0, 0);
  ASSERT_EQ(Process(node, 5, InputBokeh().Entry(0, 10, 10), {input.list()}, output.list()),
            VekResultSuccess);
  const std::vector<vek::host::Publication> publications = host_.Publications();
  ASSERT_EQ(publications.size(), 1u);
  // The array keeps its length of five. The entry without a tag id stays zeroed, with null data,
  // and the four before it keep their places.
  ASSERT_EQ(publications[0].entries.size(), 5u);
  const vek::host::PublishedEntry& fifth = publications[0].entries[4];
  EXPECT_EQ(fifth.tagId, 0u);
  EXPECT_EQ(fifth.entrySize, 0u);
  EXPECT_EQ(fifth.requestId, 0u);
  EXPECT_EQ(fifth.count, 0u);
  EXPECT_TRUE(fifth.dataWasNull);
  EXPECT_EQ(publications[0].entries[3].tagId, kFrameDimensionTag);
}

}  // namespace
}  // namespace vek::dummyrtb_test
