// 8 x 8 blocks of float rows in the orthonormal DCT-II domain: the
// butterfly transform and its inverse, for the spatial pass and its
// grouping. Inline, so that each SIMD clone that calls them runs its own
// vector loops.
#pragma once

#include <algorithm>
#include <cstring>

#include "lowlight/engine/plane.h"
#include "lowlight/engine/simd_clones.h"

namespace lowlight {
namespace dct_block {

constexpr int kSize = 8;
constexpr int kCoefficients = kSize * kSize;
constexpr int kN = kSize;

// Orthonormal 8-point DCT-II factors, c[k] = cos(k pi / 16) / 2.
constexpr float kC1 = 0.49039264f;
constexpr float kC2 = 0.46193977f;
constexpr float kC3 = 0.41573481f;
constexpr float kC4 = 0.35355339f;
constexpr float kC5 = 0.27778512f;
constexpr float kC6 = 0.19134172f;
constexpr float kC7 = 0.09754516f;

// The 8-point DCT of every column of an 8 x 8 block given by its rows
// (8-lane vectors), by the even/odd butterfly: 22 multiplies per column
// instead of 64.
LOWLIGHT_INLINE void ForwardColumns(const float* const* in, float* __restrict out) {
  for (int x = 0; x < kN; ++x) {
    const float s0 = in[0][x] + in[7][x];
    const float s1 = in[1][x] + in[6][x];
    const float s2 = in[2][x] + in[5][x];
    const float s3 = in[3][x] + in[4][x];
    const float d0 = in[0][x] - in[7][x];
    const float d1 = in[1][x] - in[6][x];
    const float d2 = in[2][x] - in[5][x];
    const float d3 = in[3][x] - in[4][x];
    const float a0 = s0 + s3;
    const float a1 = s1 + s2;
    const float a2 = s1 - s2;
    const float a3 = s0 - s3;
    out[0 * kN + x] = kC4 * (a0 + a1);
    out[4 * kN + x] = kC4 * (a0 - a1);
    out[2 * kN + x] = kC2 * a3 + kC6 * a2;
    out[6 * kN + x] = kC6 * a3 - kC2 * a2;
    out[1 * kN + x] = kC1 * d0 + kC3 * d1 + kC5 * d2 + kC7 * d3;
    out[3 * kN + x] = kC3 * d0 - kC7 * d1 - kC1 * d2 - kC5 * d3;
    out[5 * kN + x] = kC5 * d0 - kC1 * d1 + kC7 * d2 + kC3 * d3;
    out[7 * kN + x] = kC7 * d0 - kC5 * d1 + kC3 * d2 - kC1 * d3;
  }
}

// Its inverse (the transpose: the odd part's matrix is symmetric).
LOWLIGHT_INLINE void InverseColumns(const float* in, float* out) {
  for (int x = 0; x < kN; ++x) {
    const float p = kC4 * (in[0 * kN + x] + in[4 * kN + x]);
    const float q = kC4 * (in[0 * kN + x] - in[4 * kN + x]);
    const float r = kC2 * in[2 * kN + x] + kC6 * in[6 * kN + x];
    const float t = kC6 * in[2 * kN + x] - kC2 * in[6 * kN + x];
    const float e0 = p + r;
    const float e1 = q + t;
    const float e2 = q - t;
    const float e3 = p - r;
    const float x1 = in[1 * kN + x];
    const float x3 = in[3 * kN + x];
    const float x5 = in[5 * kN + x];
    const float x7 = in[7 * kN + x];
    const float o0 = kC1 * x1 + kC3 * x3 + kC5 * x5 + kC7 * x7;
    const float o1 = kC3 * x1 - kC7 * x3 - kC1 * x5 - kC5 * x7;
    const float o2 = kC5 * x1 - kC1 * x3 + kC7 * x5 + kC3 * x7;
    const float o3 = kC7 * x1 - kC5 * x3 + kC3 * x5 - kC1 * x7;
    out[0 * kN + x] = e0 + o0;
    out[7 * kN + x] = e0 - o0;
    out[1 * kN + x] = e1 + o1;
    out[6 * kN + x] = e1 - o1;
    out[2 * kN + x] = e2 + o2;
    out[5 * kN + x] = e2 - o2;
    out[3 * kN + x] = e3 + o3;
    out[4 * kN + x] = e3 - o3;
  }
}

// Eight lanes of a block row as one vector of the GCC and Clang vector
// extensions: the transpose in 24 two-vector shuffles, which the compiler
// lowers to the target's own (as a scalar loop GCC moved most lanes one by
// one through general registers).
typedef float BlockRow __attribute__((vector_size(kN * sizeof(float))));

LOWLIGHT_INLINE void Transpose(const float* in, float* out) {
  BlockRow r[kN];
  for (int y = 0; y < kN; ++y) std::memcpy(&r[y], in + y * kN, sizeof(BlockRow));
  // Pairs of rows interleaved, then pairs of pairs, then the halves.
  BlockRow t[kN];
  for (int y = 0; y < kN; y += 2) {
    t[y] = __builtin_shufflevector(r[y], r[y + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[y + 1] = __builtin_shufflevector(r[y], r[y + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  BlockRow u[kN];
  for (int y = 0; y < kN; y += 4) {
    u[y] = __builtin_shufflevector(t[y], t[y + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[y + 1] = __builtin_shufflevector(t[y], t[y + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[y + 2] = __builtin_shufflevector(t[y + 1], t[y + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[y + 3] = __builtin_shufflevector(t[y + 1], t[y + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int x = 0; x < kN / 2; ++x) {
    const BlockRow low = __builtin_shufflevector(u[x], u[x + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    const BlockRow high = __builtin_shufflevector(u[x], u[x + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    std::memcpy(out + x * kN, &low, sizeof(BlockRow));
    std::memcpy(out + (x + 4) * kN, &high, sizeof(BlockRow));
  }
}

// Coefficients of the block, transposed (u down, v across): the
// shrinkage treats both directions alike, and Inverse undoes this order.
LOWLIGHT_INLINE void ForwardRows(const float* const* rows, float* coefficients) {
  float half[kCoefficients];
  float turned[kCoefficients];
  ForwardColumns(rows, half);
  Transpose(half, turned);
  const float* const turnedRows[kN] = {turned,          turned + kN,     turned + 2 * kN,
                                       turned + 3 * kN, turned + 4 * kN, turned + 5 * kN,
                                       turned + 6 * kN, turned + 7 * kN};
  ForwardColumns(turnedRows, coefficients);
}

LOWLIGHT_INLINE void Forward(const float* block, float* coefficients) {
  const float* const rows[kN] = {block,          block + kN,     block + 2 * kN, block + 3 * kN,
                                 block + 4 * kN, block + 5 * kN, block + 6 * kN, block + 7 * kN};
  ForwardRows(rows, coefficients);
}

// Coefficients of the block at (x0, y0) of a plane, read in place.
LOWLIGHT_INLINE void ForwardAt(const FloatRows& plane, int x0, int y0, float* coefficients) {
  const float* rows[kN];
  for (int y = 0; y < kN; ++y) rows[y] = plane.Row(y0 + y) + x0;
  ForwardRows(rows, coefficients);
}

LOWLIGHT_INLINE void Inverse(const float* coefficients, float* block) {
  float half[kCoefficients];
  float turned[kCoefficients];
  InverseColumns(coefficients, half);
  Transpose(half, turned);
  InverseColumns(turned, block);
}

LOWLIGHT_INLINE void LoadBlock(const FloatRows& plane, int x0, int y0, float* block) {
  for (int y = 0; y < kN; ++y) std::copy_n(plane.Row(y0 + y) + x0, kN, block + y * kN);
}

// Empirical Wiener shrinkage of `blocks` blocks of coefficients towards
// the pilot's spectrum (noise variance `noisePower` per coefficient), each
// kept coefficient raised by `boost`; returns the sum of squared gains.
LOWLIGHT_INLINE float WienerShrink(const float* pilot, float* coefficients, int blocks,
                                   float noisePower, const float* boost) {
  float gainPower = 0.0f;
  for (int b = 0; b < blocks; ++b) {
    for (int i = 0; i < kCoefficients; ++i) {
      const float signal = pilot[b * kCoefficients + i] * pilot[b * kCoefficients + i];
      const float gain = signal / (signal + noisePower);
      coefficients[b * kCoefficients + i] *= gain * boost[i];
      gainPower += gain * gain;
    }
  }
  return gainPower;
}

}  // namespace dct_block
}  // namespace lowlight
