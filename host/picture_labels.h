// Text drawn on pictures, so that a side-by-side picture says which panel
// is which: stb_easy_font's vector font (Debian's libstb-dev), each of its
// one-pixel segments drawn as a scale x scale block.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "host/frame_files.h"

namespace vek::host {

using Rgb = std::array<uint8_t, 3>;

// The size of text drawn at scale: scale x the font's 12 rows per line and
// its advance per character. Characters outside printable ASCII count as
// "?".
uint32_t TextWidth(const std::string& text, uint32_t scale);
uint32_t TextHeight(const std::string& text, uint32_t scale);

// Draws text with its top left corner at (left, top); what falls outside
// the picture, or right of column clipRight, is clipped.
void DrawText(RgbImage& picture, int left, int top, const std::string& text, uint32_t scale,
              const Rgb& colour, int clipRight = INT32_MAX);

struct Panel {
  RgbImage picture;
  std::string label;    // above the picture
  std::string caption;  // below it, e.g. a PSNR; may be empty
};

// The text scale for pictures of this width: about 40 characters across
// a panel, at least 1.
uint32_t LabelScale(uint32_t pictureWidth);

// The panels next to each other on white, gap columns apart, each with its
// label in a band above and its caption in a band below, in black, cut at
// the panel's right edge.
RgbImage SideBySide(const std::vector<Panel>& panels, uint32_t gap);

}  // namespace vek::host
