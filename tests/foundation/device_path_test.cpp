/*
 * Checks how a device path is placed under the directory named by VEK_DEVICE_ROOT, once as a
 * returned string and once written into a caller's buffer. The variable is process-wide state, so
 * each test sets it before the calls and unsets it at the end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "devicepath/device_path.h"

namespace {

TEST(DevicePath, MapsUnderTheRootOnlyWhenItIsSet) {
  struct Case {
    const char* root;  // null: variable unset
    const char* path;
    const char* expected;
  };
  // An empty root counts as unset. Exactly one slash joins root and path, whether the root ends in
  // one or the path lacks one.
  const Case cases[] = {
      {nullptr, "/data/vendor/camera/a.bin", "/data/vendor/camera/a.bin"},
      {"", "/data/vendor/camera/a.bin", "/data/vendor/camera/a.bin"},
      {"/tmp/t1", "/data/vendor/camera/a.bin", "/tmp/t1/data/vendor/camera/a.bin"},
      {"/tmp/t1/", "/data/vendor/camera/a.bin", "/tmp/t1/data/vendor/camera/a.bin"},
      {"/tmp/t1", "relative.bin", "/tmp/t1/relative.bin"},
  };
  for (const Case& c : cases) {
    if (c.root == nullptr) {
      unsetenv("VEK_DEVICE_ROOT");
    } else {
      setenv("VEK_DEVICE_ROOT", c.root, 1);
    }
    EXPECT_EQ(vek::DevicePath(c.path), c.expected) << (c.root ? c.root : "(unset)");
  }
  unsetenv("VEK_DEVICE_ROOT");
}

}  // namespace

namespace {

TEST(DevicePathInto, WritesTheSameMappingOrRefusesWhatDoesNotFit) {
  setenv("VEK_DEVICE_ROOT", "/tmp/t1/", 1);
  char buffer[64];
  ASSERT_TRUE(vek::DevicePathInto("/data/vendor/camera/a.bin", buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "/tmp/t1/data/vendor/camera/a.bin");

  // The mapped path has 32 characters and needs 33 bytes with its terminator. In 16 bytes it is
  // refused and leaves an empty string, not a cut path.
  char small[16];
  EXPECT_FALSE(vek::DevicePathInto("/data/vendor/camera/a.bin", small, sizeof(small)));
  EXPECT_STREQ(small, "");

  unsetenv("VEK_DEVICE_ROOT");
  ASSERT_TRUE(vek::DevicePathInto("/data/vendor/camera/a.bin", buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "/data/vendor/camera/a.bin");
}

}  // namespace
