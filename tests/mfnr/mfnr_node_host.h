// Plays the camera pipeline host for the MFNR node library: loads the built
// .so, enters it, registers the host's service table and creates nodes the
// way the host does.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "fake_node_host.h"
#include "log_capture.h"
#include "lowlight/replacement/replacement_counts.h"
#include "shared_library.h"

namespace mfnrtest {

constexpr uint32_t kResidualCropTagId = 0x80010000;
constexpr uint32_t kRefCropSizeTagId = 0x80020000;
constexpr uint32_t kPhysicalCameraConfigsTagId = 0x80030000;
constexpr uint32_t kConfigMetadataFlag = 0x20000000;
constexpr uint32_t kStaticLensFacingTag = 0x70080005;
constexpr uint32_t kCameraId = 3;
constexpr uint32_t kStaticLensFacing = 1;

// The host's own handle of the node instance under test.
inline void* HostHandle() { return reinterpret_cast<void*>(0x5000); }

// What the replacement low-light library counted so far; all zero when the
// process has not loaded it.
inline LowLightShotCallCounts ReplacementCounts() {
  LowLightShotCallCounts counts{};
  void* const library = dlopen("libferol_low_light_shot.so", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) {
    return counts;
  }
  const auto read = reinterpret_cast<LowLightShotReadCallCountsFn>(
      dlsym(library, kLowLightShotReadCallCountsSymbol));
  if (read != nullptr) {
    read(&counts);
  }
  dlclose(library);
  return counts;
}

inline bool ReplacementLoaded() {
  void* const library = dlopen("libferol_low_light_shot.so", RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) dlclose(library);
  return library != nullptr;
}

class MfnrNodeHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // No property file: every property has its default.
    unsetenv("VEK_PROPERTY_FILE");
    std::string error;
    library_ = vektest::NodeLibrary::Load(vektest::BuiltLibraryPath("com.ferol.node.mfnr.so"),
                                          &error);
    ASSERT_NE(library_, nullptr) << error;
    table_ = library_->Enter();
    host_.DefineVendorTag("com.oph.cropregions", "VekNodeResidualCrop", kResidualCropTagId);
    host_.DefineVendorTag("org.tarn.camera2.ref.cropsize", "RefCropSize", kRefCropSizeTagId);
    host_.DefineVendorTag("com.oph.vek.cameraconfiguration", "PhysicalCameraConfigs",
                          kPhysicalCameraConfigsTagId);
    host_.SetCameraId(HostHandle(), kCameraId);
    host_.SetMetadataValue<uint32_t>(kCameraId, kStaticLensFacingTag, kStaticLensFacing);
    ASSERT_EQ(table_->setNodeInterface(host_.Interface()), VekResultSuccess);
  }

  void TearDown() override { log_.Clear(); }

  VekNodeCreateInfo CreateRecord(uint32_t size = sizeof(VekNodeCreateInfo)) {
    VekNodeCreateInfo info{};
    info.size = size;
    info.hostHandle = HostHandle();
    info.nodeId = 7;
    info.nodeCapsFlags = 9;
    return info;
  }

  // Creates a node; returns the result and stores the handle.
  VekResult Create(void** nodeHandle) {
    VekNodeCreateInfo info = CreateRecord();
    const VekResult result = table_->create(&info);
    *nodeHandle = info.nodeHandle;
    return result;
  }

  VekResult Destroy(void* nodeHandle) {
    VekNodedestroyInfo info{};
    info.size = sizeof(info);
    info.nodeHandle = nodeHandle;
    return table_->destroy(&info);
  }

  vektest::LogCapture log_;
  vektest::FakeNodeHost host_;
  std::unique_ptr<vektest::NodeLibrary> library_;
  VekNodeCallbackTable* table_ = nullptr;
};

}  // namespace mfnrtest
