#include "lowlight/engine/burst_merger.h"

#include <algorithm>
#include <new>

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
  // leaves the output as it was; the kept buffers stay usable for the next
  // call.
  try {
    if (!Prepare(frames, count, options)) return MergeStatus::kNoMemory;
  } catch (const std::bad_alloc&) {
    return MergeStatus::kNoMemory;
  }
  // Only now is the output written: every input sample has been read.
  // Chroma is smooth and its merge already clean; the pilot pass does.
  const int threads = options.threads;
  const float sharpen = options.sharpen;
  const bool written =
      denoiser_.Denoise(mergedLuma_, lumaVariance_, options.lumaStrength, true, sharpen, threads,
                        output.luma, 1, 0) &&
      denoiser_.Denoise(mergedChroma_[0], chromaVariance_, options.chromaStrength, false, 0.0f,
                        threads, output.chroma, 2, 0) &&
      denoiser_.Denoise(mergedChroma_[1], chromaVariance_, options.chromaStrength, false, 0.0f,
                        threads, output.chroma, 2, 1);
  // The memory was reserved: a pass that still finds none is a fault here.
  return written ? MergeStatus::kOk : MergeStatus::kNoMemory;
}

bool BurstMerger::Prepare(const FrameView* frames, int count, const MergeOptions& options) {
  const int threads = options.threads;
  const int reference = ReferenceIndex(count);
  noise_ = options.noise != nullptr ? *options.noise : NoiseEstimator().Estimate(frames[reference]);

  if (!referencePyramid_.Build(frames[reference].luma, TileAligner::kMinimumLevelSize, threads)) {
    return false;
  }
  fields_[reference] = DisplacementField{};
  for (int frame = 0; frame < count; ++frame) {
    if (frame == reference) continue;
    if (!alternatePyramid_.Build(frames[frame].luma, TileAligner::kMinimumLevelSize, threads)) {
      return false;
    }
    aligner_.Align(referencePyramid_, alternatePyramid_, options.subPixelAlignment,
                   noise_.lumaVariance, threads, fields_[frame]);
  }

  PlaneView lumaPlanes[kMaxFrames];
  PlaneView chromaPlanes[kMaxFrames];
  for (int frame = 0; frame < count; ++frame) {
    lumaPlanes[frame] = frames[frame].luma;
    chromaPlanes[frame] = frames[frame].chroma;
  }
  const PlaneView& referenceLuma = frames[reference].luma;
  return merger_.Merge(lumaPlanes, count, reference, fields_, referenceLuma, noise_.lumaVariance,
                       {1, 1}, options.mergeTolerance, threads, &mergedLuma_, lumaVariance_) &&
         merger_.Merge(chromaPlanes, count, reference, fields_, referenceLuma,
                       noise_.chromaVariance, {2, 2}, options.mergeTolerance, threads,
                       mergedChroma_, chromaVariance_) &&
         // The luma plane is the largest the spatial pass sees.
         denoiser_.Reserve(mergedLuma_.width(), mergedLuma_.height(), threads);
}

}  // namespace lowlight
