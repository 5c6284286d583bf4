// The specialised loops of one target format, instantiated in one source file per format so
// that they compile in parallel. Only the combinations the 3D component draws with exist: with
// depth, every texture mode and blend form (models, translucent triangles); without depth,
// the diffuse colour or one texture and every blend form (screen-space quads).
// Thread contract: constant tables.
#pragma once

#include "korvane/dx/d3d/pixel.h"

namespace kvd3d::detail {

inline constexpr int kZModes = 3, kTexModes = 3, kBlendModes = 8;

struct FormatTable {
  SpanFunction fast[kZModes][kTexModes][kBlendModes];  // null: the general path
  SpanFunction general;
};

const FormatTable& TableFor(TargetFormat target);

template <TargetFormat T, ZMode Z, TexMode X>
constexpr void FillBlends(FormatTable& t, int z, int x) {
  t.fast[z][x][0] = &ShadeSpan<T, Z, X, BlendMode::Off>;
  t.fast[z][x][1] = &ShadeSpan<T, Z, X, BlendMode::Alpha>;
  t.fast[z][x][2] = &ShadeSpan<T, Z, X, BlendMode::Add>;
  t.fast[z][x][3] = &ShadeSpan<T, Z, X, BlendMode::Sub>;
  t.fast[z][x][4] = &ShadeSpan<T, Z, X, BlendMode::Mul>;
  t.fast[z][x][5] = &ShadeSpan<T, Z, X, BlendMode::AddOne>;
  t.fast[z][x][6] = &ShadeSpan<T, Z, X, BlendMode::Premultiplied>;
  t.fast[z][x][7] = &ShadeSpan<T, Z, X, BlendMode::Screen>;
}

template <TargetFormat T>
constexpr FormatTable MakeTable() {
  FormatTable t{};
  FillBlends<T, ZMode::Off, TexMode::None>(t, 0, 0);
  FillBlends<T, ZMode::Off, TexMode::Mod1555>(t, 0, 1);
  FillBlends<T, ZMode::D16, TexMode::None>(t, 1, 0);
  FillBlends<T, ZMode::D16, TexMode::Mod1555>(t, 1, 1);
  FillBlends<T, ZMode::D16, TexMode::TwoStage1555>(t, 1, 2);
  FillBlends<T, ZMode::D24, TexMode::None>(t, 2, 0);
  FillBlends<T, ZMode::D24, TexMode::Mod1555>(t, 2, 1);
  FillBlends<T, ZMode::D24, TexMode::TwoStage1555>(t, 2, 2);
  t.general = &ShadeSpan<T, ZMode::General, TexMode::General, BlendMode::General>;
  return t;
}

}  // namespace kvd3d::detail
