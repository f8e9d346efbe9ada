// Each host service failing in turn (an error code and no answer: no tag id,
// no metadata, no camera id, nothing stored), for both nodes. Each row gives
// the documented result and log line, and once the host answers again the
// same node, or a new one where creation failed, serves a request normally.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dummyrtb_host.h"
#include "failing_host_services.h"
#include "mfnr_request_host.h"

namespace {

using vek::reliability_test::HostService;
using vek::mfnr_test::Crop;
using vek::host::ImageBuffer;

struct MfnrCase {
  const char* name;
  HostService service;
  VekResult created;
  const char* createError;   // logged at error level during creation, or null
  const char* requestError;  // logged at error level during the request, or null
  bool cropPublished;
  Crop crop;  // when published
};

void PrintTo(const MfnrCase& c, std::ostream* os) { *os << c.name; }

class MfnrHostServiceFaults : public vek::mfnr_test::MfnrRequestHost,
                              public ::testing::WithParamInterface<MfnrCase> {};

TEST_P(MfnrHostServiceFaults, DocumentedAnswerThenNormalService) {
  const MfnrCase& c = GetParam();
  {
    const VekNodeInterface failing =
        vek::reliability_test::WithFailing(*host_.Interface(), c.service);
    ASSERT_EQ(table_->setNodeInterface(const_cast<VekNodeInterface*>(&failing)), VekResultSuccess);
    SetCrop(1, {64, 32, 512, 384}, {vek::mfnr_test::kWidth, vek::mfnr_test::kHeight});
    SetGain(1, 4.0f);
    void* node = nullptr;
    EXPECT_EQ(Create(&node), c.created);
    if (c.createError != nullptr) {
      EXPECT_GE(log_.CountAndroid(6, "VEKMFNR", c.createError), 1u) << log_.Dump();
    }
    if (c.created == VekResultSuccess) {
      ASSERT_NE(node, nullptr);
      ASSERT_EQ(SetBufferInfo(node), VekResultSuccess);
      std::vector<vek::host::ImageBuffer> burst;
      for (uint8_t k = 0; k < 2; ++k) {
        burst.push_back(vek::mfnr_test::Frame());
        burst.back().FillPattern(7);
      }
      vek::host::ImageBuffer output = vek::mfnr_test::Frame();
      log_.Clear();
      // The request is served: merged through the library, which sees the
      // same frame twice and so gives it back.
      EXPECT_EQ(Process(node, 1, vek::mfnr_test::Lists(burst), output.list()), VekResultSuccess);
      EXPECT_TRUE(vek::mfnr_test::SamePixels(output, burst[0]));
      EXPECT_EQ(vek::mfnr_test::ReplacementCounts().processCalls, 1);
      if (c.requestError != nullptr) {
        EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", c.requestError), 1u) << log_.Dump();
      }
      const std::vector<Crop> crops = PublishedCrops();
      EXPECT_EQ(crops, c.cropPublished ? std::vector<Crop>{c.crop} : std::vector<Crop>{});
      EXPECT_EQ(Destroy(node), VekResultSuccess);
    } else {
      EXPECT_EQ(node, nullptr);
    }

    // The host answers again: a node serves a request and publishes its crop.
    ASSERT_EQ(table_->setNodeInterface(host_.Interface()), VekResultSuccess);
    void* const working = ConfiguredNode();
    ASSERT_NE(working, nullptr);
    SetCrop(2, {64, 32, 512, 384}, {vek::mfnr_test::kWidth, vek::mfnr_test::kHeight});
    vek::host::ImageBuffer frame = vek::mfnr_test::Frame();
    frame.FillPattern(9);
    vek::host::ImageBuffer output = vek::mfnr_test::Frame();
    EXPECT_EQ(Process(working, 2, {frame.list()}, output.list()), VekResultSuccess);
    EXPECT_TRUE(vek::mfnr_test::SamePixels(output, frame));
    const std::vector<Crop> crops = PublishedCrops();
    ASSERT_FALSE(crops.empty());
    EXPECT_EQ(crops.back(), (Crop{64, 32, 512, 384}));
    EXPECT_EQ(Destroy(working), VekResultSuccess);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachService, MfnrHostServiceFaults,
    ::testing::Values(
        // No tag ids: the residual crop tag is optional, the reference crop
        // size tag is not, and its code fails the creation.
        MfnrCase{"GetVendorTagBase", HostService::kGetVendorTagBase, VekResultFailed,
                 "Unable to get Vek node reference crop Vendor Tag Id", nullptr, false, {}},
        // No metadata: no lens facing at creation; no crop region at the
        // request, so the frame size is published (AEC gain absent: ISO 50).
        MfnrCase{"GetMetadata", HostService::kGetMetadata, VekResultSuccess,
                 "Unable to get lens facing", "Hal crop or reference crop NULL", true,
                 {0, 0, vek::mfnr_test::kWidth, vek::mfnr_test::kHeight}},
        // Publishing fails: the result of setMetadata is not examined.
        MfnrCase{"SetMetadata", HostService::kSetMetadata, VekResultSuccess, nullptr, nullptr,
                 false, {}},
        // Cache maintenance fails: its result is not examined.
        MfnrCase{"CacheOps", HostService::kCacheOps, VekResultSuccess, nullptr, nullptr, true,
                 {64, 32, 512, 384}},
        // No camera id: camera 0, whose lens facing the host does not have.
        MfnrCase{"GetCameraId", HostService::kGetCameraId, VekResultSuccess,
                 "Unable to get lens facing of camera 0", nullptr, true, {64, 32, 512, 384}}),
    [](const ::testing::TestParamInfo<MfnrCase>& info) { return info.param.name; });

// The dummy RTB node looks tags up and reads metadata per request: a
// failing service during a request shows as the documented answer of the
// missing value, and the next request is served normally.
struct RtbCase {
  const char* name;
  HostService service;
  VekResult result;
  bool dependencyReported;
  bool frameCopied;
  const char* error;  // logged at error level, or null
};

void PrintTo(const RtbCase& c, std::ostream* os) { *os << c.name; }

class DummyRtbHostServiceFaults : public vek::dummyrtb_test::DummyRtbTest,
                                  public ::testing::WithParamInterface<RtbCase> {};

TEST_P(DummyRtbHostServiceFaults, DocumentedAnswerThenNormalService) {
  const RtbCase& c = GetParam();
  {
    ConfigureTwoCameras();
    void* const node = CreateNode();
    ASSERT_NE(node, nullptr);
    const VekNodeInterface failing =
        vek::reliability_test::WithFailing(*host_.Interface(), c.service);
    ASSERT_EQ(table_->setNodeInterface(const_cast<VekNodeInterface*>(&failing)), VekResultSuccess);
    ImageBuffer first = Frame(100, 1);
    ImageBuffer second = Frame(200, 2);
    ImageBuffer output = ImageBuffer::Yuv420(3, 8, 4, 8, 4);
    const vek::dummyrtb_test::InputBokeh bokeh = vek::dummyrtb_test::InputBokeh().Entry(0, 10, 20);
    dependency_ = {};
    log_.Clear();
    EXPECT_EQ(Process(node, 1, bokeh, {first.list(), second.list()}, output.list()), c.result);
    EXPECT_EQ(dependency_.propertyCount, c.dependencyReported ? 1u : 0u);
    EXPECT_EQ(std::memcmp(output.Plane(0, 0), second.Plane(0, 0), second.PlaneBytes(0)) == 0,
              c.frameCopied);
    if (c.error != nullptr) {
      EXPECT_EQ(log_.CountAndroid(6, "VEKDUMMYRTB", c.error), 1u) << log_.Dump();
    }

    ASSERT_EQ(table_->setNodeInterface(host_.Interface()), VekResultSuccess);
    ImageBuffer again = ImageBuffer::Yuv420(3, 8, 4, 8, 4);
    EXPECT_EQ(Process(node, 2, bokeh, {first.list(), second.list()}, again.list()),
              VekResultSuccess);
    EXPECT_EQ(std::memcmp(again.Plane(0, 0), second.Plane(0, 0), second.PlaneBytes(0)), 0);
    EXPECT_EQ(PublishedBokeh().currentMasterId, 20u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachService, DummyRtbHostServiceFaults,
    ::testing::Values(
        // No metadata: the timestamp is missing, so the call only reports
        // the dependency.
        RtbCase{"GetMetadata", HostService::kGetMetadata, VekResultSuccess, true, false, nullptr},
        // No tag ids: the input record cannot be found.
        RtbCase{"GetVendorTagBase", HostService::kGetVendorTagBase, VekResultInvalidArgument,
                false, false, "pInputMetaBK is null"},
        RtbCase{"SetMetadata", HostService::kSetMetadata, VekResultSuccess, false, true, nullptr},
        RtbCase{"CacheOps", HostService::kCacheOps, VekResultSuccess, false, true, nullptr}),
    [](const ::testing::TestParamInfo<RtbCase>& info) { return info.param.name; });

}  // namespace
