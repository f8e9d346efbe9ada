// Plays the camera pipeline host for MFNR requests: a per-test folder for
// the property file and the device root, buffer negotiation, bursts with
// real planes, the request's metadata and the request itself.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/image_buffer.h"
#include "mfnr_node_host.h"

namespace vek::mfnr_test {

constexpr uint32_t kInputMetadataFlag = 0x08000000;
using vek::host::kAndroidCropRegionTag;
using vek::host::kFormatYuv420;

// A 640 x 480 frame in buffers with the node's alignment demand of 512 on
// plane 0; the chroma plane has rows of its own length, so that the two
// pitches differ.
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr uint32_t kStride = 1024;
constexpr uint32_t kScanline = 512;
constexpr uint32_t kChromaStride = 768;

using Crop = vek::host::CropRegion;

inline vek::host::ImageBuffer Frame(uint32_t format = kFormatYuv420) {
  return vek::host::ImageBuffer(format, {{kWidth, kHeight, kStride, kScanline},
                                       {kWidth, kHeight / 2, kChromaStride, kScanline / 2}});
}

// Planes 0 and 1 of the first image, padding included.
inline bool SamePixels(const vek::host::ImageBuffer& a, const vek::host::ImageBuffer& b) {
  for (uint32_t plane = 0; plane < 2; ++plane) {
    if (std::memcmp(a.Plane(0, plane), b.Plane(0, plane), a.PlaneBytes(plane)) != 0) return false;
  }
  return true;
}

inline std::vector<VekImageList*> Lists(std::vector<vek::host::ImageBuffer>& buffers) {
  std::vector<VekImageList*> lists;
  for (vek::host::ImageBuffer& buffer : buffers) lists.push_back(buffer.list());
  return lists;
}

class MfnrRequestHost : public MfnrNodeHost {
 protected:
  void SetUp() override {
    MfnrNodeHost::SetUp();
    folder_ = std::filesystem::temp_directory_path() /
              ("vek_mfnr_request_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "device");
    setenv("VEK_PROPERTY_FILE", (folder_ / "build.prop").c_str(), 1);
    setenv("VEK_DEVICE_ROOT", (folder_ / "device").c_str(), 1);
    WriteProperties();
  }

  void TearDown() override {
    unsetenv("VEK_PROPERTY_FILE");
    unsetenv("VEK_DEVICE_ROOT");
    unsetenv(kLowLightShotProcessResultVariable);
    std::filesystem::remove_all(folder_);
    MfnrNodeHost::TearDown();
  }

  void SetProperty(const std::string& name, const std::string& value) {
    properties_[name] = value;
    WriteProperties();
  }
  void ClearProperty(const std::string& name) {
    properties_.erase(name);
    WriteProperties();
  }

  // The folder the node's dumps land in, created on demand.
  std::filesystem::path DumpFolder(bool create) {
    const std::filesystem::path dumps = folder_ / "device/data/vendor/camera";
    if (create) std::filesystem::create_directories(dumps);
    return dumps;
  }

  VekResult SetBufferInfo(void* node, uint32_t width = kWidth, uint32_t height = kHeight) {
    return session_->SetBufferProperties(node, width, height);
  }

  // A created node with its buffer properties set; null on failure.
  void* ConfiguredNode(uint32_t width = kWidth, uint32_t height = kHeight) {
    void* node = nullptr;
    if (Create(&node) != VekResultSuccess) return nullptr;
    EXPECT_EQ(SetBufferInfo(node, width, height), VekResultSuccess);
    return node;
  }

  VekResult Process(void* node, uint64_t frameNumber, std::vector<VekImageList*> inputs,
                    VekImageList* output) {
    return session_->Process(node, frameNumber, std::move(inputs), output);
  }

  void SetCrop(uint64_t frameNumber, const Crop& halCrop, std::array<uint32_t, 2> reference) {
    vek::host::SetMfnrCrop(host_, kTagIds, frameNumber, halCrop, reference);
  }

  void SetGain(uint64_t frameNumber, float gain) {
    vek::host::SetMfnrGain(host_, kTagIds, frameNumber, gain);
  }

  // Residual crops published so far, in order.
  std::vector<Crop> PublishedCrops() const { return vek::host::PublishedMfnrCrops(host_, kTagIds); }

  // What one request of three patterned frames through a configured node
  // gave; the node is destroyed afterwards.
  struct ThreeFrameRequest {
    VekResult result;
    bool outputIsLastInput;
    std::vector<Crop> publishedCrops;
  };
  ThreeFrameRequest ProcessThreeFrames(const Crop& halCrop, std::array<uint32_t, 2> reference) {
    ThreeFrameRequest outcome{VekResultFailed, false, {}};
    void* const node = ConfiguredNode();
    if (node == nullptr) return outcome;
    std::vector<vek::host::ImageBuffer> burst;
    for (uint8_t k = 0; k < 3; ++k) {
      burst.push_back(Frame());
      burst.back().FillPattern(k);
    }
    vek::host::ImageBuffer output = Frame();
    SetCrop(5, halCrop, reference);
    log_.Clear();
    outcome.result = Process(node, 5, Lists(burst), output.list());
    outcome.outputIsLastInput = SamePixels(output, burst.back());
    outcome.publishedCrops = PublishedCrops();
    EXPECT_EQ(Destroy(node), VekResultSuccess);
    return outcome;
  }

  static LowLightShotLastCalls LastLibraryCalls() {
    LowLightShotLastCalls calls{};
    void* const library = dlopen("libferol_low_light_shot.so", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return calls;
    const auto read = reinterpret_cast<LowLightShotReadLastCallsFn>(
        dlsym(library, kLowLightShotReadLastCallsSymbol));
    if (read != nullptr) read(&calls);
    dlclose(library);
    return calls;
  }

 private:
  void WriteProperties() {
    std::ofstream file(folder_ / "build.prop", std::ios::trunc);
    for (const auto& [name, value] : properties_) file << name << "=" << value << "\n";
  }

  std::filesystem::path folder_;
  std::map<std::string, std::string> properties_;
};

}  // namespace vek::mfnr_test
