// Pictures of what the burst-merge engine did, for tuning it at a glance:
// where it found each alternate frame, how much of the burst it merged at
// each pixel, the noise it left, and the noise model it fitted.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/frame_files.h"
#include "lowlight/engine/displacement_field.h"
#include "lowlight/engine/merge_diagnostics.h"
#include "lowlight/engine/noise_model.h"

namespace vek::burst_merge {

// The displacement of each tile, colour-coded: the hue is the direction,
// the brightness the length up to maxLength pixels (black: not moved).
vek::host::RgbImage DisplacementPicture(const lowlight::DisplacementField& field, uint32_t width,
                                      uint32_t height, float maxLength);

// Frames' worth merged per pixel, the expected noise at the reference's
// brightness over the noise left: white where all frames were merged,
// black where the reference stood alone (every alternate rejected).
vek::host::RgbImage MergeWeightPicture(const lowlight::MergeDiagnostics& diagnostics,
                                     const vek::host::Nv12Frame& reference,
                                     const lowlight::NoiseModel& noise, int frames);

// The noise left per pixel as a standard deviation, white at whiteSigma
// levels.
vek::host::RgbImage NoiseLeftPicture(const lowlight::MergeDiagnostics& diagnostics,
                                   float whiteSigma);

// The noise model's standard deviation over brightness 0 to 255: luma
// black, chroma red, on a grid of 32 levels.
vek::host::RgbImage NoiseModelPlot(const lowlight::NoiseModel& noise);

// The model as text: the fitted lines, then sigma per 16 levels.
std::string NoiseModelTable(const lowlight::NoiseModel& noise);

// The mean displacement of the field's tiles and their largest length.
nlohmann::json FieldSummary(const lowlight::DisplacementField& field);

}  // namespace vek::burst_merge
