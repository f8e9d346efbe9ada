// Labels drawn on pictures: text of the font's measured size, in place,
// clipped at the edges, and side-by-side panels with their label and
// caption bands.
#include "host/picture_labels.h"

#include <gtest/gtest.h>

namespace vek::test {
namespace {

vek::host::RgbImage White(uint32_t width, uint32_t height) {
  return {width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3, 255)};
}

struct InkBox {
  int left = INT32_MAX;
  int top = INT32_MAX;
  int right = -1;  // one past the last inked column
  int bottom = -1;
};

InkBox Ink(const vek::host::RgbImage& picture) {
  InkBox box;
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      if (picture.pixels[(static_cast<size_t>(y) * picture.width + x) * 3] != 255) {
        box.left = std::min(box.left, static_cast<int>(x));
        box.top = std::min(box.top, static_cast<int>(y));
        box.right = std::max(box.right, static_cast<int>(x) + 1);
        box.bottom = std::max(box.bottom, static_cast<int>(y) + 1);
      }
    }
  }
  return box;
}

TEST(PictureLabelsTest, TextSizeFollowsTheFontAndTheScale) {
  // 'P' and 'C' advance 6 font units, '?' 7; a line is 12 units high.
  EXPECT_EQ(vek::host::TextWidth("PC", 1), 12u);
  EXPECT_EQ(vek::host::TextWidth("PC", 3), 36u);
  EXPECT_EQ(vek::host::TextHeight("PC", 3), 36u);
  EXPECT_EQ(vek::host::TextHeight("P\nC", 1), 24u);
  EXPECT_EQ(vek::host::TextWidth("\x01\xff", 1), 14u);  // drawn as "??"
}

TEST(PictureLabelsTest, TextIsDrawnInsideItsBoxAtEachScale) {
  for (const uint32_t scale : {1u, 2u, 5u}) {
    SCOPED_TRACE(scale);
    vek::host::RgbImage picture = White(200, 100);
    vek::host::DrawText(picture, 7, 9, "PSNR 33.46 dB", scale, {0, 0, 0});
    const InkBox box = Ink(picture);
    ASSERT_GE(box.right, 0) << "nothing drawn";
    EXPECT_GE(box.left, 7);
    EXPECT_GE(box.top, 9);
    EXPECT_LE(box.right, 7 + static_cast<int>(vek::host::TextWidth("PSNR 33.46 dB", scale)));
    EXPECT_LE(box.bottom, 9 + static_cast<int>(vek::host::TextHeight("PSNR 33.46 dB", scale)));
    // Strokes are scale pixels wide, so the ink spans most of the box.
    EXPECT_GT(box.right - box.left,
              static_cast<int>(vek::host::TextWidth("PSNR 33.46 dB", scale)) / 2);
  }
}

TEST(PictureLabelsTest, TextBeyondThePictureOrTheClipIsCut) {
  vek::host::RgbImage picture = White(10, 6);
  vek::host::DrawText(picture, -4, -3, "a label far wider than the picture", 2, {0, 0, 0});
  vek::host::DrawText(picture, 8, 4, "WW", 3, {0, 0, 0});
  EXPECT_GE(Ink(picture).right, 0);
  EXPECT_EQ(picture.pixels.size(), 10u * 6u * 3u);

  vek::host::RgbImage clipped = White(100, 20);
  vek::host::DrawText(clipped, 2, 2, "MMMMMMMM", 1, {0, 0, 0}, 20);
  EXPECT_EQ(Ink(clipped).right, 20);
}

TEST(PictureLabelsTest, PanelsSitBetweenTheirLabelAndCaptionBands) {
  vek::host::RgbImage red = White(10, 8);
  for (size_t i = 0; i < red.pixels.size(); i += 3) red.pixels[i + 1] = red.pixels[i + 2] = 0;
  const vek::host::RgbImage joined =
      vek::host::SideBySide({{red, "A", "PSNR 1"}, {red, "B", ""}}, 4);
  // Scale 1 for narrow panels: bands of 12 rows of text and 3 above and below.
  EXPECT_EQ(joined.width, 24u);
  EXPECT_EQ(joined.height, 18u + 8u + 18u);
  const auto at = [&joined](uint32_t x, uint32_t y) {
    const uint8_t* pixel = &joined.pixels[(static_cast<size_t>(y) * joined.width + x) * 3];
    return std::vector<uint8_t>(pixel, pixel + 3);
  };
  const std::vector<uint8_t> kRed{255, 0, 0};
  const std::vector<uint8_t> kWhite{255, 255, 255};
  EXPECT_EQ(at(0, 18), kRed);
  EXPECT_EQ(at(9, 25), kRed);
  EXPECT_EQ(at(14, 18), kRed);
  EXPECT_EQ(at(11, 20), kWhite);  // the gap
  EXPECT_EQ(at(0, 17), kWhite);   // label band
  EXPECT_EQ(at(0, 26), kWhite);   // caption band
  // Ink in the first panel's label and caption bands; none under the second.
  bool labelInk = false;
  bool captionInk = false;
  bool secondCaptionInk = false;
  for (uint32_t y = 0; y < joined.height; ++y) {
    for (uint32_t x = 0; x < joined.width; ++x) {
      if (at(x, y) != std::vector<uint8_t>{0, 0, 0}) continue;
      labelInk |= y < 18 && x < 10;
      captionInk |= y >= 26 && x < 10;
      secondCaptionInk |= y >= 26 && x >= 14;
    }
  }
  EXPECT_TRUE(labelInk);
  EXPECT_TRUE(captionInk);
  EXPECT_FALSE(secondCaptionInk);
}

}  // namespace
}  // namespace vek::test
