#include "lowlight/engine/burst_merger.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "lowlight/engine/dct_denoiser.h"
#include "lowlight/engine/luma_pyramid.h"
#include "lowlight/engine/parallel_rows.h"
#include "lowlight/engine/robust_merger.h"

namespace lowlight {

namespace {

bool PlaneFits(const PlaneView& plane, int width, int height) {
  return plane.data != nullptr && plane.width == width && plane.height == height &&
         plane.pitch >= plane.width;
}

bool FrameFits(const PlaneView& luma, const PlaneView& chroma, int width, int height) {
  return PlaneFits(luma, width, height) && PlaneFits(chroma, (width + 1) / 2 * 2, (height + 1) / 2);
}

PlaneView Readable(const MutablePlaneView& plane) {
  return {plane.data, plane.width, plane.height, plane.pitch};
}

// Luma rows per band of the merge and the spatial pass: a multiple of the
// tile size, tall enough that the halo rows each band merges again stay a
// small part, short enough that a band's float rows stay small beside a
// frame.
constexpr int kBandRows = 128;

bool Overlaps(const PlaneView& a, const MutablePlaneView& b) {
  const uint8_t* aEnd = a.Row(a.height - 1) + a.width;
  const uint8_t* bEnd = b.Row(b.height - 1) + b.width;
  return a.data < bEnd && b.data < aEnd;
}

// A frame's planes copied, for when the output is written over them.
struct FrameCopy {
  std::unique_ptr<uint8_t[]> bytes;
  FrameView view;

  bool From(const FrameView& frame) {
    const size_t lumaBytes = static_cast<size_t>(frame.luma.width) * frame.luma.height;
    const size_t chromaBytes = static_cast<size_t>(frame.chroma.width) * frame.chroma.height;
    bytes.reset(new (std::nothrow) uint8_t[lumaBytes + chromaBytes]);
    if (bytes == nullptr) return false;
    view.luma = {bytes.get(), frame.luma.width, frame.luma.height, frame.luma.width};
    view.chroma = {bytes.get() + lumaBytes, frame.chroma.width, frame.chroma.height,
                   frame.chroma.width};
    for (int y = 0; y < frame.luma.height; ++y) {
      std::memcpy(bytes.get() + static_cast<size_t>(y) * frame.luma.width, frame.luma.Row(y),
                  static_cast<size_t>(frame.luma.width));
    }
    for (int y = 0; y < frame.chroma.height; ++y) {
      std::memcpy(bytes.get() + lumaBytes + static_cast<size_t>(y) * frame.chroma.width,
                  frame.chroma.Row(y), static_cast<size_t>(frame.chroma.width));
    }
    return true;
  }
};

// One worker's rows of a band: merged luma and chroma with their residual
// variance, with the spatial pass's halo.
struct BandBuffers {
  FloatPlane luma;
  FloatPlane lumaVariance;
  FloatPlane chroma[2];
  FloatPlane chromaVariance;
  MergeScratch scratch;
  LumaDeviations lumaDeviations;
  DctDenoiser::Workspace denoise;
};

// Rows [begin, end) with `halo` rows on either side, inside [0, height).
struct RowRange {
  int top;
  int bottom;
  RowRange(int begin, int end, int halo, int height)
      : top(std::max(0, begin - halo)), bottom(std::min(height, end + halo)) {}
  int rows() const { return bottom - top; }
};

}  // namespace

MergeStatus BurstMerger::Merge(const FrameView* frames, int count, const OutputView& output,
                               const MergeOptions& options) {
  if (frames == nullptr || count < 1 || count > kMaxFrames) return MergeStatus::kBadFrameCount;
  const int width = output.luma.width;
  const int height = output.luma.height;
  if (width < 1 || height < 1 ||
      !FrameFits(Readable(output.luma), Readable(output.chroma), width, height)) {
    return MergeStatus::kBadFrame;
  }
  for (int frame = 0; frame < count; ++frame) {
    const FrameView& view = frames[frame];
    if (view.luma.data == nullptr || view.chroma.data == nullptr ||
        view.luma.pitch < view.luma.width || view.chroma.pitch < view.chroma.width) {
      return MergeStatus::kBadFrame;
    }
    if (!FrameFits(view.luma, view.chroma, width, height)) return MergeStatus::kSizeMismatch;
  }
  const MergeStatus optionStatus = CheckMergeOptions(options);
  if (optionStatus != MergeStatus::kOk) return optionStatus;
  // Every allocation happens before the output is touched, so that a
  // refused allocation (a null plane, or std::bad_alloc from a container)
  // leaves the output as it was.
  try {
    return MergeChecked(frames, count, output, options);
  } catch (const std::bad_alloc&) {
    return MergeStatus::kNoMemory;
  }
}

MergeStatus BurstMerger::MergeChecked(const FrameView* frames, int count, const OutputView& output,
                                      const MergeOptions& options) {
  const int width = output.luma.width;
  const int height = output.luma.height;
  const int threads = options.threads;
  const int reference = ReferenceIndex(count);
  noise_ = options.noise != nullptr ? *options.noise : NoiseEstimator().Estimate(frames[reference]);

  // The output is written band by band while later bands still read the
  // frames: a frame it shares memory with is read from a copy.
  std::vector<FrameView> views(frames, frames + count);
  std::unique_ptr<FrameCopy[]> copies(new (std::nothrow) FrameCopy[static_cast<size_t>(count)]);
  if (copies == nullptr) return MergeStatus::kNoMemory;
  for (int frame = 0; frame < count; ++frame) {
    const FrameView& view = frames[frame];
    if (!Overlaps(view.luma, output.luma) && !Overlaps(view.luma, output.chroma) &&
        !Overlaps(view.chroma, output.luma) && !Overlaps(view.chroma, output.chroma)) {
      continue;
    }
    if (!copies[static_cast<size_t>(frame)].From(view)) return MergeStatus::kNoMemory;
    views[static_cast<size_t>(frame)] = copies[static_cast<size_t>(frame)].view;
  }

  {
    LumaPyramid referencePyramid;
    LumaPyramid alternatePyramid;
    if (!referencePyramid.Build(views[reference].luma, TileAligner::kMinimumLevelSize, threads)) {
      return MergeStatus::kNoMemory;
    }
    fields_[reference] = DisplacementField{};
    for (int frame = 0; frame < count; ++frame) {
      if (frame == reference) continue;
      if (!alternatePyramid.Build(views[static_cast<size_t>(frame)].luma,
                                  TileAligner::kMinimumLevelSize, threads)) {
        return MergeStatus::kNoMemory;
      }
      aligner_.Align(referencePyramid, alternatePyramid, options.subPixelAlignment,
                     noise_.lumaVariance, threads, fields_[frame]);
    }
  }

  PlaneView lumaPlanes[kMaxFrames];
  PlaneView chromaPlanes[kMaxFrames];
  for (int frame = 0; frame < count; ++frame) {
    lumaPlanes[frame] = views[static_cast<size_t>(frame)].luma;
    chromaPlanes[frame] = views[static_cast<size_t>(frame)].chroma;
  }
  const PlaneView& referenceLuma = views[reference].luma;
  const RobustMerger lumaMerger(lumaPlanes, count, reference, fields_, referenceLuma,
                                noise_.lumaVariance, {1, 1}, options.mergeTolerance);
  const RobustMerger chromaMerger(chromaPlanes, count, reference, fields_, referenceLuma,
                                  noise_.chromaVariance, {2, 2}, options.mergeTolerance);
  // Chroma gets the Wiener pass too: about half a dB over the pilot alone.
  const DctDenoiser lumaDenoiser(width, height, options.lumaStrength, true, options.sharpen,
                                 noise_.lumaVariance);
  const DctDenoiser chromaDenoiser(chromaMerger.pixels(), chromaMerger.height(),
                                   options.chromaStrength, true, 0.0f);
  const int chromaHeight = chromaMerger.height();

  // Merge and spatial pass band by band, while the band's rows are in
  // cache; each band merges the halo rows its blocks reach again.
  // Every buffer is sized before the first output row is written, so that
  // a burst is either merged whole or the output left alone.
  std::vector<BandBuffers> buffers(static_cast<size_t>(threads));
  const int lumaHalo = DctDenoiser::HaloRows(true);
  const int chromaHalo = DctDenoiser::HaloRows(true);
  const int lumaRows = kBandRows + 2 * lumaHalo;
  const int chromaRows = kBandRows / 2 + 2 * chromaHalo;
  for (BandBuffers& band : buffers) {
    if (!band.luma.Resize(width, lumaRows) || !band.lumaVariance.Resize(width, lumaRows) ||
        !band.chroma[0].Resize(chromaMerger.pixels(), chromaRows) ||
        !band.chroma[1].Resize(chromaMerger.pixels(), chromaRows) ||
        !band.chromaVariance.Resize(chromaMerger.pixels(), chromaRows) ||
        !lumaMerger.Reserve(band.scratch) || !chromaMerger.Reserve(band.scratch) ||
        !band.lumaDeviations.Reserve(count, lumaRows / 2 + 1, chromaMerger.pixels()) ||
        !band.denoise.Reserve(width, kBandRows)) {
      return MergeStatus::kNoMemory;
    }
  }
  MergeDiagnostics* const diagnostics = options.diagnostics;
  if (diagnostics != nullptr) {
    diagnostics->width = width;
    diagnostics->height = height;
    diagnostics->lumaResidualVariance.assign(static_cast<size_t>(width) * height, 0.0f);
  }
  ParallelRows(height, kBandRows, threads, [&](int begin, int end, int worker) {
    BandBuffers& band = buffers[static_cast<size_t>(worker)];
    const RowRange luma(begin, end, lumaHalo, height);
    const int chromaBegin = begin / 2;
    const int chromaEnd = std::min(chromaHeight, (end + 1) / 2);
    const RowRange chroma(chromaBegin, chromaEnd, chromaHalo, chromaHeight);
    // Within the sizes reserved: no allocation.
    band.luma.Resize(width, luma.rows());
    band.lumaVariance.Resize(width, luma.rows());
    band.chroma[0].Resize(chromaMerger.pixels(), chroma.rows());
    band.chroma[1].Resize(chromaMerger.pixels(), chroma.rows());
    band.chromaVariance.Resize(chromaMerger.pixels(), chroma.rows());
    const FloatRows mergedLuma{&band.luma, luma.top};
    const FloatRows lumaVariance{&band.lumaVariance, luma.top};
    const FloatRows mergedChroma[2] = {{&band.chroma[0], chroma.top}, {&band.chroma[1], chroma.top}};
    const FloatRows chromaVariance{&band.chromaVariance, chroma.top};
    // Only the band's own output rows are written, after its frames' rows
    // have been read.
    // The chroma rows whose two luma rows this band merges learn the luma
    // merge's deviations.
    const int pairedTop = (luma.top + 1) / 2;
    band.lumaDeviations.Cover(pairedTop, luma.bottom / 2 - pairedTop, chromaMerger.pixels());
    lumaMerger.MergeRows(luma.top, luma.bottom, &mergedLuma, lumaVariance, &band.lumaDeviations,
                         band.scratch);
    chromaMerger.MergeRows(chroma.top, chroma.bottom, mergedChroma, chromaVariance,
                           &band.lumaDeviations, band.scratch);
    if (diagnostics != nullptr) {
      for (int y = begin; y < end; ++y) {
        std::copy_n(lumaVariance.Row(y), width,
                    &diagnostics->lumaResidualVariance[static_cast<size_t>(y) * width]);
      }
    }
    lumaDenoiser.Denoise(mergedLuma, lumaVariance, begin, end, band.denoise, output.luma, 1, 0);
    chromaDenoiser.Denoise(mergedChroma[0], chromaVariance, chromaBegin, chromaEnd, band.denoise,
                           output.chroma, 2, 0);
    chromaDenoiser.Denoise(mergedChroma[1], chromaVariance, chromaBegin, chromaEnd, band.denoise,
                           output.chroma, 2, 1);
  });
  return MergeStatus::kOk;
}

}  // namespace lowlight
