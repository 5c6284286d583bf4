// The vector forms of the 16-bit kernels, written once over an instruction-set traits class S
// (see mix_kernels_sse2.cpp, mix_kernels_avx2.cpp, mix_kernels_avx512.cpp) and instantiated in
// the source compiled for that set. A round makes S::kLanes output frames. Resampling picks each
// output's pair of source frames from the 2 × kLanes that two loads bring, when the set can pick
// lanes across two registers (S::kPick) and the step is under two frames; otherwise it gathers
// them. The interpolation, the gains and the fraction are those of the scalar form, in its
// order, so every set gives the scalar result to the bit; the frames a round leaves over go
// through the scalar form, or, where the set can store part of a vector (S::kPartialRound),
// through one last short round.
//
// Internal linkage throughout, and no call into shared inline code such as std::min: each
// instantiation belongs to its own source, so no copy built for a wider set is shared.
#pragma once

#include <cstdint>

#include "korvane/dx/sound/mix_scalar.h"

namespace kvdsound::mix {
namespace {

template <class S>
inline typename S::F Lerp(typename S::F a, typename S::F b, typename S::F f) {
  return S::Add(a, S::Mul(S::Sub(b, a), f));
}

// The frames at index and index + 1 (relative to src) of each lane, from two loads.
template <class S, int Ch>
inline void PickPair(const std::uint8_t* src, typename S::I index, typename S::F f,
                     typename S::F& l, typename S::F& r) {
  const auto a = S::template LoadFrames<Ch>(src);
  const auto b = S::template LoadFrames<Ch>(src + S::kLanes * 2 * Ch);
  const auto s0 = S::Pick(a, b, index);
  const auto s1 = S::Pick(a, b, S::AddI(index, S::SetI(1)));
  if constexpr (Ch == 2) {
    l = Lerp<S>(S::Low16(s0), S::Low16(s1), f);
    r = Lerp<S>(S::High16(s0), S::High16(s1), f);
  } else {
    l = r = Lerp<S>(S::ToFloat(s0), S::ToFloat(s1), f);
  }
}

// The same frames gathered one lane at a time; a lane's frame and the one after lie inside the
// data by the caller's guarantee.
template <class S, int Ch>
inline void GatherPair(const std::uint8_t* src, typename S::I index, typename S::F f,
                       typename S::F& l, typename S::F& r) {
  if constexpr (Ch == 2) {
    const auto s0 = S::template Gather<4>(src, index);
    const auto s1 = S::template Gather<4>(src + 4, index);
    l = Lerp<S>(S::Low16(s0), S::Low16(s1), f);
    r = Lerp<S>(S::High16(s0), S::High16(s1), f);
  } else {
    const auto pair = S::template Gather<2>(src, index);  // four bytes: a sample and the next
    l = r = Lerp<S>(S::Low16(pair), S::High16(pair), f);
  }
}

template <class S, int Ch>
void Linear16(const std::uint8_t* d, std::uint32_t dataFrames, std::uint64_t pos,
              std::uint64_t step, float gl, float gr, float* acc, int frames) {
  constexpr int kLanes = S::kLanes;
  constexpr int kFrameBytes = 2 * Ch;
  // The lanes' offsets j × step as whole frames and fractions.
  alignas(64) std::int32_t w[kLanes];
  alignas(64) std::int32_t fr[kLanes];
  for (int j = 0; j < kLanes; ++j) {
    const std::uint64_t o = step * static_cast<std::uint64_t>(j);
    w[j] = static_cast<std::int32_t>(o >> 32);
    fr[j] = static_cast<std::int32_t>(static_cast<std::uint32_t>(o));
  }
  const auto whole = S::LoadLanes(w);
  const auto fraction = S::LoadLanes(fr);
  const auto gainL = S::SetF(gl);
  const auto gainR = S::SetF(gr);
  const std::uint64_t round = kLanes * step;
  const bool near = S::kPick && step < 2 * kOneFrame;  // a round reaches at most 2 × kLanes frames
  int j = 0;
  for (; j < frames; j += kLanes, pos += round) {
    const int n = frames - j < kLanes ? frames - j : kLanes;
    const std::uint32_t base = static_cast<std::uint32_t>(pos >> 32);
    if (near ? std::uint64_t{base} + 2 * kLanes > dataFrames || (n < kLanes && !S::kPartialRound)
             : n < kLanes)
      break;
    const auto start = S::SetI(static_cast<std::int32_t>(static_cast<std::uint32_t>(pos)));
    const auto lo = S::AddI(start, fraction);
    const auto index = S::Carry(whole, lo, start);  // a lane whose fraction wrapped: one more
    const auto f = S::Fraction(lo);
    const std::uint8_t* src = d + std::size_t{base} * kFrameBytes;
    typename S::F l, r;
    if constexpr (S::kPick) {
      if (near) PickPair<S, Ch>(src, index, f, l, r);
      else GatherPair<S, Ch>(src, index, f, l, r);
    } else {
      GatherPair<S, Ch>(src, index, f, l, r);
    }
    S::AddInterleaved(acc + 2 * j, S::Mul(l, gainL), S::Mul(r, gainR), n);
  }
  if (j > frames) return;  // a short last round made the rest
  scalar::RunLinear<Ch, std::int16_t>(d, dataFrames, pos, step, gl, gr, acc + 2 * j, frames - j);
}

template <class S, int Ch>
void Copy16(const std::uint8_t* d, std::uint32_t dataFrames, std::uint64_t pos, std::uint64_t step,
            float gl, float gr, float* acc, int frames) {
  constexpr int kLanes = S::kLanes;
  const std::uint32_t base = static_cast<std::uint32_t>(pos >> 32);
  const std::uint8_t* src = d + std::size_t{base} * 2 * Ch;
  const auto gainL = S::SetF(gl);
  const auto gainR = S::SetF(gr);
  int j = 0;
  for (; j + kLanes <= frames; j += kLanes, src += kLanes * 2 * Ch) {
    const auto s = S::template LoadFrames<Ch>(src);
    typename S::F l, r;
    if constexpr (Ch == 2) {
      l = S::Low16(s);
      r = S::High16(s);
    } else {
      l = r = S::ToFloat(s);
    }
    S::AddInterleaved(acc + 2 * j, S::Mul(l, gainL), S::Mul(r, gainR), kLanes);
  }
  scalar::RunCopy<Ch, std::int16_t>(d, dataFrames, pos + (std::uint64_t(j) << 32), step, gl, gr,
                                    acc + 2 * j, frames - j);
}

}  // namespace
}  // namespace kvdsound::mix
