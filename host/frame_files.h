// Frames as files: PNG and JPEG pictures (read through stb_image, written as
// PNG), raw NV12 files, and the conversions between 8-bit RGB and two-plane
// 4:2:0 YUV that the camera pipeline's buffers hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/image_buffer.h"

namespace vek::host {

// 8-bit RGB, three bytes per pixel, rows packed.
struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// Two-plane 4:2:0 YUV with packed rows: a width x height luma plane, then a
// chroma plane of height / 2 rows of width bytes, U and V interleaved (NV12).
struct Nv12Frame {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;

  static Nv12Frame Blank(uint32_t width, uint32_t height);
  uint8_t& Y(uint32_t x, uint32_t y) { return luma[static_cast<size_t>(y) * width + x]; }
  uint8_t Y(uint32_t x, uint32_t y) const { return luma[static_cast<size_t>(y) * width + x]; }
  // Sample x (even: U, odd: V) of chroma row y.
  uint8_t& C(uint32_t x, uint32_t y) { return chroma[static_cast<size_t>(y) * width + x]; }
  uint8_t C(uint32_t x, uint32_t y) const { return chroma[static_cast<size_t>(y) * width + x]; }
};

// Reads a PNG or JPEG file as RGB. False with *error set when the file is
// missing or is no picture stb_image can decode.
bool ReadPicture(const std::string& path, RgbImage* image, std::string* error);
bool WritePng(const std::string& path, const RgbImage& image, std::string* error);

// Full-range BT.601 (the JPEG convention); chroma is the mean of each 2x2
// block. The width and height must be even.
Nv12Frame RgbToNv12(const RgbImage& image);
RgbImage Nv12ToRgb(const Nv12Frame& frame);

// Where a raw NV12 frame's pixels lie in its file: rows of stride bytes,
// scanline rows of luma, then scanline / 2 rows of chroma, as the pipeline's
// buffers hold them and the MFNR node dumps them (plane 0, then plane 1,
// each whole).
struct Nv12Layout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;
  uint32_t scanline = 0;

  // Packed rows: stride = width, scanline = height.
  static Nv12Layout Packed(uint32_t width, uint32_t height) {
    return {width, height, width, height};
  }
  size_t FileBytes() const {
    return static_cast<size_t>(stride) * scanline + static_cast<size_t>(stride) * (scanline / 2);
  }
};

// Reads the visible width x height pixels of a raw NV12 file. False with
// *error set when the layout cannot hold the frame (stride below width,
// scanline below height, odd sizes) or the file's size is not exactly
// FileBytes().
bool ReadNv12File(const std::string& path, const Nv12Layout& layout, Nv12Frame* frame,
                  std::string* error);
// Writes packed rows (stride = width).
bool WriteNv12File(const std::string& path, const Nv12Frame& frame, std::string* error);

// Copies the visible pixels between a frame and image 0 of a two-plane list
// of the same width and height (the list keeps its own stride).
void CopyToBuffer(const Nv12Frame& frame, ImageBuffer& buffer);
Nv12Frame CopyFromBuffer(const ImageBuffer& buffer);

// Peak signal-to-noise ratio of the luma planes in dB (infinity when equal).
double LumaPsnr(const Nv12Frame& a, const Nv12Frame& b);

}  // namespace vek::host
