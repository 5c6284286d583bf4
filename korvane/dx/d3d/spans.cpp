// The table of pixel paths and the choice among them. A state is sorted into a depth mode
// (off, or less-or-equal with write at 16 or 24 bits), a texture mode (the diffuse colour
// alone, or stage 0 modulating a linearly filtered, wrapping, power-of-two A1R5G5B5 texture by
// it, or that followed by a multi-texture preset on stage 1 with a second such texture) and a
// blend form (off, alpha, add, subtract, multiply, one-one addition, premultiplied alpha,
// screen); a state outside these takes the general path.
#include <atomic>

#include "korvane/dx/d3d/pixel.h"
#include "korvane/dx/d3d/raster.h"
#include "korvane/dx/d3d/spans_table.h"
#include "platform/core/diagnostics.h"

namespace kvd3d {
namespace {
std::atomic<bool> g_forceGeneral{false};
}

void ForceGeneralPath(bool force) { g_forceGeneral.store(force, std::memory_order_relaxed); }

namespace detail {

bool GeneralPathForced() {
  return g_forceGeneral.load(std::memory_order_relaxed) ||
         !kvplatform::ImplementationEnabled("d3dspans");
}

namespace {

bool IsDiffuse(DWORD arg) { return arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT; }

// Stage 0 multiplies the texture by the diffuse colour, colour and alpha alike.
bool ModulatesTexture(const StageSetup& s) {
  auto pair = [](DWORD a, DWORD b) {
    return (a == D3DTA_TEXTURE && IsDiffuse(b)) || (b == D3DTA_TEXTURE && IsDiffuse(a));
  };
  return s.colorOp == D3DTOP_MODULATE && s.alphaOp == D3DTOP_MODULATE &&
         pair(s.colorArg1, s.colorArg2) && pair(s.alphaArg1, s.alphaArg2);
}

bool FastTexture(const PixelState& ps, const StageSetup& s, TexelFormat format) {
  if (s.texture < 0) return false;
  const TextureView& t = ps.textures[s.texture];
  return t.linear && WrapsFast(t) && t.format == format;
}

// Stage 1 as the multi-texture presets set it: its texture combined with the result of stage
// 0 by one of their colour operations, the alpha passed on.
bool MultiTexturePreset(const StageSetup& s) {
  switch (s.colorOp) {
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_ADD:
    case D3DTOP_SUBTRACT:
    case D3DTOP_MODULATE:
    case D3DTOP_MODULATE2X:
    case D3DTOP_MODULATE4X:
    case D3DTOP_ADDSMOOTH: break;
    default: return false;
  }
  return s.colorArg1 == D3DTA_TEXTURE && s.colorArg2 == D3DTA_CURRENT &&
         s.alphaOp == D3DTOP_SELECTARG1 && s.alphaArg1 == D3DTA_CURRENT;
}

// -1 when the stages need the general path.
int TextureMode(const PixelState& ps) {
  if (ps.stageCount == 0) return 0;
  if (ps.stageCount > 2 || !ModulatesTexture(ps.stages[0])) return -1;
  if (ps.stageCount == 2) {
    return FastTexture(ps, ps.stages[0], TexelFormat::A1R5G5B5) &&
                   FastTexture(ps, ps.stages[1], TexelFormat::A1R5G5B5) &&
                   MultiTexturePreset(ps.stages[1])
               ? 2
               : -1;
  }
  if (ps.stages[0].texture < 0) return 0;  // no texture: white times the diffuse colour
  return FastTexture(ps, ps.stages[0], TexelFormat::A1R5G5B5) ? 1 : -1;
}

int DepthMode(const PixelState& ps) {
  if (ps.depth == DepthFormat::None) return 0;
  if (ps.zFunc != D3DCMP_LESSEQUAL || !ps.zWrite) return -1;
  return ps.depth == DepthFormat::D16 ? 1 : 2;
}

// The blend forms with loops of their own; forms that give the same pixels share one (the
// target keeps no alpha, so only the colour channels count).
int BlendForm(const PixelState& ps) {
  if (!ps.blend) return 0;
  const DWORD s = ps.srcBlend, d = ps.dstBlend;
  if (s == D3DBLEND_BOTHSRCALPHA || (s == D3DBLEND_SRCALPHA && d == D3DBLEND_INVSRCALPHA)) return 1;
  if (s == D3DBLEND_ONE && d == D3DBLEND_ZERO) return 0;  // s · 255 / 255 is s
  if (s == D3DBLEND_SRCALPHA && d == D3DBLEND_ONE) return 2;
  if (s == D3DBLEND_ZERO && d == D3DBLEND_INVSRCCOLOR) return 3;
  if ((s == D3DBLEND_ZERO && d == D3DBLEND_SRCCOLOR) ||
      (s == D3DBLEND_DESTCOLOR && d == D3DBLEND_ZERO))
    return 4;
  if (s == D3DBLEND_ONE && d == D3DBLEND_ONE) return 5;
  if (s == D3DBLEND_ONE && d == D3DBLEND_INVSRCALPHA) return 6;
  if (s == D3DBLEND_INVDESTCOLOR && d == D3DBLEND_ONE) return 7;
  return -1;
}

}  // namespace

extern const FormatTable kTable555, kTable565, kTable888, kTable8888;

const FormatTable& TableFor(TargetFormat target) {
  switch (target) {
    case TargetFormat::R5G5B5: return kTable555;
    case TargetFormat::R5G6B5: return kTable565;
    case TargetFormat::R8G8B8: return kTable888;
    case TargetFormat::X8R8G8B8: break;
  }
  return kTable8888;
}

SpanFunction SelectSpan(const PixelState& ps) {
  const FormatTable& table = TableFor(ps.target);
  if (GeneralPathForced() || ps.alphaTest) return table.general;
  const int z = DepthMode(ps), x = TextureMode(ps), b = BlendForm(ps);
  if (z < 0 || x < 0 || b < 0 || !table.fast[z][x][b]) return table.general;
  return table.fast[z][x][b];
}

}  // namespace detail
}  // namespace kvd3d
