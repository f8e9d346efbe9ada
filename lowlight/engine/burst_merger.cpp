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
#include "lowlight/engine/temporal_noise.h"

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

// Luma rows merged per step of a run (chroma: half as many): the merge's
// own band, so that every step is one call of its loops per frame.
constexpr int kStepRows = 32;
// Rows of the rings of merged rows: a step's rows and those the spatial
// pass still reads above them.
constexpr int kRingRows = 64;
static_assert(kStepRows + DctDenoiser::kTrailingRows <= kRingRows,
              "a step overwrites no merged row the spatial pass still reads");
// Runs per worker: each run merges and filters the rows its blocks reach
// above and below it once more, so runs are long; two per worker let a
// worker that finished early take over a run of a slower one.
constexpr int kRunsPerWorker = 2;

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

// One worker's memory: rings of merged luma and chroma rows with their
// residual variance, the merge's scratch and a spatial pass stream per
// plane.
struct WorkerBuffers {
  FloatPlane luma;
  FloatPlane lumaVariance;
  FloatPlane chroma[2];
  FloatPlane chromaVariance;
  MergeScratch lumaScratch;
  MergeScratch chromaScratch;
  DctDenoiser::Stream lumaStream;
  DctDenoiser::Stream chromaStreams[2];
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
  noise_ = options.noise != nullptr ? *options.noise
                                    : NoiseEstimator().Estimate(frames[reference], threads);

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
    overrides_[reference] = BlockOverrides{};
    for (int frame = 0; frame < count; ++frame) {
      if (frame == reference) continue;
      if (!alternatePyramid.Build(views[static_cast<size_t>(frame)].luma,
                                  TileAligner::kMinimumLevelSize, threads)) {
        return MergeStatus::kNoMemory;
      }
      aligner_.Align(referencePyramid, alternatePyramid, options.subPixelAlignment,
                     noise_.lumaVariance, threads, fields_[frame]);
      if (options.blockFallback) {
        BlockFallback::Search(referencePyramid, alternatePyramid, fields_[frame],
                              noise_.lumaVariance, threads, overrides_[frame]);
      } else {
        overrides_[frame] = BlockOverrides{};
      }
    }
  }
  // The alignment had only the reference's own estimate; the aligned frames
  // tell the noise without mistaking texture for it.
  if (options.noise == nullptr) {
    noise_ =
        TemporalNoiseEstimator().Refine(views.data(), count, reference, fields_, noise_, threads);
  }

  PlaneView lumaPlanes[kMaxFrames];
  PlaneView chromaPlanes[kMaxFrames];
  for (int frame = 0; frame < count; ++frame) {
    lumaPlanes[frame] = views[static_cast<size_t>(frame)].luma;
    chromaPlanes[frame] = views[static_cast<size_t>(frame)].chroma;
  }
  const PlaneView& referenceLuma = views[reference].luma;
  const RobustMerger lumaMerger(lumaPlanes, count, reference, fields_, referenceLuma,
                                noise_.lumaVariance, {1, 1}, options.mergeTolerance,
                                overrides_);
  const RobustMerger chromaMerger(chromaPlanes, count, reference, fields_, referenceLuma,
                                  noise_.chromaVariance, {2, 2}, options.mergeTolerance,
                                  overrides_);
  // Chroma gets the Wiener pass too: about half a dB over the pilot alone.
  // Near black and white the frames' noise was clipped, so the merged luma
  // sits above black and below white; it is read back to the level.
  // (Chroma's noise depends on the luma over it, not on its own level, and
  // chroma rarely nears either end.)
  const ClippedMeans lumaClipped(noise_.lumaVariance);
  // Where the merge used about the reference alone, the luma pass groups
  // the alternates' blocks as well.
  AlternateFrames alternates;
  static_assert(kMaxFrames - 1 <= AlternateFrames::kMaxFrames, "every alternate fits");
  for (int frame = 0; frame < count; ++frame) {
    if (frame != reference) alternates.Add(lumaPlanes[frame], fields_[frame]);
  }
  const DctDenoiser lumaDenoiser(width, height, options.lumaStrength, true, options.sharpen,
                                 noise_.lumaVariance, DctDenoiser::kLumaThreshold,
                                 options.correctClipping ? &lumaClipped : nullptr, &alternates);
  const DctDenoiser chromaDenoiser(chromaMerger.pixels(), chromaMerger.height(),
                                   options.chromaStrength, true, 0.0f);
  const int chromaHeight = chromaMerger.height();

  // Merge and spatial pass in runs of rows, a step at a time while the
  // step's rows are in cache; within a run every row is merged and every
  // block row filtered once.
  // Every buffer is sized before the first output row is written, so that
  // a burst is either merged whole or the output left alone.
  std::vector<WorkerBuffers> buffers(static_cast<size_t>(threads));
  const int chromaPixels = chromaMerger.pixels();
  for (WorkerBuffers& worker : buffers) {
    if (!worker.luma.Resize(width, kRingRows) || !worker.lumaVariance.Resize(width, kRingRows) ||
        !worker.chroma[0].Resize(chromaPixels, kRingRows) ||
        !worker.chroma[1].Resize(chromaPixels, kRingRows) ||
        !worker.chromaVariance.Resize(chromaPixels, kRingRows) ||
        !lumaMerger.Reserve(worker.lumaScratch) || !chromaMerger.Reserve(worker.chromaScratch) ||
        !worker.lumaStream.Reserve(width) || !worker.chromaStreams[0].Reserve(chromaPixels) ||
        !worker.chromaStreams[1].Reserve(chromaPixels)) {
      return MergeStatus::kNoMemory;
    }
  }
  MergeDiagnostics* const diagnostics = options.diagnostics;
  if (diagnostics != nullptr) {
    diagnostics->width = width;
    diagnostics->height = height;
    diagnostics->lumaResidualVariance.assign(static_cast<size_t>(width) * height, 0.0f);
  }
  constexpr unsigned kRing = kRingRows - 1;
  const int runs = threads > 1 ? threads * kRunsPerWorker : 1;
  // Even, so that a run's chroma rows are those of its luma row pairs.
  const int runRows = std::max(kStepRows, ((height + runs - 1) / runs + 1) & ~1);
  ParallelRows(height, runRows, threads, [&](int begin, int end, int workerIndex) {
    WorkerBuffers& worker = buffers[static_cast<size_t>(workerIndex)];
    const FloatRows mergedLuma{&worker.luma, 0, kRing};
    const FloatRows lumaVariance{&worker.lumaVariance, 0, kRing};
    const FloatRows mergedChroma[2] = {{&worker.chroma[0], 0, kRing},
                                       {&worker.chroma[1], 0, kRing}};
    const FloatRows chromaVariance{&worker.chromaVariance, 0, kRing};
    const int chromaBegin = begin / 2;
    const int chromaEnd = std::min(chromaHeight, (end + 1) / 2);
    lumaDenoiser.Start(begin, end, worker.lumaStream);
    chromaDenoiser.Start(chromaBegin, chromaEnd, worker.chromaStreams[0]);
    chromaDenoiser.Start(chromaBegin, chromaEnd, worker.chromaStreams[1]);
    // Luma and chroma are merged in step, each frame's weights from the
    // deviations of both planes.
    const int top = std::min(lumaDenoiser.FirstRowRead(begin),
                             2 * chromaDenoiser.FirstRowRead(chromaBegin)) & ~1;
    const int bottom = std::min(height, std::max(lumaDenoiser.EndRowRead(end),
                                                 2 * chromaDenoiser.EndRowRead(chromaEnd)));
    for (int stepTop = top; stepTop < bottom; stepTop += kStepRows) {
      const int stepBottom = std::min(bottom, stepTop + kStepRows);
      const int chromaBottom = std::min(chromaHeight, (stepBottom + 1) / 2);
      RobustMerger::MergeJointRows(lumaMerger, chromaMerger, stepTop, stepBottom, mergedLuma,
                                   lumaVariance, mergedChroma, chromaVariance,
                                   worker.lumaScratch, worker.chromaScratch);
      if (diagnostics != nullptr) {
        for (int y = std::max(stepTop, begin); y < std::min(stepBottom, end); ++y) {
          std::copy_n(lumaVariance.Row(y), width,
                      &diagnostics->lumaResidualVariance[static_cast<size_t>(y) * width]);
        }
      }
      // Only the run's own output rows are written.
      lumaDenoiser.Advance(mergedLuma, lumaVariance, stepBottom, worker.lumaStream, output.luma,
                           1, 0);
      for (int channel = 0; channel < 2; ++channel) {
        chromaDenoiser.Advance(mergedChroma[channel], chromaVariance, chromaBottom,
                               worker.chromaStreams[channel], output.chroma, 2, channel);
      }
    }
  });
  return MergeStatus::kOk;
}

}  // namespace lowlight
