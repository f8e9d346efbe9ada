// VekMFNRNode's own state after creation steps, read from the node itself.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/camera_configs.h"
#include "recording_node_host.h"
#include "log_capture.h"
#include "nodes/mfnr/mfnr_library_state.h"
#include "nodes/mfnr/vek_mfnr_node.h"

// This program's pthread_mutexattr_settype: passes through to the C
// library unless a test makes it fail.
namespace {
// Drives VekMFNRNode objects directly and reads their fields after initialization, camera
// configuration lookup and buffer set-up. The fixture supplies a recording host, whose metadata
// the tests set or remove, and a log capture. Properties come from a file named by an environment
// variable, so tests either write that file or unset the variable. This flag is shared by the
// whole process and must be cleared again by the test that sets it.
bool g_failMutexType = false;
}  // namespace

// Defined in the program itself, this is found ahead of the C library's function of the same name.
// RTLD_NEXT looks up the following definition, since a call by name would recurse into this one.
// The static keeps the address after the first lookup.
extern "C" int pthread_mutexattr_settype(pthread_mutexattr_t* attributes, int type) {
  if (g_failMutexType) return EINVAL;
  using SetType = int (*)(pthread_mutexattr_t*, int);
  static const auto next = reinterpret_cast<SetType>(dlsym(RTLD_NEXT, "pthread_mutexattr_settype"));
  return next(attributes, type);
}

namespace {

constexpr uint32_t kConfigsTagId = 0x80030000;
constexpr uint32_t kConfigMetadataFlag = 0x20000000;
void* const kHostHandle = reinterpret_cast<void*>(0x5000);

class NodeState : public ::testing::Test {
 protected:
  // The node interface is a global, so it has to be filled from this test's own host before a node
  // is used.
  void SetUp() override { g_nodeInterface = *host_.Interface(); }
  vek::test::LogCapture log_;
  vek::test::RecordingNodeHost host_;
};

// The property's number is kept as it is, so "3" gives 3 and not 1, while text without a number
// and an absent property both give 0. Every case rewrites the file and starts with a new node.
TEST_F(NodeState, DumpSwitchIsTheIntegerValueOfItsProperty) {
  struct Case {
    std::optional<std::string> value;
    int32_t expected;
  };
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("mfnr_node_" + std::to_string(getpid()) + ".prop");
  setenv("VEK_PROPERTY_FILE", file.c_str(), 1);
  for (const Case& c : {Case{"1", 1}, Case{std::nullopt, 0}, Case{"verbose", 0}, Case{"3", 3}}) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Initialize runs. The absent case writes a lone "#" in place of the property.
    std::ofstream(file) << (c.value ? "persist.vendor.camera.ferol.llls.dump=" + *c.value : "#")
                        << "\n";
    VekNodeCreateInfo info{};
    info.size = sizeof(info);
    info.hostHandle = kHostHandle;
    VekMFNRNode node;
    node.Initialize(info);
    EXPECT_EQ(node.dumpEnabled, c.expected) << c.value.value_or("unset");
  }
  std::filesystem::remove(file);
  unsetenv("VEK_PROPERTY_FILE");
}

// GetPerCameraConfig on a node whose lens facing creation set to 9.
TEST_F(NodeState, PerCameraConfiguration) {
  struct Case {
    const char* name;
    std::optional<vek::host::PhysicalCameraConfigs> configs;
    VekResult result;
    uint32_t cameras;
    uint32_t primary;
    uint16_t facing;
  };
  // Fills all eight cameras whatever the count, with facing 10 + i for camera i, so the facing
  // read back tells which camera was used: primary 3 gives 13. Camera 7 takes facing7 instead.
  const auto cameras = [](uint32_t count, uint32_t facing7 = 0) {
    vek::host::PhysicalCameraConfigs configs;
    for (uint32_t i = 0; i < 8; ++i) configs.Camera(i, 4.0f, i == 7 ? facing7 : 10 + i);
    return configs.Count(count);
  };
  // The limits are tested from both sides: count 4 passes and 5 fails, primary 7 passes and 8
  // fails. Facing is narrowed to 16 bits, so 65536 becomes 0 and 65537 becomes 1. A count of 0 is
  // accepted and still takes camera 0's facing.
  const std::vector<Case> cases = {
      {"absent", std::nullopt, VekResultSuccess, 1, 0, 9},
      {"count 0", cameras(0), VekResultSuccess, 0, 0, 10},
      {"count 4, primary 3", cameras(4).Primary(3), VekResultSuccess, 4, 3, 13},
      {"count 5", cameras(5).Primary(1), VekResultFailed, 2, 2, 9},
      {"facing 65536", cameras(1, 65536).Primary(7), VekResultSuccess, 1, 7, 0},
      {"facing 65537", cameras(1, 65537).Primary(7), VekResultSuccess, 1, 7, 1},
      {"primary 8", cameras(2).Primary(8), VekResultFailed, 2, 2, 9},
  };
  for (const Case& c : cases) {
    if (c.configs) {
      host_.SetMetadata(0, kConfigsTagId | kConfigMetadataFlag, c.configs->Bytes());
    } else {
      host_.RemoveMetadata(0, kConfigsTagId | kConfigMetadataFlag);
    }
    VekMFNRNode node;
    node.hostHandle = kHostHandle;
    node.physicalCameraConfigsTagId = kConfigsTagId;
    // These presets differ from the results of the successful cases, apart from the facing that an
    // absent configuration leaves at 9. A rejected configuration must leave all three untouched,
    // hence 2, 2 and 9 in the failing rows.
    node.lensFacing = 9;
    node.numPhysicalCameras = 2;
    node.primaryCameraIndex = 2;
    EXPECT_EQ(node.GetPerCameraConfig(), c.result) << c.name;
    EXPECT_EQ(node.numPhysicalCameras, c.cameras) << c.name;
    EXPECT_EQ(node.primaryCameraIndex, c.primary) << c.name;
    EXPECT_EQ(node.lensFacing, c.facing) << c.name;
  }
  // The first read belongs to the "absent" case, so the lookup is made under request 0 with the
  // flag added to the tag even when nothing is there to find.
  const std::vector<vek::test::MetadataRead> reads = host_.MetadataReads();
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0].requestId, 0u);
  EXPECT_EQ(reads[0].tagId, kConfigsTagId | kConfigMetadataFlag);
  EXPECT_EQ(reads[0].hostHandle, kHostHandle);
}

// The missing configuration is logged once, but nothing may reach the Android log.
TEST_F(NodeState, AbsentConfigurationIsNotAnError) {
  VekMFNRNode node;
  node.hostHandle = kHostHandle;
  EXPECT_EQ(node.GetPerCameraConfig(), VekResultSuccess);
  EXPECT_EQ(log_.Count("fail to get PhysicalCameraConfigs"), 1u);
  EXPECT_TRUE(log_.AndroidLines().empty()) << log_.Dump();
}

// Buffer properties of an enabled node create its lock once; later ones
// reuse it.
TEST_F(NodeState, BufferPropertiesCreateOneRecursiveNamedLock) {
  // Without a property file the enabling property has its default, so MFNR is on and the lock gets
  // created.
  unsetenv("VEK_PROPERTY_FILE");
  VekBufferFormat format{640, 480};
  VekNodeSetBufferPropertiesInfo info{};
  info.size = sizeof(info);
  info.formatInfo = &format;
  VekMFNRNode node;
  node.hostHandle = kHostHandle;
  ASSERT_EQ(node.SetBufferInfo(info), VekResultSuccess);
  EXPECT_EQ(node.outputWidth, 640u);
  EXPECT_EQ(node.outputHeight, 480u);
  EXPECT_EQ(node.mfnrEnabled, 1u);
  NodeMutex* const lock = node.algoMutex.get();
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->initialized, 1u);
  EXPECT_STREQ(lock->name, "SerializeMFNRAlgo");
  // Taken twice by the same thread: recursive.
  ASSERT_EQ(pthread_mutex_trylock(&lock->mutex), 0);
  // With trylock a lock that is not recursive would fail this check instead of hanging the test.
  // Each successful take needs its own unlock below.
  EXPECT_EQ(pthread_mutex_trylock(&lock->mutex), 0);
  pthread_mutex_unlock(&lock->mutex);
  pthread_mutex_unlock(&lock->mutex);

  EXPECT_EQ(node.SetBufferInfo(info), VekResultSuccess);
  EXPECT_EQ(node.algoMutex.get(), lock);
}

// A failed lock set-up leaves no half-made mutex in the node, yet mfnrEnabled stays 1, so that
// field alone does not prove that a lock exists.
TEST_F(NodeState, FailedLockSetUpFailsTheBufferProperties) {
  unsetenv("VEK_PROPERTY_FILE");
  VekBufferFormat format{1920, 1080};
  VekNodeSetBufferPropertiesInfo info{};
  info.size = sizeof(info);
  info.formatInfo = &format;
  VekMFNRNode node;
  node.hostHandle = kHostHandle;
  g_failMutexType = true;
  const VekResult result = node.SetBufferInfo(info);
  // Cleared before the checks, so that the fault covers the one call only.
  g_failMutexType = false;
  EXPECT_EQ(result, VekResultFailed);
  EXPECT_EQ(node.algoMutex, nullptr);
  EXPECT_EQ(node.mfnrEnabled, 1u);
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", "Mutex creation failed"), 1u) << log_.Dump();
}

}  // namespace
