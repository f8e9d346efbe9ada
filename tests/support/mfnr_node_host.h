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

#include "host/mfnr_pipeline.h"
#include "host/node_session.h"
#include "log_capture.h"
#include "lowlight/replacement/replacement_counts.h"
#include "recording_node_host.h"
#include "host/shared_library.h"

namespace vek::mfnr_test {

// The host's tag ids, which the tests look for in published entries.
const vek::host::MfnrTagIds kTagIds{};
constexpr uint32_t kResidualCropTagId = vek::host::MfnrTagIds{}.residualCrop;
constexpr uint32_t kRefCropSizeTagId = vek::host::MfnrTagIds{}.refCropSize;
constexpr uint32_t kPhysicalCameraConfigsTagId = vek::host::MfnrTagIds{}.physicalCameraConfigs;
constexpr uint32_t kAecFrameControlTagId = vek::host::MfnrTagIds{}.aecFrameControl;
constexpr uint32_t kConfigMetadataFlag = 0x20000000;
using vek::host::kStaticLensFacingTag;
constexpr uint32_t kCameraId = 3;
constexpr uint32_t kStaticLensFacing = 1;
constexpr vek::host::NodeIdentity kNodeIdentity{7, 9, 0};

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
    library_ = vek::host::NodeLibrary::Load(LibraryPath(), &error);
    ASSERT_NE(library_, nullptr) << error;
    table_ = library_->Enter();
    session_ = std::make_unique<vek::host::NodeSession>(*table_);
    vek::host::SetUpMfnrPipeline(host_, kTagIds, HostHandle(), kCameraId, kStaticLensFacing);
    ASSERT_EQ(session_->SetNodeInterface(host_.Interface()), VekResultSuccess);
  }

  void TearDown() override { log_.Clear(); }

  // The build of the node under test.
  virtual std::string LibraryPath() const {
    return vek::host::BuiltLibraryPath("com.ferol.node.mfnr.so");
  }

  VekNodeCreateInfo CreateRecord(uint32_t size = sizeof(VekNodeCreateInfo)) {
    VekNodeCreateInfo info = vek::host::CreateRecord(HostHandle(), kNodeIdentity);
    info.size = size;
    return info;
  }

  // Creates a node; returns the result and stores the handle.
  VekResult Create(void** nodeHandle) {
    return session_->Create(HostHandle(), kNodeIdentity, nodeHandle);
  }

  VekResult Destroy(void* nodeHandle) { return session_->Destroy(&nodeHandle); }

  vek::test::LogCapture log_;
  vek::test::RecordingNodeHost host_;
  std::unique_ptr<vek::host::NodeLibrary> library_;
  VekNodeCallbackTable* table_ = nullptr;
  std::unique_ptr<vek::host::NodeSession> session_;
};

}  // namespace vek::mfnr_test
