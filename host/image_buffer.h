// ImageBuffer: a VekImageList with real plane memory, as the host builds one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hostinterface/image_list.h"

namespace vek::host {

struct PlaneLayout {
  uint32_t width;
  uint32_t height;
  uint32_t stride;    // bytes per row
  uint32_t scanline;  // rows allocated
};

class ImageBuffer {
 public:
  // One list of imageCount images, each with the given planes.
  ImageBuffer(uint32_t format, const std::vector<PlaneLayout>& planes, uint32_t imageCount = 1);
  // Two-plane 4:2:0 YUV: a luma plane and a chroma plane of half the rows.
  static ImageBuffer Yuv420(uint32_t format, uint32_t width, uint32_t height, uint32_t stride,
                            uint32_t scanline, uint32_t imageCount = 1);

  VekImageList* list() { return list_.get(); }
  const VekImageList* list() const { return list_.get(); }

  uint8_t* Plane(uint32_t image, uint32_t plane);
  const uint8_t* Plane(uint32_t image, uint32_t plane) const;
  uint8_t& At(uint32_t image, uint32_t plane, uint32_t x, uint32_t y);
  uint8_t At(uint32_t image, uint32_t plane, uint32_t x, uint32_t y) const;
  const PlaneLayout& Layout(uint32_t plane) const { return planes_[plane]; }
  size_t PlaneBytes(uint32_t plane) const;

  // Fills every byte of every plane (padding included) with value.
  void FillAll(uint8_t value);
  // Fills the visible pixels of every image and plane with a pattern that
  // differs per image, plane, row and column (seed varies it between lists).
  void FillPattern(uint8_t seed);
  static uint8_t PatternValue(uint8_t seed, uint32_t image, uint32_t plane, uint32_t x, uint32_t y);

 private:
  std::vector<PlaneLayout> planes_;
  uint32_t imageCount_;
  std::unique_ptr<VekImageList> list_;
  std::vector<std::vector<uint8_t>> memory_;  // image-major, then plane
};

}  // namespace vek::host
