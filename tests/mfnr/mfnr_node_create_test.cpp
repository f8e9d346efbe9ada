// Creation and destruction with the working low-light library.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/camera_configs.h"
#include "mfnr_node_host.h"

namespace {

using vek::mfnr_test::MfnrNodeHost;
using TagName = std::pair<std::string, std::string>;

const TagName kResidualCrop{"com.oph.cropregions", "VekNodeResidualCrop"};
const TagName kRefCropSize{"org.tarn.camera2.ref.cropsize", "RefCropSize"};
const TagName kPhysicalCameraConfigs{"com.oph.vek.cameraconfiguration", "PhysicalCameraConfigs"};

// Compares the whole tag id, so the caller has to include the flag bits that the node adds when it
// reads.
bool ReadTag(const vek::test::RecordingNodeHost& host, uint32_t tagId) {
  for (const vek::test::MetadataRead& read : host.MetadataReads()) {
    if (read.tagId == tagId) return true;
  }
  return false;
}

TEST_F(MfnrNodeHost, CreateBindsTheLibraryAndDestroyReleasesTheEngine) {
  void* node = nullptr;
  ASSERT_EQ(Create(&node), VekResultSuccess);
  ASSERT_NE(node, nullptr);
  LowLightShotCallCounts counts = vek::mfnr_test::ReplacementCounts();
  EXPECT_EQ(counts.initCalls, 1);
  // One live engine belongs to this node. The destruction below has to bring the number back to
  // zero.
  EXPECT_EQ(counts.liveEngines, 1);
  EXPECT_EQ(counts.getVersionCalls, 1);
  EXPECT_EQ(counts.setDeviceIdCalls, 1);
  EXPECT_EQ(counts.lastDeviceId, 2);
  EXPECT_EQ(log_.Count("Node Id = 7 Node Caps Flags = 9"), 1u) << log_.Dump();
  EXPECT_EQ(log_.Count(
                "LowLightShot lib version: FerolLowLightShot-PC temporal-average-1.0 device id: 2"),
            1u);
  EXPECT_EQ(log_.Count("Camera Id = 3 Facing = 1"), 1u);
  EXPECT_TRUE(log_.AndroidLines().empty()) << log_.Dump();

  // Calls the table directly with its own record instead of the Destroy helper, so that the handle
  // can be seen to be nulled in the caller's record.
  VekNodedestroyInfo destroy{16, {}, node};
  EXPECT_EQ(table_->destroy(&destroy), VekResultSuccess);
  EXPECT_EQ(destroy.nodeHandle, nullptr);
  counts = vek::mfnr_test::ReplacementCounts();
  EXPECT_EQ(counts.uninitCalls, 1);
  EXPECT_EQ(counts.liveEngines, 0);
}

TEST_F(MfnrNodeHost, EachNodeHasItsOwnEngineFromOneLoad) {
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(Create(&first), VekResultSuccess);
  ASSERT_EQ(Create(&second), VekResultSuccess);
  EXPECT_NE(first, second);
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().liveEngines, 2);
  // The process-wide container loads the library once for both nodes, while each creation adds an
  // engine: two live engines, then one, then none as the nodes go.
  EXPECT_EQ(log_.Count("Ferol LowLightShot Capture loading libferol_low_light_shot.so"), 1u);
  EXPECT_EQ(Destroy(first), VekResultSuccess);
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().liveEngines, 1);
  EXPECT_EQ(Destroy(second), VekResultSuccess);
  EXPECT_EQ(vek::mfnr_test::ReplacementCounts().liveEngines, 0);
}

// A failing vendor-tag query: which later queries still run, what comes
// back, and that a failed node is destroyed but the camera id still asked.
TEST_F(MfnrNodeHost, VendorTagQueryFailures) {
  // The queries list is the exact order expected until creation stops, and configurationRead tells
  // whether the physical camera configuration was read afterwards.
  struct Case {
    TagName failing;
    VekResult hostCode;
    VekResult expected;
    std::vector<TagName> queries;
    bool configurationRead;
    const char* message;
  };
  // A missing residual crop tag is only logged: the host's code 9 is dropped and creation goes on.
  // The other two tags are required, so their codes 9 and 2 come back from create unchanged, and
  // nothing after the failed query is asked except the camera id.
  const std::vector<Case> cases = {
      {kResidualCrop, 9, VekResultSuccess, {kResidualCrop, kRefCropSize, kPhysicalCameraConfigs},
       true, "Unable to get Vek node ROI crop Vendor Tag Id"},
      {kRefCropSize, 9, 9, {kResidualCrop, kRefCropSize}, false,
       "Unable to get Vek node reference crop Vendor Tag Id"},
      {kPhysicalCameraConfigs, 2, 2, {kResidualCrop, kRefCropSize, kPhysicalCameraConfigs}, false,
       "Unable to get physical camera configs Tag Id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing.second);
    // A new host for each case, so the recorded queries and reads belong to this case alone.
    vek::test::RecordingNodeHost host;
    host.DefineVendorTag(kResidualCrop.first, kResidualCrop.second,
                         vek::mfnr_test::kResidualCropTagId);
    host.DefineVendorTag(kRefCropSize.first, kRefCropSize.second,
                         vek::mfnr_test::kRefCropSizeTagId);
    host.DefineVendorTag(kPhysicalCameraConfigs.first, kPhysicalCameraConfigs.second,
                         vek::mfnr_test::kPhysicalCameraConfigsTagId);
    host.FailVendorTag(c.failing.first, c.failing.second, c.hostCode);
    host.SetCameraId(vek::mfnr_test::HostHandle(), 6);
    ASSERT_EQ(table_->setNodeInterface(host.Interface()), VekResultSuccess);
    // Compared again at the end of the round: a failed creation must not leave an engine behind.
    const int liveBefore = vek::mfnr_test::ReplacementCounts().liveEngines;
    log_.Clear();

    VekNodeCreateInfo info = CreateRecord();
    // A marker that creation has to replace on success and must leave alone on failure, so a
    // caller never receives the address of a destroyed node.
    info.nodeHandle = reinterpret_cast<void*>(0x77);
    EXPECT_EQ(table_->create(&info), c.expected);
    std::vector<TagName> queries = host.VendorTagQueries();
    // Registering the interface above already made one query, which is not part of creation.
    queries.erase(queries.begin());  // the node section, asked at interface registration
    EXPECT_EQ(queries, c.queries);
    EXPECT_EQ(ReadTag(host, vek::mfnr_test::kPhysicalCameraConfigsTagId |
                                vek::mfnr_test::kConfigMetadataFlag),
              c.configurationRead);
    EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", c.message), 1u) << log_.Dump();
    // Expected in all three cases, since the camera id is asked for and logged even when the tag
    // queries failed.
    EXPECT_EQ(log_.Count("Camera Id = 6 Facing = "), 1u) << log_.Dump();
    if (c.expected == VekResultSuccess) {
      EXPECT_NE(info.nodeHandle, reinterpret_cast<void*>(0x77));
      EXPECT_EQ(Destroy(info.nodeHandle), VekResultSuccess);
    } else {
      EXPECT_EQ(info.nodeHandle, reinterpret_cast<void*>(0x77));
    }
    EXPECT_EQ(vek::mfnr_test::ReplacementCounts().liveEngines, liveBefore);
  }
}

// A configuration the node cannot serve fails creation with 1 and the node
// is destroyed again.
TEST_F(MfnrNodeHost, UnservableCameraConfigurationFailsCreation) {
  struct Case {
    const char* name;
    vek::host::PhysicalCameraConfigs configs;
    const char* message;
  };
  vek::host::PhysicalCameraConfigs fiveCameras;
  // Only one camera is filled in; the count alone is raised to 5, one more than the limit of 4.
  fiveCameras.Camera(0, 4.0f).Count(5);
  vek::host::PhysicalCameraConfigs primaryOutside;
  // The entries are numbered 0 to 7, so 8 is the first index outside them although just two
  // cameras are present.
  primaryOutside.Camera(0, 4.0f).Camera(1, 6.0f).Primary(8);
  const std::vector<Case> cases = {
      {"five cameras", fiveCameras,
       "Number of linked cameras 5, exceeds max supported linked cameras 4 "},
      {"primary outside the entries", primaryOutside,
       "Primary camera 8 is outside the 8 entries of PhysicalCameraConfigs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.SetMetadata(
        0, vek::mfnr_test::kPhysicalCameraConfigsTagId | vek::mfnr_test::kConfigMetadataFlag,
        c.configs.Bytes());
    // Without the clear, the general error line shared by both cases would be counted twice in the
    // second round.
    log_.Clear();
    VekNodeCreateInfo info = CreateRecord();
    EXPECT_EQ(table_->create(&info), VekResultFailed);
    EXPECT_EQ(info.nodeHandle, nullptr);
    EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", c.message), 1u) << log_.Dump();
    EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "Get per camera config failed"), 1u);
    // Creation fails after the node exists, so the engine count shows that the node was taken down
    // again.
    EXPECT_EQ(vek::mfnr_test::ReplacementCounts().liveEngines, 0);
  }
}

// The static lens facing wins over the configuration's; without it the
// configuration's value stays, low 16 bits only.
TEST_F(MfnrNodeHost, LensFacingFromStaticMetadataOrConfiguration) {
  vek::host::PhysicalCameraConfigs configs;
  // The primary camera's facing is 65536 + 2, or 0x10002, whose low 16 bits are 2. Camera 0 has
  // facing 0, so reading the wrong entry would show as well.
  configs.Camera(0, 4.0f, 0).Camera(1, 6.0f, 65536 + 2).Primary(1);
  host_.SetMetadata(
      0, vek::mfnr_test::kPhysicalCameraConfigsTagId | vek::mfnr_test::kConfigMetadataFlag,
      configs.Bytes());
  void* node = nullptr;
  ASSERT_EQ(Create(&node), VekResultSuccess);
  // 1 is the static metadata's value; the configuration would have given 2.
  EXPECT_EQ(log_.Count("Camera Id = 3 Facing = 1"), 1u) << log_.Dump();
  EXPECT_EQ(Destroy(node), VekResultSuccess);

  // With the static value gone the node logs an error but is still created, now with the
  // configuration's facing of 2.
  host_.RemoveMetadata(vek::mfnr_test::kCameraId, vek::mfnr_test::kStaticLensFacingTag);
  log_.Clear();
  ASSERT_EQ(Create(&node), VekResultSuccess);
  EXPECT_EQ(log_.Count("Camera Id = 3 Facing = 2"), 1u) << log_.Dump();
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "Unable to get lens facing of camera 3"), 1u);
  EXPECT_EQ(Destroy(node), VekResultSuccess);
}

TEST_F(MfnrNodeHost, NodeLibraryDoesNotBecomeTheProcessAllocator) {
  // Even loaded into the global scope, the library's allocation functions
  // do not replace the ones everybody else resolves.
  std::string error;
  // If the library is already loaded, opening it again with RTLD_GLOBAL adds the same copy to the
  // global scope, which is the case most likely to disturb other code.
  auto global = vek::host::SharedLibrary::Open(
      vek::host::BuiltLibraryPath("com.ferol.node.mfnr.so"), &error, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(global, nullptr) << error;
  for (const char* symbol : {"_Znwm", "_ZdlPv", "_ZnwmRKSt9nothrow_t"}) {
    void* const library = global->Symbol(symbol);
    ASSERT_NE(library, nullptr) << symbol;
    // The library does export the symbol, as the check above shows. RTLD_DEFAULT searches the
    // program and the libraries loaded at startup before those opened later, so it has to find a
    // different function.
    EXPECT_NE(dlsym(RTLD_DEFAULT, symbol), library) << symbol;
  }
}

}  // namespace
