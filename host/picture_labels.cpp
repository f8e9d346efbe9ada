/*
 * Joins pictures into one image with a label above and a caption below each. SideBySide first
 * measures all panels to size the bands and canvas, then copies each picture in and draws its
 * texts. Text is reduced to characters the font knows, turned by stb_easy_font into quads in font
 * units, and filled as whole-pixel blocks. Each panel's scale follows its own width, while the
 * bands are as tall as the tallest text needs and shared by all panels.
 */
#include "host/picture_labels.h"

#include <algorithm>

// The font's functions are all static; the ones left unused here must not
// stop the build.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_easy_font.h>
#pragma GCC diagnostic pop

namespace vek::host {
namespace {

constexpr uint32_t kCharactersAcross = 40;
constexpr uint32_t kFontUnitsPerCharacter = 6;
constexpr Rgb kInk = {0, 0, 0};
constexpr uint8_t kPaper = 255;

// The vertex layout stb_easy_font_print writes: x, y, z, then four colour
// bytes; four vertices per quad.
struct FontVertex {
  // DrawText hands an array of these to the font as its raw output buffer, so order and size must
  // match what the font writes: three 4-byte floats and four colour bytes make 16.
  float x;
  float y;
  float z;
  uint8_t colour[4];
};
static_assert(sizeof(FontVertex) == 16);

// The font indexes its tables by character - 32 up to '~'.
std::vector<char> Printable(const std::string& text) {
  std::vector<char> printable;
  for (const char character : text) {
    printable.push_back(character == '\n' || (character >= ' ' && character <= '~') ? character
                                                                                    : '?');
  }
  printable.push_back('\0');
  return printable;
}

void FillBlock(RgbImage& picture, int left, int top, int right, int bottom, const Rgb& colour) {
  // Right and bottom are exclusive. Clamping comes before the index is computed, so a block wholly
  // outside the picture leaves an empty loop.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, static_cast<int>(picture.width));
  bottom = std::min(bottom, static_cast<int>(picture.height));
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      uint8_t* pixel = &picture.pixels[(static_cast<size_t>(y) * picture.width + x) * 3];
      std::copy(colour.begin(), colour.end(), pixel);
    }
  }
}

uint32_t BandHeight(const std::string& text, uint32_t scale) {
  // Adds a margin of 3 font units above and below: one line at scale 2 takes 24 + 12 = 36 rows.
  // Empty text takes no band at all.
  return text.empty() ? 0 : TextHeight(text, scale) + 2 * scale * 3;
}

}  // namespace

uint32_t TextWidth(const std::string& text, uint32_t scale) {
  std::vector<char> printable = Printable(text);
  return static_cast<uint32_t>(stb_easy_font_width(printable.data())) * scale;
}

uint32_t TextHeight(const std::string& text, uint32_t scale) {
  std::vector<char> printable = Printable(text);
  return static_cast<uint32_t>(stb_easy_font_height(printable.data())) * scale;
}

void DrawText(RgbImage& picture, int left, int top, const std::string& text, uint32_t scale,
              const Rgb& colour, int clipRight) {
  std::vector<char> printable = Printable(text);
  // The font's own estimate is about 270 bytes a character; room for more
  // than its densest glyph needs.
  std::vector<FontVertex> vertices(printable.size() * 64);
  // Laid out at the origin in font units; position and scale are applied below in integers. The
  // null colour selects the font's default, which is ignored in favour of the colour argument.
  const int quads = stb_easy_font_print(0.0f, 0.0f, printable.data(), nullptr, vertices.data(),
                                        static_cast<int>(vertices.size() * sizeof(FontVertex)));
  const int unit = static_cast<int>(scale);
  for (int quad = 0; quad < quads; ++quad) {
    // Vertices 0 and 2 of a quad are its top left and bottom right corners. With left 10 and scale
    // 4, a quad from x 3 to 4 covers columns 22 to 25.
    const FontVertex& corner = vertices[static_cast<size_t>(quad) * 4];
    const FontVertex& opposite = vertices[static_cast<size_t>(quad) * 4 + 2];
    FillBlock(picture, left + static_cast<int>(corner.x) * unit,
              top + static_cast<int>(corner.y) * unit,
              std::min(left + static_cast<int>(opposite.x) * unit, clipRight),
              top + static_cast<int>(opposite.y) * unit, colour);
  }
}

uint32_t LabelScale(uint32_t pictureWidth) {
  // 40 characters of 6 units make 240 columns: a width of 1000 gives scale 4, and widths below 480
  // give 1.
  return std::max(1u, pictureWidth / (kCharactersAcross * kFontUnitsPerCharacter));
}

RgbImage SideBySide(const std::vector<Panel>& panels, uint32_t gap) {
  uint32_t pictureHeight = 0;
  uint32_t labelBand = 0;
  uint32_t captionBand = 0;
  uint32_t width = 0;
  for (const Panel& panel : panels) {
    const uint32_t scale = LabelScale(panel.picture.width);
    pictureHeight = std::max(pictureHeight, panel.picture.height);
    labelBand = std::max(labelBand, BandHeight(panel.label, scale));
    captionBand = std::max(captionBand, BandHeight(panel.caption, scale));
    width += panel.picture.width;
  }
  // Gaps lie only between panels: three of width 100 with gap 10 make 320. The check keeps size()
  // - 1 from wrapping around when there are no panels.
  if (!panels.empty()) width += gap * static_cast<uint32_t>(panels.size() - 1);
  RgbImage joined;
  joined.width = width;
  joined.height = labelBand + pictureHeight + captionBand;
  // Starting all white covers the gaps, the bands and the space under shorter pictures.
  joined.pixels.assign(static_cast<size_t>(joined.width) * joined.height * 3, kPaper);
  int left = 0;
  for (const Panel& panel : panels) {
    const RgbImage& picture = panel.picture;
    for (uint32_t y = 0; y < picture.height; ++y) {
      // Pictures are aligned at the top, just below the label band, and copied a row at a time
      // because the joined rows are wider.
      std::copy_n(&picture.pixels[static_cast<size_t>(y) * picture.width * 3],
                  static_cast<size_t>(picture.width) * 3,
                  &joined.pixels[(static_cast<size_t>(labelBand + y) * joined.width + left) * 3]);
    }
    // Must be the same scale as in the measuring loop, or the text could outgrow its band.
    const uint32_t scale = LabelScale(picture.width);
    const int margin = static_cast<int>(scale * 3);
    const int right = left + static_cast<int>(picture.width);
    DrawText(joined, left + margin, margin, panel.label, scale, kInk, right);
    // Captions start below the tallest picture, so they line up across panels of different
    // heights.
    DrawText(joined, left + margin, static_cast<int>(labelBand + pictureHeight) + margin,
             panel.caption, scale, kInk, right);
    left += static_cast<int>(picture.width + gap);
  }
  return joined;
}

}  // namespace vek::host
