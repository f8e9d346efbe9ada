/*
 * Builds a VekImageList together with the plane memory its addresses point to. The constructor
 * copies the geometry into the list, then allocates one zeroed block per image and plane; Plane
 * finds a block by its index, and At and the pattern fill go through Plane. The list borrows those
 * blocks, so its addresses are good only while the ImageBuffer's memory lives.
 */
#include "host/image_buffer.h"

#include <cstring>

namespace vek::host {

ImageBuffer::ImageBuffer(uint32_t format, const std::vector<PlaneLayout>& planes,
                         uint32_t imageCount)
    : planes_(planes), imageCount_(imageCount), list_(std::make_unique<VekImageList>()) {
  // Zeroing the whole list leaves the slots of absent images and planes with null addresses and
  // zero sizes.
  std::memset(list_.get(), 0, sizeof(VekImageList));
  list_->format = format;
  list_->numberOfPlanes = static_cast<uint32_t>(planes.size());
  list_->imageCount = imageCount;
  for (uint32_t plane = 0; plane < planes.size(); ++plane) {
    // The list's arrays have fixed lengths. Planes beyond them are left out of the list but still
    // get memory and stay reachable through Plane.
    if (plane < kVekMaxPlaneGeometries) {
      list_->planes[plane].width = planes[plane].width;
      list_->planes[plane].height = planes[plane].height;
      list_->planes[plane].planeStride = planes[plane].stride;
      list_->planes[plane].planeScanline = planes[plane].scanline;
    }
    if (plane < kVekMaxPlanes) {
      list_->planeSize[plane] = PlaneBytes(plane);
    }
  }
  for (uint32_t image = 0; image < imageCount; ++image) {
    for (uint32_t plane = 0; plane < planes.size(); ++plane) {
      // memory_ may reallocate as it grows, but that moves the inner vectors without moving their
      // bytes, so addresses stored earlier stay valid. Resizing an inner vector later would break
      // them.
      memory_.emplace_back(PlaneBytes(plane), 0);
      if (image < kVekMaxImagesPerList && plane < kVekMaxPlanes) {
        list_->planeAddress[image][plane] = memory_.back().data();
      }
    }
  }
}

ImageBuffer ImageBuffer::Yuv420(uint32_t format, uint32_t width, uint32_t height, uint32_t stride,
                                uint32_t scanline, uint32_t imageCount) {
  // The chroma plane keeps the full width because it counts bytes and U and V alternate. With
  // stride 80 and scanline 64, the planes take 5120 and 2560 bytes.
  return ImageBuffer(format,
                     {{width, height, stride, scanline}, {width, height / 2, stride, scanline / 2}},
                     imageCount);
}

size_t ImageBuffer::PlaneBytes(uint32_t plane) const {
  return static_cast<size_t>(planes_[plane].stride) * planes_[plane].scanline;
}

uint8_t* ImageBuffer::Plane(uint32_t image, uint32_t plane) {
  // Follows the constructor's order: with two planes, image 1 plane 0 is block 2. The indices are
  // not checked.
  return memory_[image * planes_.size() + plane].data();
}

const uint8_t* ImageBuffer::Plane(uint32_t image, uint32_t plane) const {
  return memory_[image * planes_.size() + plane].data();
}

uint8_t& ImageBuffer::At(uint32_t image, uint32_t plane, uint32_t x, uint32_t y) {
  return Plane(image, plane)[static_cast<size_t>(y) * planes_[plane].stride + x];
}

uint8_t ImageBuffer::At(uint32_t image, uint32_t plane, uint32_t x, uint32_t y) const {
  return Plane(image, plane)[static_cast<size_t>(y) * planes_[plane].stride + x];
}

void ImageBuffer::FillAll(uint8_t value) {
  for (std::vector<uint8_t>& memory : memory_) {
    std::memset(memory.data(), value, memory.size());
  }
}

uint8_t ImageBuffer::PatternValue(uint8_t seed, uint32_t image, uint32_t plane, uint32_t x,
                                  uint32_t y) {
  // The sum wraps at 256: seed 250 at image 0, plane 0, x 3, y 1 gives 260, stored as 4.
  return static_cast<uint8_t>(seed + 31 * image + 17 * plane + 7 * y + x);
}

void ImageBuffer::FillPattern(uint8_t seed) {
  for (uint32_t image = 0; image < imageCount_; ++image) {
    for (uint32_t plane = 0; plane < planes_.size(); ++plane) {
      // Stops at the visible height and width, so padding keeps its earlier value, such as one set
      // by FillAll.
      for (uint32_t y = 0; y < planes_[plane].height; ++y) {
        for (uint32_t x = 0; x < planes_[plane].width; ++x) {
          At(image, plane, x, y) = PatternValue(seed, image, plane, x, y);
        }
      }
    }
  }
}

}  // namespace vek::host
