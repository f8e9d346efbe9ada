// Creation from the pipeline's camera configuration, destruction and the
// flush response time.
#include <gtest/gtest.h>

#include "dummyrtb_host.h"

namespace vek::dummyrtb_test {
namespace {

// Creates nodes from camera configurations set on the host, destroys them and asks for their flush
// response time. Creation reads the physical cameras, the input mapping and the induced sleep from
// the host's metadata, so a test sets these before it creates a node. A failed creation leaves the
// handle null. Some tests call create directly to see the result and the record; others use
// CreateNode() when the node is just a means.
class DummyRtbLifecycle : public DummyRtbTest {};

TEST_F(DummyRtbLifecycle, CreatesFromTwoCamerasWithThePrimaryAsBothMasters) {
  ConfigureTwoCameras();
  VekNodeCreateInfo info = CreateRecord();
  ASSERT_EQ(table_->create(&info), VekResultSuccess) << log_.Dump();
  ASSERT_NE(info.nodeHandle, nullptr);
  // Creation bypassed CreateNode(), so the handle is added to the fixture's list by hand.
  nodes_.push_back(info.nodeHandle);
  EXPECT_TRUE(log_.Contains("Number of linked cameras 2, primary camera id 10 "));
  EXPECT_TRUE(log_.Contains("Camera id 10, Full Input buffer Idx 100"));
  EXPECT_TRUE(log_.Contains("Camera id 20, Full Input buffer Idx 200"));

  // A request without an input record publishes the state left by creation.
  host_.SetMetadataValue<uint64_t>(1, kSensorTimestampTag, 5);
  // No inputs and no output: the request is refused, yet the bokeh data is published, which makes
  // the node's initial state visible.
  std::vector<VekImageList*> inputs;
  VekNodeProcessRequestInfo request = RequestRecord(info.nodeHandle, 1, inputs, nullptr);
  EXPECT_EQ(table_->processRequest(&request), VekResultInvalidArgument);
  const BokehOutput published = PublishedBokeh();
  EXPECT_EQ(published.currentMasterId, 10u);
  EXPECT_EQ(published.recommendedMasterId, 10u);
  EXPECT_EQ(published.activeCameraMask, 0u);
  EXPECT_EQ(published.reserved, 0u);
}

TEST_F(DummyRtbLifecycle, CameraConfigurationCases) {
  // Four cameras are the limit and five fail. A camera without a port is no error, as the first
  // row maps just camera 4, and entries for another node or instance are skipped.
  const struct {
    const char* name;
    PhysicalCameraConfigs cameras;
    InputMapping mapping;
    VekResult result;
    const char* errorLine;  // null: no error line at all
  } cases[] = {
      {"four cameras",
       PhysicalCameraConfigs().Camera(1, 1).Camera(2, 2).Camera(3, 3).Camera(4, 4).Primary(3),
       InputMapping().Port(4, 14), VekResultSuccess, nullptr},
      {"five cameras",
       PhysicalCameraConfigs()
           .Camera(1, 1)
           .Camera(2, 2)
           .Camera(3, 3)
           .Camera(4, 4)
           .Camera(5, 5)
           .Primary(1),
       InputMapping(), VekResultFailed,
       "Number of linked cameras 5, exceeds max supported linked cameras 4 "},
      {"mapping entries for other nodes only", PhysicalCameraConfigs().Camera(1, 1).Primary(1),
       InputMapping().Port(1, 11, kNodeId + 1).Port(1, 12, kNodeId, kNodeInstanceId + 1),
       VekResultSuccess, nullptr},
      {"primary id of no linked camera", PhysicalCameraConfigs().Camera(1, 1).Primary(9),
       InputMapping(), VekResultFailed, "Primary camera id 9 is not among the 1 linked cameras"},
      {"no cameras", PhysicalCameraConfigs().Count(0).Primary(0), InputMapping(), VekResultFailed,
       "Primary camera id 0 is not among the 0 linked cameras"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    // Each case installs its own configuration, so the outcome does not depend on the case before
    // it.
    Configure(c.cameras, c.mapping);
    VekNodeCreateInfo info = CreateRecord();
    EXPECT_EQ(table_->create(&info), c.result);
    if (c.result == VekResultSuccess) {
      // Destroyed before the next case replaces the configuration it refers to.
      VekNodedestroyInfo destroy{sizeof(VekNodedestroyInfo), {}, info.nodeHandle};
      EXPECT_EQ(table_->destroy(&destroy), VekResultSuccess);
    } else {
      EXPECT_EQ(info.nodeHandle, nullptr);
    }
    const size_t errors = log_.CountAndroid(6, "VEKDUMMYRTB", "");
    if (c.errorLine == nullptr) {
      EXPECT_EQ(errors, 0u) << log_.Dump();
    } else {
      // Checked together with the text below: one error, and it is the expected one.
      EXPECT_EQ(errors, 1u) << log_.Dump();
      EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB", c.errorLine), 1u) << log_.Dump();
    }
  }
}

TEST_F(DummyRtbLifecycle, MissingConfigurationFailsCreation) {
  VekNodeCreateInfo info = CreateRecord();
  // With nothing configured, creation fails without logging. Once the cameras are there, the
  // missing input mapping is what gets reported.
  EXPECT_EQ(table_->create(&info), VekResultFailed);
  EXPECT_TRUE(log_.AndroidLines().empty()) << log_.Dump();

  host_.SetMetadata(0, kCameraConfigsTag | kConfigFlag,
                    PhysicalCameraConfigs().Camera(1, 1).Primary(1).Bytes());
  EXPECT_EQ(table_->create(&info), VekResultFailed);
  EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB", "PhysicalCameraInputConfig metadata is NULL"), 1u);
  EXPECT_EQ(info.nodeHandle, nullptr);
}

TEST_F(DummyRtbLifecycle, UnlinkedCameraInTheMappingFailsAfterMappingTheRest) {
  // The unknown id 99 stands between the two linked cameras. That camera 20 is still logged shows
  // the loop going on past the error and failing afterwards.
  Configure(PhysicalCameraConfigs().Camera(10, 4.7f).Camera(20, 6.9f).Primary(10),
            InputMapping().Port(10, 100).Port(99, 900).Port(20, 200));
  VekNodeCreateInfo info = CreateRecord();
  EXPECT_EQ(table_->create(&info), VekResultFailed);
  EXPECT_EQ(info.nodeHandle, nullptr);
  EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB", "No Camera Index found for camera id: 99"), 1u);
  EXPECT_TRUE(log_.Contains("Camera id 20, Full Input buffer Idx 200")) << log_.Dump();
}

TEST_F(DummyRtbLifecycle, RecordChecksOfCreateAndDestroy) {
  ConfigureTwoCameras();
  VekNodeCreateInfo info = CreateRecord();
  info.size = 71;
  EXPECT_EQ(table_->create(&info), VekResultFailed);
  EXPECT_EQ(info.nodeHandle, nullptr);
  EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB", "VEKNODECREATEINFO is smaller than expected"), 1u);
  EXPECT_EQ(table_->create(nullptr), VekResultInvalidArgument);
  EXPECT_TRUE(log_.Contains("Invalid argument: pCreateInfo is NULL"));

  // The same record is used again with one byte more, so 72 is the smallest size that passes.
  info.size = 72;
  ASSERT_EQ(table_->create(&info), VekResultSuccess);
  VekNodedestroyInfo destroy{15, {}, info.nodeHandle};
  EXPECT_EQ(table_->destroy(&destroy), VekResultFailed);
  EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB", "VEKNODEDESTROYINFO is smaller than expected"), 1u);
  // Still alive: it answers, and a full record then destroys it.
  VekNodeResponseInfo response{24, {}, info.nodeHandle, 0};
  EXPECT_EQ(table_->getFlushResponseTime(&response), VekResultSuccess);
  destroy.size = 16;
  EXPECT_EQ(table_->destroy(&destroy), VekResultSuccess);
  // Destruction clears the handle in the caller's record. Using the record a second time is
  // therefore refused as an invalid argument and does not reach the destroyed node.
  EXPECT_EQ(destroy.nodeHandle, nullptr);
  EXPECT_EQ(table_->destroy(&destroy), VekResultInvalidArgument);
  EXPECT_TRUE(log_.Contains("Invalid argument: pDestroyInfo is NULL"));
}

TEST_F(DummyRtbLifecycle, FlushResponseTimeAddsTheInducedSleep) {
  ConfigureTwoCameras();
  // Created before the sleep is set. It still answers 5 below, so a node takes its sleep at
  // creation and later changes do not reach it.
  void* plain = CreateNode();
  host_.SetMetadataValue<uint32_t>(0, kInduceSleepTag | kConfigFlag, 30);
  void* sleepy = CreateNode();
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(sleepy, nullptr);

  VekNodeResponseInfo response{24, {}, plain, 0};
  EXPECT_EQ(table_->getFlushResponseTime(&response), VekResultSuccess);
  EXPECT_EQ(response.responseTime, 5u);
  response.hVekSession = sleepy;
  EXPECT_EQ(table_->getFlushResponseTime(&response), VekResultSuccess);
  // 5 of its own plus the induced 30.
  EXPECT_EQ(response.responseTime, 35u);

  // The size has to match here: 32 is refused although it is larger than the accepted 24, and the
  // response time stays as it was.
  response.size = 32;
  response.responseTime = 0;
  EXPECT_EQ(table_->getFlushResponseTime(&response), VekResultFailed);
  EXPECT_EQ(response.responseTime, 0u);
  EXPECT_EQ(
      log_.CountAndroid(6, "VEKDUMMYRTB", "VEKNODERESPONSEINFO 32 is smaller than expected 24"),
      1u);
  // The size is still 32, yet the result is now VekResultInvalidArgument, so the handle is checked
  // before the size.
  response.hVekSession = nullptr;
  EXPECT_EQ(table_->getFlushResponseTime(&response), VekResultInvalidArgument);
  EXPECT_TRUE(log_.Contains("pInfo->hVekSession is NULL"));
  EXPECT_EQ(table_->getFlushResponseTime(nullptr), VekResultInvalidArgument);
  EXPECT_TRUE(log_.Contains("pInfo is NULL"));
}

// The sum is taken in 32 bits, as the host's unit allows no more.
TEST_F(DummyRtbLifecycle, FlushResponseTimeWrapsAt32Bits) {
  ConfigureTwoCameras();
  struct Case {
    uint32_t inducedSleepMs;
    // 64 bits wide like a sum that did not wrap would need, so such a sum would be noticed.
    uint64_t responseTime;
  };
  // Adding 5 to 0xFFFFFFFA gives 0xFFFFFFFF, the last value that fits. 0xFFFFFFFB wraps to 0 and
  // 0xFFFFFFFF to 4.
  for (const Case& c : {Case{0xFFFFFFFAu, 0xFFFFFFFFu}, Case{0xFFFFFFFBu, 0},
                        Case{0xFFFFFFFFu, 4}}) {
    SCOPED_TRACE(c.inducedSleepMs);
    host_.SetMetadataValue<uint32_t>(0, kInduceSleepTag | kConfigFlag, c.inducedSleepMs);
    // A new node for each value, because the sleep is read at creation.
    void* node = CreateNode();
    ASSERT_NE(node, nullptr);
    VekNodeResponseInfo response{24, {}, node, 0};
    EXPECT_EQ(table_->getFlushResponseTime(&response), VekResultSuccess);
    EXPECT_EQ(response.responseTime, c.responseTime);
  }
}

// The replacement lookup is a plain function and cannot capture anything, so the host's real
// lookup is kept here. It must be set before the replacement is called.
VekGetVendorTagBaseFn g_hostLookup = nullptr;

// Writes the host's answer but reports failure.
VekResult AnswerAndReportFailure(VekVendorTagBaseInfo* info) {
  // The host's own result is dropped; what counts is the id it leaves in the record.
  g_hostLookup(info);
  return VekResultFailed;
}

// The node takes the tag id the host wrote into the lookup record whatever
// the lookup returns; only a lookup that writes nothing gives tag id 0.
TEST_F(DummyRtbLifecycle, TagLookupTakesTheWrittenIdEvenWhenItReportsFailure) {
  // A copy, so that replacing the lookup leaves the host's own interface unchanged.
  VekNodeInterface iface = *host_.Interface();
  g_hostLookup = iface.getVendorTagBase;
  iface.getVendorTagBase = &AnswerAndReportFailure;
  // Has to come before CreateNode(), whose tag lookups should go through the replacement.
  ASSERT_EQ(table_->setNodeInterface(&iface), VekResultSuccess);
  ConfigureTwoCameras();
  host_.SetMetadataValue<uint32_t>(0, kInduceSleepTag | kConfigFlag, 30);

  void* node = CreateNode();

  // The camera configuration was found under its id, and so was the sleep.
  ASSERT_NE(node, nullptr) << log_.Dump();
  VekNodeResponseInfo response{24, {}, node, 0};
  EXPECT_EQ(table_->getFlushResponseTime(&response), VekResultSuccess);
  // 5 + 30: had the failure been taken as no id, the sleep would be missing and the answer would
  // be 5.
  EXPECT_EQ(response.responseTime, 35u);
}

}  // namespace
}  // namespace vek::dummyrtb_test
