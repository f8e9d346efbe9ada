// The burst-merge engine on small synthetic bursts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "burst_fixture.h"
#include "lowlight/engine/burst_merger.h"

namespace {

using lowlight::BurstMerger;
using lowlight::MergeOptions;
using lowlight::MergeStatus;
using vek::lowlight_test::Frame;
using vek::lowlight_test::LumaPsnr;
using vek::lowlight_test::Noisy;
using vek::lowlight_test::SceneFrame;

constexpr int kWidth = 128;
constexpr int kHeight = 96;
constexpr int kMargin = 20;
constexpr double kSigma = 12.0;

MergeStatus Merge(const std::vector<Frame>& frames, Frame& output,
                  const MergeOptions& options = {}) {
  std::vector<lowlight::FrameView> views;
  for (const Frame& frame : frames) views.push_back(frame.View());
  BurstMerger merger;
  return merger.Merge(views.data(), static_cast<int>(views.size()), output.Output(), options);
}

// A burst of `count` noisy frames whose views start at the given offsets
// from the scene's origin (kMargin, kMargin).
std::vector<Frame> Burst(const std::vector<std::pair<int, int>>& offsets, uint32_t seed) {
  std::vector<Frame> frames;
  for (size_t i = 0; i < offsets.size(); ++i) {
    frames.push_back(Noisy(SceneFrame(kWidth, kHeight, kMargin + offsets[i].first,
                                      kMargin + offsets[i].second),
                           kSigma, seed + static_cast<uint32_t>(i)));
  }
  return frames;
}

TEST(BurstMerger, StaticBurstReachesTheTemporalLimitAndTheSpatialPassGoesBeyond) {
  const Frame clean = SceneFrame(kWidth, kHeight, kMargin, kMargin);
  struct Case {
    int frames;
    double temporalGain;  // 10 log10 N
  };
  for (const Case& c : {Case{2, 3.01}, Case{4, 6.02}, Case{8, 9.03}}) {
    const std::vector<Frame> frames =
        Burst(std::vector<std::pair<int, int>>(static_cast<size_t>(c.frames), {0, 0}), 10);
    const double noisy = LumaPsnr(frames[static_cast<size_t>(c.frames / 2)], clean);
    MergeOptions mergeOnly;
    mergeOnly.lumaStrength = 0.0f;
    mergeOnly.chromaStrength = 0.0f;
    Frame merged(kWidth, kHeight);
    ASSERT_EQ(Merge(frames, merged, mergeOnly), MergeStatus::kOk);
    EXPECT_GT(LumaPsnr(merged, clean), noisy + c.temporalGain - 0.5) << c.frames;
    Frame denoised(kWidth, kHeight);
    ASSERT_EQ(Merge(frames, denoised), MergeStatus::kOk);
    EXPECT_GT(LumaPsnr(denoised, clean), noisy + c.temporalGain + 1.0) << c.frames;
    EXPECT_GT(vek::lowlight_test::ChromaPsnr(denoised, clean),
              vek::lowlight_test::ChromaPsnr(frames[static_cast<size_t>(c.frames / 2)], clean) +
                  c.temporalGain + 1.0)
        << c.frames;
  }
}

TEST(BurstMerger, GloballyShiftedBurstIsMergedAsWellAsAStaticOne) {
  const Frame clean = SceneFrame(kWidth, kHeight, kMargin, kMargin);
  Frame still(kWidth, kHeight);
  ASSERT_EQ(Merge(Burst(std::vector<std::pair<int, int>>(8, {0, 0}), 30), still), MergeStatus::kOk);
  // Frame 4 is the reference; the others are moved by up to 16 pixels.
  const std::vector<std::pair<int, int>> offsets = {{5, -3}, {-8, 7}, {16, -16}, {3, 12},
                                                    {0, 0},  {-6, -2}, {1, 9},   {-16, 4}};
  Frame shifted(kWidth, kHeight);
  ASSERT_EQ(Merge(Burst(offsets, 30), shifted), MergeStatus::kOk);
  // Compared where every frame sees the scene: near the edges some frames
  // show what the reference does not, and fewer frames can be merged.
  auto seenByAll = [](int x, int y) {
    return x >= 16 && x < kWidth - 16 && y >= 16 && y < kHeight - 16;
  };
  EXPECT_GT(LumaPsnr(shifted, clean, seenByAll), LumaPsnr(still, clean, seenByAll) - 0.7);
}

TEST(BurstMerger, MovingSquareLeavesNoGhostWhereItWas) {
  constexpr int kSide = 16;
  constexpr int kTop = 40;
  constexpr uint8_t kSquare = 250;
  auto squareLeft = [](int frame) { return 8 + 12 * frame; };
  std::vector<Frame> frames;
  for (int i = 0; i < 8; ++i) {
    Frame clean = SceneFrame(kWidth, kHeight, kMargin, kMargin);
    vek::lowlight_test::PaintSquare(clean, squareLeft(i), kTop, kSide, kSquare);
    frames.push_back(Noisy(clean, kSigma, 50 + static_cast<uint32_t>(i)));
  }
  Frame reference = SceneFrame(kWidth, kHeight, kMargin, kMargin);
  vek::lowlight_test::PaintSquare(reference, squareLeft(4), kTop, kSide, kSquare);
  Frame output(kWidth, kHeight);
  ASSERT_EQ(Merge(frames, output), MergeStatus::kOk);

  // Where frames 0 to 2 had the square, the reference shows the scene.
  auto wasThere = [&](int x, int y) {
    return y >= kTop && y < kTop + kSide && x >= squareLeft(0) && x < squareLeft(2) + kSide;
  };
  double error = 0.0;
  int count = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (!wasThere(x, y)) continue;
      error += std::abs(static_cast<int>(output.Y(x, y)) - reference.Y(x, y));
      ++count;
    }
  }
  // A plain mean would leave a ghost of about (250 - 140) / 8 = 14 levels.
  EXPECT_LT(error / count, 4.0);
  auto isThere = [&](int x, int y) {
    return y >= kTop && y < kTop + kSide && x >= squareLeft(4) && x < squareLeft(4) + kSide;
  };
  EXPECT_GT(LumaPsnr(output, reference, isThere), LumaPsnr(frames[4], reference, isThere) + 4.0);
  auto elsewhere = [&](int, int y) { return y < kTop - 4 || y >= kTop + kSide + 4; };
  EXPECT_GT(LumaPsnr(output, reference, elsewhere),
            LumaPsnr(frames[4], reference, elsewhere) + 9.0);
}

TEST(BurstMerger, PatchMovingInOnePlaneLeavesNoGhostInEither) {
  // A square that differs from the scene in one plane only moves across
  // the burst. Where other frames had it and the reference does not, the
  // output must show the scene in both planes.
  struct Case {
    const char* name;
    int luma;    // added to the square's luma
    int chroma;  // added to its U, taken from its V
    double lumaLimit;  // of the mean luma difference there
  };
  constexpr int kSide = 24;
  constexpr int kTop = 36;
  constexpr double kNoise = 4.0;
  auto squareLeft = [](int frame) { return 6 + 12 * frame; };
  // The last differs in luma by less than the luma merge's own rejection
  // allows at this noise, so only its chroma difference can keep it out of
  // the luma (weighted by luma alone, the mean came out 0.71 levels off).
  for (const Case& c : {Case{"only brighter", 60, 0, 0.6}, Case{"only bluer", 0, 40, 0.6},
                        Case{"slightly brighter, much bluer", 6, 40, 0.3}}) {
    auto paint = [&](Frame& frame, int left) {
      for (int y = kTop; y < kTop + kSide; ++y) {
        for (int x = left; x < left + kSide; ++x) {
          frame.Y(x, y) = static_cast<uint8_t>(std::clamp(frame.Y(x, y) + c.luma, 0, 255));
        }
      }
      for (int y = kTop / 2; y < (kTop + kSide) / 2; ++y) {
        for (int x = left / 2; x < (left + kSide) / 2; ++x) {
          frame.C(2 * x, y) =
              static_cast<uint8_t>(std::clamp(frame.C(2 * x, y) + c.chroma, 0, 255));
          frame.C(2 * x + 1, y) =
              static_cast<uint8_t>(std::clamp(frame.C(2 * x + 1, y) - c.chroma, 0, 255));
        }
      }
    };
    std::vector<Frame> frames;
    for (int i = 0; i < 8; ++i) {
      Frame clean = SceneFrame(kWidth, kHeight, kMargin, kMargin);
      paint(clean, squareLeft(i));
      frames.push_back(Noisy(clean, kNoise, 70 + static_cast<uint32_t>(i)));
    }
    Frame reference = SceneFrame(kWidth, kHeight, kMargin, kMargin);
    paint(reference, squareLeft(4));
    Frame output(kWidth, kHeight);
    ASSERT_EQ(Merge(frames, output), MergeStatus::kOk) << c.name;
    // Where frames 1 to 3 had the square and the reference shows the
    // scene: the mean difference to the clean reference in each plane (a
    // ghost shifts it towards the square, noise averages out).
    const int left = squareLeft(1) + 4;
    const int right = squareLeft(4) - 4;
    double luma = 0.0;
    int lumaCount = 0;
    for (int y = kTop + 4; y < kTop + kSide - 4; ++y) {
      for (int x = left; x < right; ++x) {
        luma += static_cast<int>(output.Y(x, y)) - reference.Y(x, y);
        ++lumaCount;
      }
    }
    double chroma = 0.0;
    int chromaCount = 0;
    for (int y = (kTop + 4) / 2; y < (kTop + kSide - 4) / 2; ++y) {
      for (int x = left / 2; x < right / 2; ++x) {
        chroma += (static_cast<int>(output.C(2 * x, y)) - reference.C(2 * x, y)) -
                  (static_cast<int>(output.C(2 * x + 1, y)) - reference.C(2 * x + 1, y));
        chromaCount += 2;
      }
    }
    // Each frame merged there would shift the mean by its difference over
    // the frames: 60 / 8 (or 6 / 8) in luma, 40 / 8 in chroma.
    EXPECT_LT(std::abs(luma / lumaCount), c.lumaLimit) << c.name;
    EXPECT_LT(std::abs(chroma / chromaCount), 0.4) << c.name;
  }
}

// A 12 x 12 object with a texture of its own, its corner at (x0, y0).
void PaintObject(Frame& frame, int x0, int y0, double contrast = 90.0) {
  constexpr int kObject = 12;
  for (int y = 0; y < kObject; ++y) {
    for (int x = 0; x < kObject; ++x) {
      const double texture = std::sin(x * 0.9 + 0.3) * std::cos(y * 0.7 - 0.2);
      frame.Y(x0 + x, y0 + y) =
          static_cast<uint8_t>(std::lround(128 + contrast * texture));
    }
  }
}

// The mean over [x0, x1) x [y0, y1) of a per-pixel luma quantity.
template <typename Value>
double MeanOver(int x0, int x1, int y0, int y1, Value value) {
  double sum = 0.0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) sum += value(x, y);
  }
  return sum / ((x1 - x0) * (y1 - y0));
}

TEST(BurstMerger, SmallObjectMovingOverAStillSceneIsMergedFromSeveralFrames) {
  // The object moves right (and half as far down) by `step` pixels per
  // frame, too small for the tiles, which follow the scene around it: the
  // merge takes its own block where the field fails it. The reference is
  // frame 4; the object's corner there is (40, 40).
  struct Case {
    int step;
    double contrast;
  };
  for (const Case& c : {Case{1, 90.0}, Case{2, 40.0}}) {
    std::vector<Frame> frames;
    for (int i = 0; i < 8; ++i) {
      Frame clean = SceneFrame(kWidth, kHeight, kMargin, kMargin);
      PaintObject(clean, 40 + c.step * (i - 4), 40 + (i - 4) / 2, c.contrast);
      frames.push_back(Noisy(clean, kSigma, 300 + static_cast<uint32_t>(i)));
    }
    Frame reference = SceneFrame(kWidth, kHeight, kMargin, kMargin);
    PaintObject(reference, 40, 40, c.contrast);
    // Over the object but its outermost pixels.
    double residual[2];
    double error[2];
    for (const bool fallback : {false, true}) {
      lowlight::MergeDiagnostics diagnostics;
      MergeOptions options;
      options.blockFallback = fallback;
      options.lumaStrength = 0.0f;
      options.diagnostics = &diagnostics;
      Frame output(kWidth, kHeight);
      ASSERT_EQ(Merge(frames, output, options), MergeStatus::kOk);
      residual[fallback] = MeanOver(41, 51, 41, 51, [&](int x, int y) {
        return diagnostics.lumaResidualVariance[static_cast<size_t>(y) * kWidth + x];
      });
      error[fallback] = MeanOver(41, 51, 41, 51, [&](int x, int y) {
        const double difference = output.Y(x, y) - reference.Y(x, y);
        return difference * difference;
      });
    }
    // Without the fallback frames are rejected there, or half merged a
    // little off (blurring the object): the error is far above what is left
    // of the noise.
    EXPECT_GT(error[false], 2.0 * residual[false]) << c.step;
    EXPECT_LT(residual[true], 0.9 * residual[false]) << c.step;
    EXPECT_LT(error[true], 0.75 * error[false]) << c.step;
  }
}

TEST(BurstMerger, BlocksThatMatchNowhereNearbyLeaveNoGhost) {
  // Other frames show what the reference does not, where the scene's tiles
  // are still: no block nearby matches, so the reference stands there.
  struct Case {
    const char* name;
    // Paints frame `frame` (clean) of the burst; the reference is frame 4.
    void (*paint)(Frame& clean, int frame);
  };
  const Case cases[] = {
      {"an object in one frame only",
       [](Frame& clean, int frame) {
         if (frame == 2) PaintObject(clean, 80, 40);
       }},
      {"an object whose content changes",
       [](Frame& clean, int frame) {
         PaintObject(clean, 44 + (frame == 4 ? 0 : 1), 40, frame == 4 ? 90.0 : -90.0);
       }},
      {"an object that moves far",
       [](Frame& clean, int frame) { PaintObject(clean, 20 + 10 * frame, 40 + 4 * (frame % 2)); }},
  };
  for (const Case& c : cases) {
    std::vector<Frame> frames;
    for (int i = 0; i < 8; ++i) {
      Frame clean = SceneFrame(kWidth, kHeight, kMargin, kMargin);
      c.paint(clean, i);
      frames.push_back(Noisy(clean, kSigma, 400 + static_cast<uint32_t>(i)));
    }
    Frame reference = SceneFrame(kWidth, kHeight, kMargin, kMargin);
    c.paint(reference, 4);
    // The largest mean difference to the clean reference of any 4 x 4
    // cell. The merge alone leaves up to about 11 levels at these objects'
    // edges (where a frame differs by little more than the noise); taking
    // the blocks' own displacements must add nothing to that, and a frame
    // merged where it differs would leave far more (the texture spans 180
    // levels).
    double worst[2];
    for (const bool fallback : {false, true}) {
      MergeOptions options;
      options.lumaStrength = 0.0f;
      options.blockFallback = fallback;
      Frame output(kWidth, kHeight);
      ASSERT_EQ(Merge(frames, output, options), MergeStatus::kOk);
      worst[fallback] = 0.0;
      for (int y = 0; y + 4 <= kHeight; y += 4) {
        for (int x = 0; x + 4 <= kWidth; x += 4) {
          const double bias = MeanOver(x, x + 4, y, y + 4, [&](int px, int py) {
            return static_cast<double>(output.Y(px, py)) - reference.Y(px, py);
          });
          worst[fallback] = std::max(worst[fallback], std::fabs(bias));
        }
      }
    }
    EXPECT_LT(worst[true], 12.0) << c.name;
    EXPECT_LT(worst[true], worst[false] + 1.0) << c.name;
  }
}

TEST(BurstMerger, BlackAndWhiteComeBackAtTheirLevelNotLiftedByClippedNoise) {
  // The scene with a black band on the left and a white one on the right:
  // the frames' noise there is clipped at 0 and 255, so averaging frames
  // lifts black by about 0.4 sigma and lowers white as much.
  constexpr int kBand = 32;
  Frame clean = SceneFrame(kWidth, kHeight, kMargin, kMargin);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kBand; ++x) {
      clean.Y(x, y) = 0;
      clean.Y(kWidth - 1 - x, y) = 255;
    }
  }
  std::vector<Frame> frames;
  for (uint32_t i = 0; i < 8; ++i) frames.push_back(Noisy(clean, kSigma, 70 + i));
  Frame corrected(kWidth, kHeight);
  ASSERT_EQ(Merge(frames, corrected), MergeStatus::kOk);
  MergeOptions averaged;
  averaged.correctClipping = false;
  Frame lifted(kWidth, kHeight);
  ASSERT_EQ(Merge(frames, lifted, averaged), MergeStatus::kOk);

  auto meanOfBand = [&](const Frame& frame, int x0) {
    return MeanOver(x0 + 4, x0 + kBand - 4, 4, kHeight - 4,
                    [&](int x, int y) { return static_cast<double>(frame.Y(x, y)); });
  };
  const double black = meanOfBand(corrected, 0);
  const double white = meanOfBand(corrected, kWidth - kBand);
  EXPECT_GT(meanOfBand(lifted, 0), 3.0);
  EXPECT_LT(meanOfBand(lifted, kWidth - kBand), 252.0);
  EXPECT_LT(black, 1.0);
  EXPECT_GT(white, 254.0);
  // Mid-tones, far from both ends, are written exactly as averaged.
  int midTones = 0;
  int changed = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = kBand; x < kWidth - kBand; ++x) {
      if (lifted.Y(x, y) < 80 || lifted.Y(x, y) > 175) continue;
      ++midTones;
      changed += corrected.Y(x, y) != lifted.Y(x, y);
    }
  }
  EXPECT_GT(midTones, 1000);
  EXPECT_EQ(changed, 0);
}

TEST(BurstMerger, OddSizesPaddedRowsAndAnyFrameCountStayInsideThePlanes) {
  struct Case {
    int width;
    int height;
    int padding;
    int frames;
  };
  const Case cases[] = {{1, 1, 0, 1},   {2, 1, 3, 2},  {3, 5, 1, 2},   {7, 9, 3, 12},
                        {17, 33, 5, 3}, {64, 8, 0, 1}, {101, 67, 7, 5}, {40, 130, 2, 12}};
  for (const Case& c : cases) {
    const Frame clean = SceneFrame(c.width, c.height, 3, 4, c.padding);
    // A noiseless burst known to be one comes out as it went in.
    const std::vector<Frame> frames(static_cast<size_t>(c.frames), clean);
    const lowlight::NoiseModel quiet = lowlight::NoiseModel::Constant(0.5f, 0.5f);
    MergeOptions options;
    options.noise = &quiet;
    Frame output(c.width, c.height, c.padding);
    ASSERT_EQ(Merge(frames, output, options), MergeStatus::kOk) << c.width << "x" << c.height;
    int worst = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        worst = std::max(worst, std::abs(static_cast<int>(output.Y(x, y)) - clean.Y(x, y)));
      }
      for (int x = c.width; x < output.pitch; ++x) {
        ASSERT_EQ(output.Y(x, y), Frame::kPadding) << c.width << "x" << c.height;
      }
    }
    for (int y = 0; y < output.ChromaHeight(); ++y) {
      for (int x = 0; x < output.ChromaWidth(); ++x) {
        worst = std::max(worst, std::abs(static_cast<int>(output.C(x, y)) - clean.C(x, y)));
      }
      for (int x = output.ChromaWidth(); x < output.pitch; ++x) {
        ASSERT_EQ(output.C(x, y), Frame::kPadding) << c.width << "x" << c.height;
      }
    }
    // The spatial pass still shrinks the faintest detail a little where a
    // single block covers the last rows.
    EXPECT_LE(worst, 4) << c.width << "x" << c.height << " x" << c.frames;
  }
}

TEST(BurstMerger, OutputOverOneOfTheFramesEqualsAnOutputOfItsOwn) {
  // Taller than a band of rows, and moved, so that later bands read rows
  // of the frames that earlier bands have written.
  constexpr int kTall = 300;
  std::vector<Frame> frames;
  const std::pair<int, int> offsets[] = {{3, -9}, {-2, 7}, {0, 0}, {5, 12}};
  for (size_t i = 0; i < std::size(offsets); ++i) {
    frames.push_back(Noisy(SceneFrame(kWidth, kTall, kMargin + offsets[i].first,
                                      kMargin + offsets[i].second),
                           kSigma, 70 + static_cast<uint32_t>(i)));
  }
  Frame separate(kWidth, kTall);
  ASSERT_EQ(Merge(frames, separate), MergeStatus::kOk);
  for (const size_t target : {size_t{0}, size_t{2}}) {
    std::vector<Frame> burst = frames;
    std::vector<lowlight::FrameView> views;
    for (const Frame& frame : burst) views.push_back(frame.View());
    BurstMerger merger;
    ASSERT_EQ(
        merger.Merge(views.data(), static_cast<int>(views.size()), burst[target].Output(), {}),
        MergeStatus::kOk);
    EXPECT_EQ(burst[target].luma, separate.luma) << target;
    EXPECT_EQ(burst[target].chroma, separate.chroma) << target;
  }
}

TEST(BurstMerger, TheResultIsTheSameWhateverNumberOfWorkersShareTheRows) {
  // Each worker count cuts the rows into other runs. A square moving
  // across the runs' edges makes the merge reject frames there (so chroma
  // takes luma's deviations and, with two frames, blocks are grouped).
  constexpr int kTall = 700;
  for (const int count : {2, 5}) {
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) {
      Frame clean = SceneFrame(kWidth, kTall, kMargin + i, kMargin - 2 * i);
      vek::lowlight_test::PaintSquare(clean, 30 + 9 * i, 150 + 40 * i, 40, 240);
      frames.push_back(Noisy(clean, kSigma, 90 + static_cast<uint32_t>(i)));
    }
    Frame single(kWidth, kTall);
    MergeOptions options;
    options.threads = 1;
    ASSERT_EQ(Merge(frames, single, options), MergeStatus::kOk);
    for (const int threads : {2, 3, 7}) {
      options.threads = threads;
      Frame shared(kWidth, kTall);
      ASSERT_EQ(Merge(frames, shared, options), MergeStatus::kOk);
      EXPECT_EQ(shared.luma, single.luma) << count << " frames, " << threads << " threads";
      EXPECT_EQ(shared.chroma, single.chroma) << count << " frames, " << threads << " threads";
    }
  }
}

TEST(BurstMerger, WithoutTheSpatialPassOneFrameIsReturnedAsItCame) {
  const Frame frame = Noisy(SceneFrame(33, 21, 0, 0, 3), kSigma, 7);
  MergeOptions options;
  options.lumaStrength = 0.0f;
  options.chromaStrength = 0.0f;
  Frame output(33, 21, 3);
  ASSERT_EQ(Merge({frame}, output, options), MergeStatus::kOk);
  EXPECT_EQ(output.luma, frame.luma);
  EXPECT_EQ(output.chroma, frame.chroma);
}

TEST(BurstMerger, BadBurstsAreRefusedAndTheOutputLeftAlone) {
  const Frame good = SceneFrame(16, 8, 0, 0);
  struct Case {
    const char* name;
    int frames;
    void (*spoil)(lowlight::FrameView& frame, lowlight::OutputView& output);
    MergeStatus expected;
  };
  const Case cases[] = {
      {"no frame", 0, [](lowlight::FrameView&, lowlight::OutputView&) {},
       MergeStatus::kBadFrameCount},
      {"13 frames", 13, [](lowlight::FrameView&, lowlight::OutputView&) {},
       MergeStatus::kBadFrameCount},
      {"frame without luma", 2,
       [](lowlight::FrameView& f, lowlight::OutputView&) { f.luma.data = nullptr; },
       MergeStatus::kBadFrame},
      {"chroma pitch below width", 2,
       [](lowlight::FrameView& f, lowlight::OutputView&) { f.chroma.pitch = f.chroma.width - 1; },
       MergeStatus::kBadFrame},
      {"frame of another size", 2,
       [](lowlight::FrameView& f, lowlight::OutputView&) { f.luma.height = 6; },
       MergeStatus::kSizeMismatch},
      {"output without chroma", 2,
       [](lowlight::FrameView&, lowlight::OutputView& o) { o.chroma.data = nullptr; },
       MergeStatus::kBadFrame},
      {"output chroma rows short", 2,
       [](lowlight::FrameView&, lowlight::OutputView& o) { o.chroma.height = 3; },
       MergeStatus::kBadFrame},
  };
  for (const Case& c : cases) {
    std::vector<lowlight::FrameView> views(13, good.View());
    Frame output(16, 8);
    const std::vector<uint8_t> before = output.luma;
    lowlight::OutputView outputView = output.Output();
    c.spoil(views.back(), outputView);
    if (c.frames > 0 && c.frames < 13) views[static_cast<size_t>(c.frames - 1)] = views.back();
    BurstMerger merger;
    EXPECT_EQ(merger.Merge(views.data(), c.frames, outputView, {}), c.expected) << c.name;
    EXPECT_EQ(output.luma, before) << c.name;
  }
}

// Each option out of its range is refused with its own status before the
// burst is read or the output written; the merger works on afterwards.
TEST(BurstMerger, OptionsOutOfRangeAreRefusedEachWithItsStatus) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  lowlight::NoiseModel zero{};
  lowlight::NoiseModel nanFloor = lowlight::NoiseModel::Constant(2.0f, 2.0f);
  nanFloor.lumaVariance[0] = kNaN;
  lowlight::NoiseModel negativeChroma = lowlight::NoiseModel::Constant(2.0f, 2.0f);
  negativeChroma.chromaVariance[255] = -1.0f;
  lowlight::NoiseModel infiniteLevel = lowlight::NoiseModel::Constant(2.0f, 2.0f);
  infiniteLevel.lumaVariance[128] = kInfinity;
  const lowlight::NoiseModel good = lowlight::NoiseModel::Constant(2.0f, 2.0f);
  struct Case {
    const char* name;
    void (*set)(MergeOptions& options);
    const lowlight::NoiseModel* noise;
    MergeStatus expected;
  };
  const Case cases[] = {
      {"luma strength -1", [](MergeOptions& o) { o.lumaStrength = -1.0f; }, nullptr,
       MergeStatus::kBadLumaStrength},
      {"luma strength NaN", [](MergeOptions& o) { o.lumaStrength = kNaN; }, nullptr,
       MergeStatus::kBadLumaStrength},
      {"luma strength infinite", [](MergeOptions& o) { o.lumaStrength = kInfinity; }, nullptr,
       MergeStatus::kBadLumaStrength},
      {"chroma strength -0.01", [](MergeOptions& o) { o.chromaStrength = -0.01f; }, nullptr,
       MergeStatus::kBadChromaStrength},
      {"chroma strength NaN", [](MergeOptions& o) { o.chromaStrength = kNaN; }, nullptr,
       MergeStatus::kBadChromaStrength},
      {"chroma strength infinite", [](MergeOptions& o) { o.chromaStrength = kInfinity; }, nullptr,
       MergeStatus::kBadChromaStrength},
      {"tolerance 0", [](MergeOptions& o) { o.mergeTolerance = 0.0f; }, nullptr,
       MergeStatus::kBadMergeTolerance},
      {"tolerance -1", [](MergeOptions& o) { o.mergeTolerance = -1.0f; }, nullptr,
       MergeStatus::kBadMergeTolerance},
      {"tolerance NaN", [](MergeOptions& o) { o.mergeTolerance = kNaN; }, nullptr,
       MergeStatus::kBadMergeTolerance},
      {"tolerance infinite", [](MergeOptions& o) { o.mergeTolerance = kInfinity; }, nullptr,
       MergeStatus::kBadMergeTolerance},
      {"sharpen -0.1", [](MergeOptions& o) { o.sharpen = -0.1f; }, nullptr,
       MergeStatus::kBadSharpen},
      {"sharpen 1.01", [](MergeOptions& o) { o.sharpen = 1.01f; }, nullptr,
       MergeStatus::kBadSharpen},
      {"sharpen NaN", [](MergeOptions& o) { o.sharpen = kNaN; }, nullptr, MergeStatus::kBadSharpen},
      {"threads 0", [](MergeOptions& o) { o.threads = 0; }, nullptr, MergeStatus::kBadThreads},
      {"threads -3", [](MergeOptions& o) { o.threads = -3; }, nullptr, MergeStatus::kBadThreads},
      {"threads 65", [](MergeOptions& o) { o.threads = 65; }, nullptr, MergeStatus::kBadThreads},
      {"noise all zero", [](MergeOptions&) {}, &zero, MergeStatus::kBadNoiseModel},
      {"noise floor NaN", [](MergeOptions&) {}, &nanFloor, MergeStatus::kBadNoiseModel},
      {"noise chroma negative at 255", [](MergeOptions&) {}, &negativeChroma,
       MergeStatus::kBadNoiseModel},
      {"noise infinite at 128", [](MergeOptions&) {}, &infiniteLevel, MergeStatus::kBadNoiseModel},
      // The edges of each range are taken.
      {"strengths 0, sharpen 1, tolerance tiny, 1 thread",
       [](MergeOptions& o) {
         o.lumaStrength = 0.0f;
         o.chromaStrength = 0.0f;
         o.sharpen = 1.0f;
         o.mergeTolerance = 1e-6f;
         o.threads = 1;
       },
       &good, MergeStatus::kOk},
      {"sharpen 0, 64 threads", [](MergeOptions& o) { o.threads = 64; }, nullptr, MergeStatus::kOk},
  };
  const std::vector<Frame> frames = Burst({{0, 0}, {1, 0}, {0, 1}}, 5);
  std::vector<lowlight::FrameView> views;
  for (const Frame& frame : frames) views.push_back(frame.View());
  BurstMerger merger;
  for (const Case& c : cases) {
    MergeOptions options;
    c.set(options);
    options.noise = c.noise;
    Frame output(kWidth, kHeight, 2);
    const Frame untouched = output;
    EXPECT_EQ(merger.Merge(views.data(), 3, output.Output(), options), c.expected) << c.name;
    if (c.expected != MergeStatus::kOk) {
      EXPECT_EQ(output.luma, untouched.luma) << c.name;
      EXPECT_EQ(output.chroma, untouched.chroma) << c.name;
    }
  }
  // A merge after all the refusals is the merge a fresh merger makes.
  Frame afterwards(kWidth, kHeight);
  ASSERT_EQ(merger.Merge(views.data(), 3, afterwards.Output(), {}), MergeStatus::kOk);
  Frame fresh(kWidth, kHeight);
  ASSERT_EQ(Merge(frames, fresh), MergeStatus::kOk);
  EXPECT_EQ(afterwards.luma, fresh.luma);
  EXPECT_EQ(afterwards.chroma, fresh.chroma);
}

}  // namespace
