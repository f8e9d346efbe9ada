/*
 * Checks the path from an AEC gain to the tuning values of a frame. IsoFromAecFrameControl turns
 * the gain in a raw metadata block into an ISO, IsoBand turns that into a band number, and
 * IsoBandDefaults gives the parameter row for the band. The cases concentrate on the band edges
 * and on gains that do not fit an integer.
 */
#include "nodes/mfnr/iso_band.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using vek::mfnr::IsoBand;
using vek::mfnr::IsoBandDefaults;
using vek::mfnr::IsoBandParameters;
using vek::mfnr::IsoFromAecFrameControl;

TEST(IsoBand, BoundariesAndTheirParameterRows) {
  const IsoBandParameters band0 = {20, 0, 50, 20, 30, 30};
  const IsoBandParameters band1 = {30, 0, 50, 30, 40, 40};
  const IsoBandParameters band2 = {30, 0, 50, 30, 40, 40};
  const IsoBandParameters band3 = {40, 0, 50, 30, 40, 50};
  const IsoBandParameters band4 = {50, 0, 50, 40, 40, 50};
  const IsoBandParameters band5 = {60, 0, 50, 50, 60, 60};
  const IsoBandParameters none = {0, 0, 0, 0, 0, 0};
  struct Case {
    int32_t iso;
    uint32_t band;
    IsoBandParameters parameters;
  };
  // The lower edge belongs to the band: 799 is still band 0 and 800 is band 1. Negative values and
  // 20000 upward give 6, whose row is all zeros. Bands 1 and 2 share the same values, so only the
  // band number tells them apart.
  const Case cases[] = {
      {INT32_MIN, 6, none}, {-1, 6, none},   {0, 0, band0},     {50, 0, band0},
      {799, 0, band0},      {800, 1, band1}, {1599, 1, band1},  {1600, 2, band2},
      {3199, 2, band2},     {3200, 3, band3}, {6399, 3, band3}, {6400, 4, band4},
      {7999, 4, band4},     {8000, 5, band5}, {19999, 5, band5}, {20000, 6, none},
      {INT32_MAX, 6, none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsoBand(c.iso), c.band) << c.iso;
    EXPECT_EQ(IsoBandDefaults(IsoBand(c.iso)), c.parameters) << c.iso;
  }
}

// An AEC frame-control value with the gain at byte 56 and noise around it.
struct AecFrameControl {
  explicit AecFrameControl(float gain) {
    // The noise makes a read from any other offset give a wrong gain instead of a plausible zero.
    std::memset(bytes, 0xA5, sizeof(bytes));
    std::memcpy(bytes + 56, &gain, sizeof(gain));
  }
  unsigned char bytes[96];
};

TEST(IsoFromAecFrameControl, FiftyTimesTheGainTruncated) {
  struct Case {
    float gain;
    int32_t iso;
  };
  const Case cases[] = {
      {1.0f, 50},
      {16.0f, 800},
      {1.5f, 75},
      {3.99f, 199},  // 199.5: truncated, not rounded
      {0.0f, 0},
      {-0.5f, -25},  // toward zero
      {400.0f, 20000},
      {1e12f, INT32_MAX},  // beyond int32: saturates instead of undefined behaviour
      {-1e12f, INT32_MIN},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    const AecFrameControl aec(c.gain);
    EXPECT_EQ(IsoFromAecFrameControl(aec.bytes), c.iso) << c.gain;
  }
}

TEST(IsoFromAecFrameControl, MissingValueGivesIso50InBand0) {
  // The same ISO as a gain of 1.0, so a frame without the metadata is processed with the band 0
  // row.
  EXPECT_EQ(IsoFromAecFrameControl(nullptr), 50);
  EXPECT_EQ(IsoBandDefaults(IsoBand(IsoFromAecFrameControl(nullptr))),
            (IsoBandParameters{20, 0, 50, 20, 30, 30}));
}

}  // namespace
