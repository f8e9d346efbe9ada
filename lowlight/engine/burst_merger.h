// The burst-merge engine: aligns a burst of two-plane 4:2:0 frames to one
// of them, merges it robustly and removes the noise that is left.
#pragma once

#include <memory>

#include "lowlight/engine/block_fallback.h"
#include "lowlight/engine/merge_diagnostics.h"
#include "lowlight/engine/noise_model.h"
#include "lowlight/engine/parallel_rows.h"
#include "lowlight/engine/plane.h"
#include "lowlight/engine/tile_aligner.h"

namespace lowlight {

struct MergeOptions {
  // Scale of the spatial pass's noise on each plane: 1 assumes exactly the
  // noise the merge left, 0 switches the pass off (merged, not smoothed).
  float lumaStrength = 1.0f;
  float chromaStrength = 1.0f;
  // Scale of the difference a pixel may show against the reference and
  // still be merged: above 1 merges more (and ghosts sooner), below 1
  // rejects more.
  float mergeTolerance = 1.0f;
  // Sharpening of the luma detail the spatial pass keeps, 0 (none) to 1
  // (the finest detail raised by 100 %). Needs the luma spatial pass.
  float sharpen = 0.0f;
  bool subPixelAlignment = true;
  // Blocks that the aligned frame does not match (the edge of a moving
  // object inside a tile, a small object) look for a displacement of their
  // own nearby.
  bool blockFallback = true;
  // Luma near black and white is read back from the mean of the frames'
  // clipped noise to the level under it (else the merge lifts black).
  bool correctClipping = true;
  // Workers of each stage, the calling thread included: 1 to kMaxThreads.
  int threads = 2;
  // The burst's noise; null estimates it from the frames (the reference
  // alone for the alignment, the aligned frames for the merge).
  const NoiseModel* noise = nullptr;
  // Filled with what the merge did when not null; costs a float per pixel.
  MergeDiagnostics* diagnostics = nullptr;
};

enum class MergeStatus {
  kOk,
  kBadFrameCount,  // below 1 or above kMaxFrames
  kBadFrame,       // a plane missing, too small for the size, or pitch below width
  kSizeMismatch,   // a frame's size differs from the output's
  kNoMemory,
  // Options refused before anything is read or written, one per option:
  kBadLumaStrength,    // negative or not finite
  kBadChromaStrength,  // negative or not finite
  kBadMergeTolerance,  // not above 0 or not finite
  kBadSharpen,         // outside 0 to 1 (or not a number)
  kBadThreads,         // below 1 or above kMaxThreads
  kBadNoiseModel,      // a variance not above 0 or not finite
};

// kOk, or the status of the first option out of its range.
MergeStatus CheckMergeOptions(const MergeOptions& options);

class BurstMerger {
 public:
  static constexpr int kMaxFrames = 12;

  // The frame the others are aligned to and whose view the output shows:
  // the middle one, as a hand drifts steadily through a burst and the
  // middle frame is then the nearest to all others (smallest moves, least
  // content entering at the edges).
  static int ReferenceIndex(int count) { return count / 2; }

  // Merges frames[0 .. count) into output. The output may be one of the
  // frames. Frame planes are read, the output planes written, only within
  // each plane's width and rows. Never throws; on any status but kOk the
  // output is left as it was.
  MergeStatus Merge(const FrameView* frames, int count, const OutputView& output,
                    const MergeOptions& options);

  // The noise model the last Merge used.
  const NoiseModel& lastNoise() const { return noise_; }
  // Where the last Merge found the reference's tiles in frame `frame`
  // (empty for the reference itself).
  const DisplacementField& lastField(int frame) const { return fields_[frame]; }
  // The blocks of frame `frame` that the last Merge moved by displacements
  // of their own.
  const BlockOverrides& lastOverrides(int frame) const { return overrides_[frame]; }

 private:
  // Merge after the checks; may throw std::bad_alloc, but only before the
  // output is written.
  MergeStatus MergeChecked(const FrameView* frames, int count, const OutputView& output,
                           const MergeOptions& options);

  // Everything the size of a frame lives only for the length of a call; a
  // handle keeps the noise model, the displacement fields and the few
  // blocks' own displacements.
  NoiseModel noise_{};
  TileAligner aligner_;
  DisplacementField fields_[kMaxFrames];
  BlockOverrides overrides_[kMaxFrames];
};

}  // namespace lowlight
