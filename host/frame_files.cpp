/*
 * Moves frames between picture files, raw NV12 files, ImageBuffer lists and the packed Nv12Frame
 * that the conversions work on. Raw input files and buffers may pad their rows and planes, so
 * copies from and to them go row by row and leave the padding out. The file functions return false
 * with *error set on failure, and ReadNv12File checks the layout and the byte count before it
 * copies. The conversions and buffer copies check nothing: they need even sizes, and buffers whose
 * planes match the frame.
 */
#include "host/frame_files.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "host/frame_compare.h"

namespace vek::host {
namespace {

constexpr int kRgbChannels = 3;
constexpr double kChromaOffset = 128.0;

uint8_t ToByte(double value) {
  // Rounding comes before clamping, so 254.6 becomes 255 and -0.4 becomes 0. Without the clamp the
  // cast would wrap, turning 256 into 0. The bounds are long because lround returns long and
  // std::clamp takes a single type.
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Reads errno, so it must be called right after the open that failed, before another library call
// can change it.
std::string SystemError(const std::string& path) { return path + ": " + std::strerror(errno); }

}  // namespace

Nv12Frame Nv12Frame::Blank(uint32_t width, uint32_t height) {
  Nv12Frame frame;
  frame.width = width;
  frame.height = height;
  frame.luma.assign(static_cast<size_t>(width) * height, 0);
  // A chroma row covers two luma rows: a 4x4 frame gets 16 luma bytes and 8 chroma bytes. 128
  // stands for no colour, so a blank frame is black; zero chroma would convert to green.
  frame.chroma.assign(static_cast<size_t>(width) * (height / 2), kChromaOffset);
  return frame;
}

bool ReadPicture(const std::string& path, RgbImage* image, std::string* error) {
  int width = 0;
  int height = 0;
  int channels = 0;
  // The last argument makes stb_image deliver three bytes per pixel whatever the file holds, so
  // the size computed below does not depend on channels, which receives the file's own count.
  stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, kRgbChannels);
  if (pixels == nullptr) {
    // Opening the file again tells the two failures apart: if this fails too, errno explains why,
    // otherwise the file is there but did not decode.
    std::ifstream probe(path);
    *error = probe ? path + ": not a readable PNG or JPEG picture (" + stbi_failure_reason() + ")"
                   : SystemError(path);
    return false;
  }
  image->width = static_cast<uint32_t>(width);
  image->height = static_cast<uint32_t>(height);
  // The pixels are copied because stb_image owns its buffer, which has to go back through
  // stbi_image_free.
  image->pixels.assign(pixels, pixels + static_cast<size_t>(width) * height * kRgbChannels);
  stbi_image_free(pixels);
  return true;
}

bool WritePng(const std::string& path, const RgbImage& image, std::string* error) {
  // The last argument is the distance between rows in bytes, width * 3 for packed RGB. A result of
  // zero means failure.
  const int written =
      stbi_write_png(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height),
                     kRgbChannels, image.pixels.data(), static_cast<int>(image.width) * 3);
  if (written == 0) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

Nv12Frame RgbToNv12(const RgbImage& image) {
  Nv12Frame frame = Nv12Frame::Blank(image.width, image.height);
  // Works in 2x2 blocks, each giving four luma samples and one U, V pair. With an odd width or
  // height, the last block would reach past the picture.
  for (uint32_t y = 0; y < image.height; y += 2) {
    for (uint32_t x = 0; x < image.width; x += 2) {
      double sumU = 0.0;
      double sumV = 0.0;
      for (uint32_t dy = 0; dy < 2; ++dy) {
        for (uint32_t dx = 0; dx < 2; ++dx) {
          const uint8_t* rgb =
              &image.pixels[(static_cast<size_t>(y + dy) * image.width + x + dx) * 3];
          const double r = rgb[0];
          const double g = rgb[1];
          const double b = rgb[2];
          frame.Y(x + dx, y + dy) = ToByte(0.299 * r + 0.587 * g + 0.114 * b);
          // The sums stay unrounded and without the 128 offset until all four pixels are in, so
          // each chroma value is rounded once. A block of pure red (255, 0, 0) gives Y 76.245,
          // stored as 76, U 128 - 43.03, stored as 85, and V 128 + 127.5 = 255.5, which rounds to
          // 256 and is clamped to 255.
          sumU += -0.168736 * r - 0.331264 * g + 0.5 * b;
          sumV += 0.5 * r - 0.418688 * g - 0.081312 * b;
        }
      }
      // x is even here, so U lands on the even byte and V on the odd byte after it.
      frame.C(x, y / 2) = ToByte(kChromaOffset + sumU / 4.0);
      frame.C(x + 1, y / 2) = ToByte(kChromaOffset + sumV / 4.0);
    }
  }
  return frame;
}

RgbImage Nv12ToRgb(const Nv12Frame& frame) {
  RgbImage image;
  image.width = frame.width;
  image.height = frame.height;
  image.pixels.resize(static_cast<size_t>(frame.width) * frame.height * 3);
  for (uint32_t y = 0; y < frame.height; ++y) {
    for (uint32_t x = 0; x < frame.width; ++x) {
      const double luma = frame.Y(x, y);
      // Clearing or setting the lowest bit of x finds the pair a pixel shares: pixels 4 and 5 both
      // take U from byte 4 and V from byte 5. The four pixels of a block use the same chroma, with
      // no blending between blocks.
      const double u = frame.C(x & ~1u, y / 2) - kChromaOffset;
      const double v = frame.C(x | 1u, y / 2) - kChromaOffset;
      uint8_t* rgb = &image.pixels[(static_cast<size_t>(y) * frame.width + x) * 3];
      rgb[0] = ToByte(luma + 1.402 * v);
      rgb[1] = ToByte(luma - 0.344136 * u - 0.714136 * v);
      rgb[2] = ToByte(luma + 1.772 * u);
    }
  }
  return image;
}

bool ReadNv12File(const std::string& path, const Nv12Layout& layout, Nv12Frame* frame,
                  std::string* error) {
  if (layout.width == 0 || layout.height == 0 || layout.width % 2 != 0 ||
      layout.height % 2 != 0) {
    *error = path + ": width and height must be even and non-zero, not " +
             std::to_string(layout.width) + "x" + std::to_string(layout.height);
    return false;
  }
  // Together with the exact size check below, this keeps the row copies inside the bytes read:
  // scanline / 2 is then at least height / 2 as well.
  if (layout.stride < layout.width || layout.scanline < layout.height) {
    *error = path + ": stride " + std::to_string(layout.stride) + " x scanline " +
             std::to_string(layout.scanline) + " cannot hold a " + std::to_string(layout.width) +
             "x" + std::to_string(layout.height) + " frame";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = SystemError(path);
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  const size_t expected = layout.FileBytes();
  // A longer file is refused just like a shorter one, since either means the stride or scanline
  // does not describe it. For 1920x1080 with stride 2048 and scanline 1088, the file must have
  // 2228224 + 1114112 = 3342336 bytes.
  if (bytes.size() != expected) {
    *error = path + ": " + std::to_string(bytes.size()) + " bytes, but stride " +
             std::to_string(layout.stride) + " x scanline " + std::to_string(layout.scanline) +
             " x 1.5 is " + std::to_string(expected);
    return false;
  }
  *frame = Nv12Frame::Blank(layout.width, layout.height);
  for (uint32_t y = 0; y < layout.height; ++y) {
    std::memcpy(&frame->Y(0, y), &bytes[static_cast<size_t>(y) * layout.stride], layout.width);
  }
  // Chroma starts after scanline rows, not height rows, so the unused rows below the visible luma
  // are skipped.
  const size_t chromaStart = static_cast<size_t>(layout.stride) * layout.scanline;
  for (uint32_t y = 0; y < layout.height / 2; ++y) {
    std::memcpy(&frame->C(0, y), &bytes[chromaStart + static_cast<size_t>(y) * layout.stride],
                layout.width);
  }
  return true;
}

bool WriteNv12File(const std::string& path, const Nv12Frame& frame, std::string* error) {
  // A failed open is not tested here: it puts the stream in a failed state, the writes then do
  // nothing, and the check after them reports it.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(frame.luma.data()),
             static_cast<std::streamsize>(frame.luma.size()));
  file.write(reinterpret_cast<const char*>(frame.chroma.data()),
             static_cast<std::streamsize>(frame.chroma.size()));
  if (!file) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

void CopyToBuffer(const Nv12Frame& frame, ImageBuffer& buffer) {
  const uint32_t stride = buffer.Layout(0).stride;
  // Writes only the visible width of each row, so the buffer's padding keeps what it held. The
  // frame's size sets the loop bounds, so the buffer's planes must be at least as large.
  for (uint32_t y = 0; y < frame.height; ++y) {
    std::memcpy(buffer.Plane(0, 0) + static_cast<size_t>(y) * stride,
                frame.luma.data() + static_cast<size_t>(y) * frame.width, frame.width);
  }
  const uint32_t chromaStride = buffer.Layout(1).stride;
  for (uint32_t y = 0; y < frame.height / 2; ++y) {
    std::memcpy(buffer.Plane(0, 1) + static_cast<size_t>(y) * chromaStride,
                frame.chroma.data() + static_cast<size_t>(y) * frame.width, frame.width);
  }
}

Nv12Frame CopyFromBuffer(const ImageBuffer& buffer) {
  // The frame takes its size from plane 0; plane 1 supplies only its own stride, which may differ
  // from the luma stride.
  const PlaneLayout& luma = buffer.Layout(0);
  Nv12Frame frame = Nv12Frame::Blank(luma.width, luma.height);
  for (uint32_t y = 0; y < frame.height; ++y) {
    std::memcpy(&frame.Y(0, y), buffer.Plane(0, 0) + static_cast<size_t>(y) * luma.stride,
                frame.width);
  }
  const uint32_t chromaStride = buffer.Layout(1).stride;
  for (uint32_t y = 0; y < frame.height / 2; ++y) {
    std::memcpy(&frame.C(0, y), buffer.Plane(0, 1) + static_cast<size_t>(y) * chromaStride,
                frame.width);
  }
  return frame;
}

// Only luma is handed over, so differences in chroma do not show in the result.
double LumaPsnr(const Nv12Frame& a, const Nv12Frame& b) { return PlanePsnr(a.luma, b.luma); }

}  // namespace vek::host
