// Host image lists for the node request targets: random but consistent
// geometry (every plane's memory holds stride x scanline bytes, rows fit
// their scanline and stride, the two-plane 4:2:0 formats have a chroma plane
// of half the rows, rounded up, at the same stride), each plane framed by canary bytes.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "hostinterface/image_list.h"

namespace vek::fuzz {

class GuardedImage {
 public:
  explicit GuardedImage(FuzzedDataProvider& input) : list_(std::make_unique<VekImageList>()) {
    std::memset(list_.get(), 0, sizeof(VekImageList));
    // Bytes the nodes must leave alone get a pattern of their own.
    std::memset(list_->reserved0, 0x5A, sizeof(list_->reserved0));
    list_->portId = input.ConsumeIntegralInRange<uint32_t>(0, 3);
    const uint8_t kind = input.ConsumeIntegralInRange<uint8_t>(0, 4);
    const uint32_t formats[] = {1, 3, 4, 2, input.ConsumeIntegral<uint32_t>()};
    list_->format = formats[kind];
    const uint32_t width = input.ConsumeIntegralInRange<uint32_t>(0, 48);
    const uint32_t height = input.ConsumeIntegralInRange<uint32_t>(0, 24);
    const uint32_t stride = width + input.ConsumeIntegralInRange<uint32_t>(0, 40);
    const uint32_t scanline = height + input.ConsumeIntegralInRange<uint32_t>(0, 6);
    std::vector<VekPlaneGeometry> planes;
    planes.push_back({width, height, stride, scanline, {}});
    if (list_->format == 3 || list_->format == 4) {
      // Odd heights keep their last chroma row.
      planes.push_back({width, (height + 1) / 2, stride, (scanline + 1) / 2, {}});
    } else {
      const uint32_t extra = input.ConsumeIntegralInRange<uint32_t>(0, 2);
      for (uint32_t plane = 0; plane < extra; ++plane) {
        const uint32_t w = input.ConsumeIntegralInRange<uint32_t>(0, 48);
        const uint32_t h = input.ConsumeIntegralInRange<uint32_t>(0, 24);
        planes.push_back({w, h, w + input.ConsumeIntegralInRange<uint32_t>(0, 40),
                          h + input.ConsumeIntegralInRange<uint32_t>(0, 6), {}});
      }
    }
    list_->numberOfPlanes = static_cast<uint32_t>(planes.size());
    for (size_t plane = 0; plane < planes.size(); ++plane) {
      list_->planes[plane] = planes[plane];
      list_->planeSize[plane] = uint64_t{planes[plane].planeStride} * planes[plane].planeScanline;
    }
    list_->imageCount = input.ConsumeIntegralInRange<uint32_t>(0, 2);
    const uint8_t seed = input.ConsumeIntegral<uint8_t>();
    for (uint32_t image = 0; image < list_->imageCount; ++image) {
      for (size_t plane = 0; plane < planes.size(); ++plane) {
        memory_.push_back(std::make_unique<Guarded>(list_->planeSize[plane]));
        Guarded& bytes = *memory_.back();
        for (size_t i = 0; i < bytes.size(); ++i) {
          bytes.data()[i] = static_cast<uint8_t>(seed + 7 * image + 31 * plane + i);
        }
        list_->planeAddress[image][plane] = bytes.data();
      }
    }
  }

  VekImageList* list() { return list_.get(); }
  const VekImageList& original() const { return originalList_; }
  // Call once the list is complete: what the record and planes hold now.
  void Remember() {
    originalList_ = *list_;
    originalPlanes_.clear();
    for (const auto& plane : memory_) originalPlanes_.push_back(plane->Snapshot());
  }
  bool CanariesIntact() const {
    return std::all_of(memory_.begin(), memory_.end(), [](const auto& p) { return p->Intact(); });
  }
  bool RecordUnchanged() const {
    return std::memcmp(&originalList_, list_.get(), sizeof(VekImageList)) == 0;
  }
  bool PixelsUnchanged() const {
    for (size_t i = 0; i < memory_.size(); ++i) {
      if (!memory_[i]->Unchanged(originalPlanes_[i])) return false;
    }
    return true;
  }
  // A node writing a frame into this list may change its description
  // (bytes 8 to 307) only: not its first 8 bytes, plane addresses or port.
  bool OnlyDescriptionChanged() const {
    const auto* now = reinterpret_cast<const uint8_t*>(list_.get());
    const auto* before = reinterpret_cast<const uint8_t*>(&originalList_);
    return std::memcmp(now, before, 8) == 0 &&
           std::memcmp(now + 308, before + 308, sizeof(VekImageList) - 308) == 0;
  }

 private:
  std::unique_ptr<VekImageList> list_;
  VekImageList originalList_{};
  std::vector<std::unique_ptr<Guarded>> memory_;
  std::vector<std::vector<uint8_t>> originalPlanes_;
};

// A request's input lists: each entry null one time in sixteen, otherwise a
// guarded image whose contents are remembered for the check after the call.
struct GuardedInputs {
  std::vector<std::unique_ptr<GuardedImage>> images;
  std::vector<VekImageList*> lists;  // what the request hands the node
  bool anyNull = false;
};

inline GuardedInputs ConsumeInputs(FuzzedDataProvider& input, uint32_t count) {
  GuardedInputs inputs;
  for (uint32_t i = 0; i < count; ++i) {
    if (input.ConsumeIntegralInRange<uint8_t>(0, 15) == 0) {
      inputs.lists.push_back(nullptr);
      inputs.anyNull = true;
      continue;
    }
    inputs.images.push_back(std::make_unique<GuardedImage>(input));
    inputs.images.back()->Remember();
    inputs.lists.push_back(inputs.images.back()->list());
  }
  return inputs;
}

}  // namespace vek::fuzz
