// The vector forms of the kernels, written once over an instruction-set traits class S (see
// sse2.cpp, avx2.cpp, avx512.cpp) and instantiated in a source compiled for that instruction set.
// Rows at least one vector wide go through vectors alone; narrower rows go through one masked
// vector where the set has masked loads and stores, else through the reference formulas, so every
// width gives the reference result.
//
// Internal linkage throughout, like reference.h: each instantiation belongs to its own source.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "korvane/draw/kernels/fastpath.h"
#include "korvane/draw/kernels/reference.h"

namespace KorvaneDrawSystem::kernels {
namespace {

// Runs body(dest, src) over every row. `step` is the bytes per pixel. A row narrower than one
// vector takes one vector whose loads and store reach only the row's bytes where the set has
// masked loads and stores (S::kMaskedRows), and tail(job, 0), the scalar formulas, elsewhere.
// A row at least one vector wide is covered by vectors alone.
// A short row (fewer than kPeelFrom vectors, a sprite's) is covered from its start, and its last
// vector, when the row is not a whole number of vectors, ends with the row: it overlaps the one
// before and is computed from the row's original pixels before anything is stored. A longer row
// has one unaligned vector at its start and one at its end, computed the same way, and between
// them vectors whose destination is aligned (when the destination's pixels can be aligned at
// all); the first and last vectors overlap the aligned ones. Overlapping pixels get the same
// value from both, since a pixel's result depends on nothing but its own destination and
// source. Peeling a short row to alignment would add a vector to rows of two or three, dearer
// than the stores that cross a line.
// Always inlined into its kernel: called out of line, the body's captured constants sit behind a
// pointer that every store to the rows may alias, so they were loaded again after each store.
template <class S, int step, class Body, class Tail>
[[gnu::always_inline]] inline void WalkVectors(const TKorvaneBlendJob* job, Body body, Tail tail) {
  constexpr std::size_t b = S::kBytes, kPeelFrom = 8;
  if (job->Width == 0 || job->Height == 0) return;
  const std::size_t rowBytes = std::size_t{job->Width} * step;
  auto* drow = static_cast<std::uint8_t*>(job->Dest);
  auto* srow = static_cast<const std::uint8_t*>(job->Src);
  if (rowBytes < b) {
    if constexpr (S::kMaskedRows) {
      const auto bytes = S::FirstBytes(rowBytes);
      for (std::uint32_t y = 0; y < job->Height; ++y) {
        S::StoreFirst(drow, bytes, body(S::LoadFirst(drow, bytes), S::LoadFirst(srow, bytes)));
        drow += job->DestPitch;
        srow += job->SrcPitch;
      }
      return;
    } else {
      return tail(job, 0);
    }
  }
  if (rowBytes < kPeelFrom * b) {
    const std::size_t whole = rowBytes / b * b;
    if (whole == rowBytes) {
      for (std::uint32_t y = 0; y < job->Height; ++y) {
        for (std::size_t x = 0; x < whole; x += b)
          S::Store(drow + x, body(S::Load(drow + x), S::Load(srow + x)));
        drow += job->DestPitch;
        srow += job->SrcPitch;
      }
    } else {
      for (std::uint32_t y = 0; y < job->Height; ++y) {
        const auto last = body(S::Load(drow + rowBytes - b), S::Load(srow + rowBytes - b));
        for (std::size_t x = 0; x < whole; x += b)
          S::Store(drow + x, body(S::Load(drow + x), S::Load(srow + x)));
        S::Store(drow + rowBytes - b, last);
        drow += job->DestPitch;
        srow += job->SrcPitch;
      }
    }
    return;
  }
  // Bytes before the first aligned destination vector of a row, and the end of the last: none
  // before when the row starts aligned, or when its pixels cannot be aligned (a destination
  // that is not a whole number of pixels away from a vector boundary). The same for every row
  // when the pitch is a whole number of vectors.
  std::size_t start = 0, end = 0;
  const auto place = [&](const std::uint8_t* row) {
    const std::size_t misaligned = reinterpret_cast<std::uintptr_t>(row) % b;
    start = misaligned % step == 0 && misaligned != 0 ? b - misaligned : 0;
    end = start + (rowBytes - start) / b * b;
  };
  const bool everyRowAlike = job->DestPitch % static_cast<std::int32_t>(b) == 0;
  place(drow);
  for (std::uint32_t y = 0; y < job->Height; ++y) {
    if (!everyRowAlike) place(drow);
    typename S::V first{}, last{};
    if (start != 0) first = body(S::Load(drow), S::Load(srow));
    if (end != rowBytes) last = body(S::Load(drow + rowBytes - b), S::Load(srow + rowBytes - b));
    std::size_t x = start;
    // Four vectors a round: all loads are under way before the first result is stored.
    for (; x + 4 * b <= end; x += 4 * b) {
      std::uint8_t* dp = drow + x;
      const std::uint8_t* sp = srow + x;
      const auto d0 = S::Load(dp), d1 = S::Load(dp + b), d2 = S::Load(dp + 2 * b),
                 d3 = S::Load(dp + 3 * b);
      const auto s0 = S::Load(sp), s1 = S::Load(sp + b), s2 = S::Load(sp + 2 * b),
                 s3 = S::Load(sp + 3 * b);
      S::Store(dp, body(d0, s0));
      S::Store(dp + b, body(d1, s1));
      S::Store(dp + 2 * b, body(d2, s2));
      S::Store(dp + 3 * b, body(d3, s3));
    }
    for (; x < end; x += b) S::Store(drow + x, body(S::Load(drow + x), S::Load(srow + x)));
    if (start != 0) S::Store(drow, first);
    if (end != rowBytes) S::Store(drow + rowBytes - b, last);
    drow += job->DestPitch;
    srow += job->SrcPitch;
  }
}

// ---- 16-bit kernels, 16-bit lanes ------------------------------------------------------------

template <class S, class L>
struct Simd16 {
  using V = typename S::V;
  static constexpr bool k565 = L::H[1] == 0x7BEF;

  static V H(int k) { return S::Set16(static_cast<std::uint16_t>(L::H[k])); }
  static V Not(V x) { return S::Xor(x, S::Set16(0xFFFF)); }
  template <int k>
  static V Part(V x, V hk) {
    return S::And(S::template Srl16<k>(x), hk);
  }

  // The mask that keeps each channel of addL's operands but its lowest bit (5-6-5: red, green
  // and blue; 5-5-5: red and green).
  static V HalfMask() { return S::Set16(k565 ? 0xF7DE : 0x7BDF); }

  // addL(x, y), or with notX / notY addL of the complements ~x / ~y: a complement is folded
  // into the first mask (~x & m), so it costs nothing.
  template <bool notX = false, bool notY = false>
  static V AddL(V x, V y) {
    const V m = HalfMask();
    return AddMasked(notX ? S::AndNot(x, m) : S::And(x, m), notY ? S::AndNot(y, m) : S::And(y, m));
  }
  // addL of operands already masked by HalfMask.
  static V AddMasked(V xm, V ym) {
    // ((x >> 1) & 0x7BEF) + ((y >> 1) & 0x7BEF) on 5-6-5 is the average of the two even values
    // x & 0xF7DE and y & 0xF7DE, which the rounding average gives exactly in 17-bit precision.
    if constexpr (k565) {
      V b = S::Avg16(xm, ym);
      V c = S::And(b, S::Set16(0x8410));
      return S::template Sll16<1>(S::Or(b, S::Sub16(c, S::template Srl16<4>(c))));
    } else {
      V b = S::Add16(xm, ym);
      V c = S::And(b, S::Set16(0x8420));
      return S::Or(b, S::Sub16(c, S::template Srl16<5>(c)));
    }
  }

  // ---- per-channel tables, for sets with word permutes (S::kWordTables) ----
  // The weighted source of add and the subtracts is a sum of shifted and masked parts, one per
  // weight bit, about three operations a part. Each channel's share of it depends on that
  // channel's source value alone (no part carries into the next channel), so with several parts
  // a lookup is cheaper: one permute per channel, indexed by the channel's value, gives the
  // weighted value in place and already masked by HalfMask. The tables are made per call by the
  // same shifts and masks run on vectors holding every value of a channel, so they give exactly
  // what the parts give.
  static constexpr int kRedShift = k565 ? 11 : 10;
  static constexpr bool UseTables(int parts) { return S::kWordTables && parts >= 2; }
  struct Tables {
    V r, g, gHigh, b;  // gHigh: 5-6-5's green values 32..63
  };
  template <class F>
  static Tables MakeTables(F weighted) {
    const V iota = S::Iota16();  // 0, 1, ..., 31
    const V m = HalfMask();
    const auto in = [&](V pixels, std::uint16_t channel) {
      return S::And(S::And(weighted(pixels), m), S::Set16(channel));
    };
    const std::uint16_t red = k565 ? 0xF800 : 0x7C00, green = k565 ? 0x07E0 : 0x03E0;
    Tables t;
    t.r = in(S::template Sll16<kRedShift>(iota), red);
    t.g = in(S::template Sll16<5>(iota), green);
    t.gHigh = k565 ? in(S::template Sll16<5>(S::Add16(iota, S::Set16(32))), green) : t.g;
    t.b = in(iota, 0x1F);
    return t;
  }
  // The table value of every channel of s; a permute reads only the low bits of its index
  // (five, six for the two-table one), so each index needs no mask.
  static V Look(const Tables& t, V s) {
    const V g = k565 ? S::Permute16x2(t.g, S::template Srl16<5>(s), t.gHigh)
                     : S::Permute16(t.g, S::template Srl16<5>(s));
    return S::Or3(S::Permute16(t.r, S::template Srl16<kRedShift>(s)), g, S::Permute16(t.b, s));
  }

  // The parts (~x >> k) & Hk of a complement, as ~(x >> k) & Hk: Hk has the top k bits clear.
  template <unsigned bits, bool set>
  static V SumOfNot(V x) {
    V r = S::Zero();
    if constexpr (((bits >> 3) & 1) == set)
      r = S::Add16(r, S::AndNot(S::template Srl16<1>(x), H(1)));
    if constexpr (((bits >> 2) & 1) == set)
      r = S::Add16(r, S::AndNot(S::template Srl16<2>(x), H(2)));
    if constexpr (((bits >> 1) & 1) == set)
      r = S::Add16(r, S::AndNot(S::template Srl16<3>(x), H(3)));
    if constexpr ((bits & 1) == set) r = S::Add16(r, S::AndNot(S::template Srl16<4>(x), H(4)));
    return r;
  }

  // Sum over k = 1..4 of the parts (x >> k) & Hk whose weight bit (bit 4 - k of `bits`, the
  // parameter's bits 7..4) equals `set`. The bits are a template argument, so a weight costs
  // straight-line shifts and masks, with no test per vector.
  template <unsigned bits, bool set>
  static V Sum(V x) {
    V r = S::Zero();
    if constexpr (((bits >> 3) & 1) == set) r = S::Add16(r, Part<1>(x, H(1)));
    if constexpr (((bits >> 2) & 1) == set) r = S::Add16(r, Part<2>(x, H(2)));
    if constexpr (((bits >> 1) & 1) == set) r = S::Add16(r, Part<3>(x, H(3)));
    if constexpr ((bits & 1) == set) r = S::Add16(r, Part<4>(x, H(4)));
    return r;
  }

  template <class Body, class Scalar>
  static void Run(const TKorvaneBlendJob* job, Body body, Scalar scalar) {
    WalkVectors<S, 2>(job, body, [&](const TKorvaneBlendJob* j, std::uint32_t first) {
      Walk16(j, first, scalar);
    });
  }

  // Runs Weighted<bits>(job) for the parameter's bits 7..4.
  template <template <unsigned> class Weighted>
  static void ByWeight(const TKorvaneBlendJob* job) {
    using Proc = void (*)(const TKorvaneBlendJob*);
    static constexpr Proc kByBits[16] = {
        Weighted<0>::Run,  Weighted<1>::Run,  Weighted<2>::Run,  Weighted<3>::Run,
        Weighted<4>::Run,  Weighted<5>::Run,  Weighted<6>::Run,  Weighted<7>::Run,
        Weighted<8>::Run,  Weighted<9>::Run,  Weighted<10>::Run, Weighted<11>::Run,
        Weighted<12>::Run, Weighted<13>::Run, Weighted<14>::Run, Weighted<15>::Run};
    kByBits[(job->Param >> 4) & 15](job);
  }

  template <unsigned bits>
  struct AlphaW {
    static void Run(const TKorvaneBlendJob* job) {
      Simd16::Run(
          job, [](V d, V s) { return S::Add16(Sum<bits, true>(s), Sum<bits, false>(d)); },
          Alpha16<L>);
    }
  };
  template <unsigned bits>
  struct AddW {
    static void Run(const TKorvaneBlendJob* job) {
      if constexpr (UseTables(std::popcount(bits))) {
        const Tables t = MakeTables([](V s) { return Sum<bits, true>(s); });
        Simd16::Run(
            job, [&](V d, V s) { return AddMasked(S::And(d, HalfMask()), Look(t, s)); }, AddW16<L>);
      } else {
        Simd16::Run(
            job, [](V d, V s) { return AddL(d, Sum<bits, true>(s)); }, AddW16<L>);
      }
    }
  };
  template <unsigned bits>
  struct InvSubW {
    static void Run(const TKorvaneBlendJob* job) {
      if constexpr (UseTables(4 - std::popcount(bits))) {
        // The table holds the complement of the weighted source, as addL takes it.
        const Tables t = MakeTables([](V s) { return Not(S::Add16(s, SumOfNot<bits, false>(s))); });
        Simd16::Run(
            job, [&](V d, V s) { return Not(AddMasked(S::AndNot(d, HalfMask()), Look(t, s))); },
            InvSub16<L>);
      } else {
        Simd16::Run(
            job,
            [](V d, V s) {
              return Not(AddL<true, true>(d, S::Add16(s, SumOfNot<bits, false>(s))));
            },
            InvSub16<L>);
      }
    }
  };
  template <unsigned bits>
  struct SubW {
    static void Run(const TKorvaneBlendJob* job) {
      if constexpr (UseTables(std::popcount(bits))) {
        const Tables t = MakeTables([](V s) { return Sum<bits, true>(s); });
        Simd16::Run(
            job, [&](V d, V s) { return Not(AddMasked(S::AndNot(d, HalfMask()), Look(t, s))); },
            Sub16<L>);
      } else {
        Simd16::Run(
            job, [](V d, V s) { return Not(AddL<true>(d, Sum<bits, true>(s))); }, Sub16<L>);
      }
    }
  };

  static void Alpha(const TKorvaneBlendJob* job) {
    if (job->Param == 128) {
      const V h1 = H(1);
      Run(
          job, [&](V d, V s) { return S::Add16(Part<1>(d, h1), Part<1>(s, h1)); }, Alpha16<L>);
    } else {
      ByWeight<AlphaW>(job);
    }
  }
  static void Add(const TKorvaneBlendJob* job) {
    if (job->Param == 255) {
      Run(
          job, [](V d, V s) { return AddL(d, s); }, AddW16<L>);
    } else {
      ByWeight<AddW>(job);
    }
  }
  static void InvSub(const TKorvaneBlendJob* job) {
    if (job->Param == 255) {
      Run(
          job, [](V d, V s) { return Not(AddL<true, true>(d, s)); }, InvSub16<L>);
    } else {
      ByWeight<InvSubW>(job);
    }
  }
  static void Sub(const TKorvaneBlendJob* job) {
    if (job->Param == 255) {
      Run(
          job, [](V d, V s) { return Not(AddL<true>(d, s)); }, Sub16<L>);
    } else {
      ByWeight<SubW>(job);
    }
  }
};

// ---- generic kernels on 4-byte pixels with 8-bit channels, bytes widened to 16-bit lanes ----

template <class S>
struct Simd32 {
  using V = typename S::V;

  // The colour bytes (every channel of this layout is one of the low three bytes).
  static V ColorMask() { return S::Set32(0x00FFFFFF); }

  // Result of channels r for destination d: the fourth byte keeps the destination's value.
  static V Merge(V d, V r) {
    const V cm = ColorMask();
    return S::Or(S::AndNot(cm, d), S::And(r, cm));
  }
  // Keyed: pixels whose source colour bits are all zero keep the destination.
  static V Keep(V d, V s, V r) { return S::WhereAny32(s, ColorMask(), r, d); }
  // floor(x * w / 256) per byte, for the weights of the even bytes (wEven) and of the odd ones
  // (wOdd) in 16-bit lanes. As the blend, on the even and the odd bytes in 16-bit lanes: each
  // product fits a lane and its high byte is the result, so there is no shuffle to widen and
  // pack the bytes.
  static V ScaleBytes(V x, V wEven, V wOdd) {
    const V even = S::MulLo16(S::And(x, S::Set16(0x00FF)), wEven);
    const V odd = S::MulLo16(S::template Srl16<8>(x), wOdd);
    return S::Or(S::template Srl16<8>(even), S::And(odd, S::Set16(0xFF00)));
  }
  template <class Mix>
  static void Run(const TKorvaneBlendJob* job, bool keyed, Mix mix, TKorvaneBlendProc reference,
                  void (*tail)(const TKorvaneBlendJob*, std::uint32_t)) {
    // Weights outside 0..255 leave the per-byte form's range: those jobs take the reference.
    if (job->Param > 255 && reference) return reference(job);
    if (keyed) {
      WalkVectors<S, 4>(
          job, [&](V d, V s) { return Keep(d, s, Merge(d, mix(d, s))); }, tail);
    } else {
      WalkVectors<S, 4>(
          job, [&](V d, V s) { return Merge(d, mix(d, s)); }, tail);
    }
  }

  template <class Op, bool keyed>
  static void MixTail(const TKorvaneBlendJob* j, std::uint32_t first) {
    const KernelFormat& f = KernelPixelFormat();
    const Op op{j->Param};
    WalkPixels(j, 4, first,
               [&](std::uint32_t d, std::uint32_t s) { return GenericMix(d, s, f, op, keyed); });
  }

  // The blend works on the even and the odd bytes in 16-bit lanes, with no shuffle: each
  // channel's d (255 - a) + s a fits a lane. The fourth byte's lane is weighted 256 for the
  // destination and 0 for the source, so it keeps the destination's value.
  template <bool keyed>
  static void Alpha(const TKorvaneBlendJob* job) {
    const std::uint32_t a = job->Param;
    if (a > 255) return Reference::Alpha<keyed>(job);
    const V evenBytes = S::Set16(0x00FF), oddHigh = S::Set16(0xFF00);
    const V wa = S::Set16(static_cast<std::uint16_t>(a));
    const V wd = S::Set16(static_cast<std::uint16_t>(255 - a));
    const V waOdd = S::Set32(a);
    const V wdOdd = S::Set32((256u << 16) | (255 - a));
    auto blend = [&](V d, V s) {
      const V even =
          S::Add16(S::MulLo16(S::And(d, evenBytes), wd), S::MulLo16(S::And(s, evenBytes), wa));
      const V odd = S::Add16(S::MulLo16(S::template Srl16<8>(d), wdOdd),
                             S::MulLo16(S::template Srl16<8>(s), waOdd));
      return S::Or(S::template Srl16<8>(even), S::And(odd, oddHigh));
    };
    auto tail = MixTail<GenericAlphaOp, keyed>;
    if (keyed) {
      WalkVectors<S, 4>(
          job, [&](V d, V s) { return Keep(d, s, blend(d, s)); }, tail);
    } else {
      WalkVectors<S, 4>(job, blend, tail);
    }
  }
  // Runs mix(d, floor(pick(s) * a / 256)) per byte for the job's weight a. At 255, the weight
  // Draw uses by default, floor(x * 255 / 256) is x - 1 for every byte but 0: no multiplication.
  template <class Pick, class Mix>
  static void RunScaled(const TKorvaneBlendJob* job, bool keyed, Pick pick, Mix mix,
                        TKorvaneBlendProc reference,
                        void (*tail)(const TKorvaneBlendJob*, std::uint32_t)) {
    if (job->Param == 255) {
      const V one = S::Set32(0x01010101u);
      Run(
          job, keyed, [&](V d, V s) { return mix(d, S::SubSat8(pick(s), one)); }, reference, tail);
    } else {
      const V w = S::Set16(static_cast<std::uint16_t>(job->Param));
      Run(
          job, keyed, [&](V d, V s) { return mix(d, ScaleBytes(pick(s), w, w)); }, reference, tail);
    }
  }
  static constexpr auto Same = [](V s) { return s; };
  // 255 - s per byte. As a subtraction rather than an exclusive or with all ones, which the
  // compiler turns into a ternary-logic instruction that also reads its destination register:
  // with AVX-512 that chained every vector of a row to the one before.
  static constexpr auto Complement = [](V s) { return S::SubSat8(S::Set32(0xFFFFFFFFu), s); };
  static constexpr auto AddBytes = [](V d, V x) { return S::AddSat8(d, x); };
  static constexpr auto SubBytes = [](V d, V x) { return S::SubSat8(d, x); };

  template <bool keyed>
  static void Add(const TKorvaneBlendJob* job) {
    RunScaled(job, keyed, Same, AddBytes, Reference::Add<keyed>, MixTail<GenericAddOp, keyed>);
  }
  template <bool keyed>
  static void InvSub(const TKorvaneBlendJob* job) {
    RunScaled(job, keyed, Complement, SubBytes, Reference::InvSub<keyed>,
              MixTail<GenericInvSubOp, keyed>);
  }
  template <bool keyed>
  static void Sub(const TKorvaneBlendJob* job) {
    RunScaled(job, keyed, Same, SubBytes, Reference::Sub<keyed>, MixTail<GenericSubOp, keyed>);
  }

  // A per-pixel constant with each channel's value at its mask's byte.
  template <class PerChannel>
  static std::uint32_t ChannelConstant(PerChannel value) {
    const KernelFormat& f = KernelPixelFormat();
    const std::uint32_t masks[3] = {f.RedMask, f.GreenMask, f.BlueMask};
    std::uint32_t k = 0;
    for (int c = 0; c < 3; ++c) {
      const int shift = masks[c] == 0xFF ? 0 : masks[c] == 0xFF00 ? 8 : 16;
      k |= value(c) << shift;
    }
    return k;
  }

  template <class Op>
  static void TintTail(const TKorvaneBlendJob* j, std::uint32_t first) {
    const KernelFormat& f = KernelPixelFormat();
    const Op op = MakeTint<Op>(j->Param);
    WalkPixels(j, 4, first,
               [&](std::uint32_t d, std::uint32_t s) { return GenericTint(d, s, f, op); });
  }
  template <class Op>
  static Op MakeTint(std::uint32_t param) {
    if constexpr (std::is_same_v<Op, GenericAddColorOp>) {
      return GenericAddColorOp(param, KernelPixelFormat());
    } else {
      return GenericMulColorOp(param);
    }
  }

  static void AddColor(const TKorvaneBlendJob* job) {
    // The constant of each 8-bit channel is (c * 255) >> 8, as the masked formula gives.
    const V k =
        S::Set32(ChannelConstant([&](int c) { return (ColorByte(job->Param, c) * 255) >> 8; }));
    Run(
        job, true, [&](V, V s) { return S::AddSat8(s, k); }, nullptr, TintTail<GenericAddColorOp>);
  }
  static void MulColor(const TKorvaneBlendJob* job) {
    // Each byte's weight is the colour byte of its channel; the fourth byte's is dropped by Merge.
    const std::uint32_t c = ChannelConstant([&](int ch) { return ColorByte(job->Param, ch); });
    const V wEven = S::Set32(c & 0x00FF00FF), wOdd = S::Set32((c >> 8) & 0x00FF00FF);
    Run(
        job, true, [&](V, V s) { return ScaleBytes(s, wEven, wOdd); }, nullptr,
        TintTail<GenericMulColorOp>);
  }
};

// ---- generic kernels on 5-5-5 and 5-6-5 pixels, each channel widened to a 16-bit lane ------

// The masked formulas of the generic kernels reduce, for contiguous channels, to per-channel
// arithmetic on the channel values: alpha floor((d(255-a) + s a) / 256), add min(max, d +
// floor(s a / 256)), the subtracts max(0, d - floor(x a / 256)), the tints min(max, k + s) with
// k = floor(c max / 256) and floor(c s / 256).
template <class S, bool k565>
struct Simd16Generic {
  using V = typename S::V;
  static constexpr int kRedShift = k565 ? 11 : 10;
  static constexpr std::uint16_t kGreenMax = k565 ? 63 : 31;
  static constexpr std::uint16_t kColor = k565 ? 0xFFFF : 0x7FFF;

  struct Channels {
    V r, g, b;
  };
  static Channels Split(V p) {
    const V five = S::Set16(31);
    return {S::And(S::template Srl16<kRedShift>(p), five),
            S::And(S::template Srl16<5>(p), S::Set16(kGreenMax)), S::And(p, five)};
  }
  static V Join(V d, const Channels& c) {
    V p = S::Or(S::template Sll16<kRedShift>(c.r), S::Or(S::template Sll16<5>(c.g), c.b));
    return S::Or(S::AndNot(S::Set16(kColor), d), p);
  }
  static V KeepBlack(V d, V s, V r) { return S::WhereAny16(s, S::Set16(kColor), r, d); }
  // floor(x * w / 256) for channel values x and a weight w.
  static V Scale(V x, V w) { return S::template Srl16<8>(S::MulLo16(x, w)); }

  template <class PerChannel>
  static void Run(const TKorvaneBlendJob* job, bool keyed, PerChannel f,
                  void (*tail)(const TKorvaneBlendJob*, std::uint32_t)) {
    auto body = [&](V d, V s) {
      const Channels cd = Split(d), cs = Split(s);
      const V maxRB = S::Set16(31), maxG = S::Set16(kGreenMax);
      V r = Join(d, {f(cd.r, cs.r, maxRB, 0), f(cd.g, cs.g, maxG, 1), f(cd.b, cs.b, maxRB, 2)});
      return keyed ? KeepBlack(d, s, r) : r;
    };
    WalkVectors<S, 2>(job, body, tail);
  }

  template <class Op, bool keyed>
  static void MixTail(const TKorvaneBlendJob* j, std::uint32_t first) {
    const KernelFormat& f = KernelPixelFormat();
    const Op op{j->Param};
    WalkPixels(j, 2, first,
               [&](std::uint32_t d, std::uint32_t s) { return GenericMix(d, s, f, op, keyed); });
  }
  template <class Op>
  static void TintTail(const TKorvaneBlendJob* j, std::uint32_t first) {
    const KernelFormat& f = KernelPixelFormat();
    const Op op = Simd32<S>::template MakeTint<Op>(j->Param);
    WalkPixels(j, 2, first,
               [&](std::uint32_t d, std::uint32_t s) { return GenericTint(d, s, f, op); });
  }

  template <bool keyed>
  static void Alpha(const TKorvaneBlendJob* job) {
    if (job->Param > 255) return Reference::Alpha<keyed>(job);
    const V wa = S::Set16(static_cast<std::uint16_t>(job->Param));
    const V wd = S::Set16(static_cast<std::uint16_t>(255 - job->Param));
    Run(
        job, keyed,
        [&](V d, V s, V, int) {
          return S::template Srl16<8>(S::Add16(S::MulLo16(d, wd), S::MulLo16(s, wa)));
        },
        MixTail<GenericAlphaOp, keyed>);
  }
  template <bool keyed>
  static void Add(const TKorvaneBlendJob* job) {
    if (job->Param > 255) return Reference::Add<keyed>(job);
    const V w = S::Set16(static_cast<std::uint16_t>(job->Param));
    Run(
        job, keyed, [&](V d, V s, V max, int) { return S::Min16(S::Add16(d, Scale(s, w)), max); },
        MixTail<GenericAddOp, keyed>);
  }
  template <bool keyed>
  static void InvSub(const TKorvaneBlendJob* job) {
    if (job->Param > 255) return Reference::InvSub<keyed>(job);
    const V w = S::Set16(static_cast<std::uint16_t>(job->Param));
    Run(
        job, keyed,
        [&](V d, V s, V max, int) { return S::SubSatU16(d, Scale(S::Sub16(max, s), w)); },
        MixTail<GenericInvSubOp, keyed>);
  }
  template <bool keyed>
  static void Sub(const TKorvaneBlendJob* job) {
    if (job->Param > 255) return Reference::Sub<keyed>(job);
    const V w = S::Set16(static_cast<std::uint16_t>(job->Param));
    Run(
        job, keyed, [&](V d, V s, V, int) { return S::SubSatU16(d, Scale(s, w)); },
        MixTail<GenericSubOp, keyed>);
  }
  static void AddColor(const TKorvaneBlendJob* job) {
    V k[3];
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t max = c == 1 ? kGreenMax : 31;
      k[c] = S::Set16(static_cast<std::uint16_t>((ColorByte(job->Param, c) * max) >> 8));
    }
    Run(
        job, true, [&](V, V s, V max, int c) { return S::Min16(S::Add16(k[c], s), max); },
        TintTail<GenericAddColorOp>);
  }
  static void MulColor(const TKorvaneBlendJob* job) {
    V k[3];
    for (int c = 0; c < 3; ++c)
      k[c] = S::Set16(static_cast<std::uint16_t>(ColorByte(job->Param, c)));
    Run(
        job, true, [&](V, V s, V, int c) { return Scale(s, k[c]); }, TintTail<GenericMulColorOp>);
  }
};

}  // namespace
}  // namespace KorvaneDrawSystem::kernels
