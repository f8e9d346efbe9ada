// The host's frame conversions and raw NV12 files, against values worked
// out by hand from the full-range BT.601 equations.
#include "host/frame_files.h"

#include <gtest/gtest.h>

#include <cmath>

#include "program_run.h"

namespace vek::test {
namespace {

// Pixels are appended in row order, three bytes each, so a test can change pixel n at offset 3 *
// n.
vek::host::RgbImage Uniform(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  vek::host::RgbImage image;
  image.width = width;
  image.height = height;
  for (uint32_t pixel = 0; pixel < width * height; ++pixel) {
    image.pixels.insert(image.pixels.end(), {r, g, b});
  }
  return image;
}

TEST(FrameFilesTest, RgbToNv12GivesFullRangeBt601Codes) {
  struct Case {
    uint8_t rgb[3];
    uint8_t y;
    uint8_t u;
    uint8_t v;
  };
  // Red gives Y = 0.299 x 255 = 76.2 and U = 128 - 0.1687 x 255 = 85.0. Green gives Y = 149.7,
  // rounded up to 150, so plain truncation would fail here. Without the clamp, 255.5 would round
  // to 256 and wrap to 0 in a byte.
  const Case cases[] = {
      {{255, 255, 255}, 255, 128, 128}, {{0, 0, 0}, 0, 128, 128},
      {{255, 0, 0}, 76, 85, 255},                                     // V = 255.5, clamped
      {{0, 255, 0}, 150, 44, 21},       {{0, 0, 255}, 29, 255, 107},  // U = 255.5, clamped
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(::testing::PrintToString(testCase.rgb));
    // 2 x 2 is the smallest NV12 frame: four luma bytes and a single chroma pair.
    const vek::host::Nv12Frame frame =
        vek::host::RgbToNv12(Uniform(2, 2, testCase.rgb[0], testCase.rgb[1], testCase.rgb[2]));
    EXPECT_EQ(frame.luma, std::vector<uint8_t>(4, testCase.y));
    // U comes before V in each pair. The extra parentheses keep the commas inside the braces from
    // splitting the macro's arguments.
    EXPECT_EQ(frame.chroma, (std::vector<uint8_t>{testCase.u, testCase.v}));
  }
}

TEST(FrameFilesTest, ChromaIsTheMeanOfEach2x2Block) {
  vek::host::RgbImage image = Uniform(2, 2, 0, 0, 0);
  image.pixels[0] = 255;  // one red pixel: a quarter of red's chroma offsets
  const vek::host::Nv12Frame frame = vek::host::RgbToNv12(image);
  // Luma keeps full resolution, so only the red pixel has a value, while all four pixels share one
  // chroma pair.
  EXPECT_EQ(frame.luma, (std::vector<uint8_t>{76, 0, 0, 0}));
  EXPECT_EQ(frame.chroma, (std::vector<uint8_t>{117, 160}));  // 128 - 43.03 / 4, 128 + 127.5 / 4
}

TEST(FrameFilesTest, GreyRoundTripsExactly) {
  vek::host::RgbImage image = Uniform(2, 2, 0, 0, 0);
  // Four different greys share one chroma pair. The luma weights add up to 1 and grey has no
  // chroma offset, so each value must come back unchanged.
  const uint8_t greys[] = {3, 77, 128, 254};
  for (size_t pixel = 0; pixel < 4; ++pixel) {
    std::fill(image.pixels.begin() + 3 * pixel, image.pixels.begin() + 3 * pixel + 3, greys[pixel]);
  }
  EXPECT_EQ(vek::host::Nv12ToRgb(vek::host::RgbToNv12(image)).pixels, image.pixels);
}

TEST(FrameFilesTest, RawNv12FileSkipsTheStrideAndScanlinePadding) {
  ScratchFolder folder;
  // Width 4, stride 6, height 2, scanline 4: four luma rows (two padding),
  // two chroma rows (one padding), as the node dumps a padded buffer.
  const std::string bytes{1,  2,  3,  4,  99, 99, 5,  6,  7,  8,  99, 99,
                          99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                          10, 20, 30, 40, 99, 99, 99, 99, 99, 99, 99, 99};
  const std::string path = folder.Write("frame.nv12", bytes);
  vek::host::Nv12Frame frame;
  std::string error;
  // The layout is width, height, stride, scanline. The second luma row starts at byte 6 and the
  // chroma at byte 6 x 4 = 24, and a 99 in the result would mean that padding was read.
  ASSERT_TRUE(vek::host::ReadNv12File(path, {4, 2, 6, 4}, &frame, &error)) << error;
  EXPECT_EQ(frame.luma, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(frame.chroma, (std::vector<uint8_t>{10, 20, 30, 40}));
}

TEST(FrameFilesTest, RawNv12LayoutThatDoesNotFitIsRefused) {
  ScratchFolder folder;
  // 36 bytes is exactly 6 x 4 x 1.5, the size of a valid padded 4x2 frame.
  const std::string path = folder.Write("frame.nv12", std::string(36, '\0'));
  struct Case {
    vek::host::Nv12Layout layout;
    std::string message;
  };
  // The layout is checked before the file size: stride 6 with scanline 1 does not match 36 bytes
  // either, yet the message is about the frame not fitting. The 3x2 case matches the size exactly
  // and fails only for its odd width.
  const Case cases[] = {
      {{4, 2, 6, 2}, ": 36 bytes, but stride 6 x scanline 2 x 1.5 is 18"},
      {{4, 2, 3, 4}, ": stride 3 x scanline 4 cannot hold a 4x2 frame"},
      {{4, 2, 6, 1}, ": stride 6 x scanline 1 cannot hold a 4x2 frame"},
      {{3, 2, 6, 4}, ": width and height must be even and non-zero, not 3x2"},
      {{4, 0, 6, 4}, ": width and height must be even and non-zero, not 4x0"},
  };
  for (const Case& testCase : cases) {
    vek::host::Nv12Frame frame;
    std::string error;
    EXPECT_FALSE(vek::host::ReadNv12File(path, testCase.layout, &frame, &error));
    EXPECT_EQ(error, path + testCase.message);
  }
}

TEST(FrameFilesTest, LumaPsnrOfAnErrorOfOneLevelEverywhere) {
  vek::host::Nv12Frame a = vek::host::Nv12Frame::Blank(4, 2);
  vek::host::Nv12Frame b = a;
  // Each luma sample now differs by one level, so the mean squared error is 1. Chroma stays equal
  // and plays no part.
  for (uint8_t& value : b.luma) value = 1;
  EXPECT_NEAR(vek::host::LumaPsnr(a, b), 48.13, 0.01);  // 10 log10(255^2 / 1)
  // Equal frames have a mean squared error of 0, and the result has to be infinity and not some
  // capped number.
  EXPECT_TRUE(std::isinf(vek::host::LumaPsnr(a, a)));
}

}  // namespace
}  // namespace vek::test
