// The rasteriser against small scenes with known answers: coverage of shared edges under the
// top-left rule, depth order, each blend preset, each stage operation, every target format,
// and the specialised pixel paths against the general one.
#include <cmath>
#include <cstring>
#include <random>

#include "korvane/dx/d3d/raster.h"
#include "platform/core/diagnostics.h"
#include "tests/d3d/d3d_fixture.h"

namespace d3dtest {
namespace {

// A mesh over the rectangle 3.3…60.7 × 2.6…61.4: inner corners moved off the grid, some grid
// lines through pixel centres, diagonals and corner orders both ways. Added up with additive
// blending, every pixel centre inside the rectangle is drawn exactly once.
std::vector<D3DTLVERTEX> SharedEdgeMesh(D3DCOLOR colour) {
  const float xs[] = {3.3f, 11.0f, 20.0f, 27.5f, 35.25f, 44.0f, 52.75f, 60.7f};
  const float ys[] = {2.6f, 10.5f, 17.0f, 30.0f, 38.125f, 46.0f, 53.0f, 61.4f};
  std::mt19937 random(7);
  std::uniform_int_distribution<int> eighths(-12, 12);
  D3DTLVERTEX p[8][8];
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 8; ++i) {
      float x = xs[i], y = ys[j];
      const bool inner = i > 0 && i < 7 && j > 0 && j < 7;
      if (inner && i % 2) x += static_cast<float>(eighths(random)) / 8.0f;
      if (inner && j % 2) y += static_cast<float>(eighths(random)) / 8.0f;
      p[j][i] = TL(x, y, 0.5f, colour);
    }
  }
  std::vector<D3DTLVERTEX> out;
  for (int j = 0; j < 7; ++j) {
    for (int i = 0; i < 7; ++i) {
      const D3DTLVERTEX a = p[j][i], b = p[j][i + 1], c = p[j + 1][i], d = p[j + 1][i + 1];
      const bool flip = (i + j) % 2 != 0, reverse = (i * 3 + j) % 4 == 0;
      const D3DTLVERTEX tris[2][3] = {{a, b, flip ? c : d}, {flip ? b : a, d, c}};
      for (const auto& t : tris) {
        out.push_back(t[0]);
        out.push_back(reverse ? t[2] : t[1]);
        out.push_back(reverse ? t[1] : t[2]);
      }
    }
  }
  return out;
}

TEST_F(D3DTest, SharedEdgesDrawEachPixelOnce) {
  // Additive blending counts the draws of each pixel in its blue channel; once through a
  // blend preset (SRCALPHA, ONE) and once through the general path (ONE, ONE).
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    Device(64, 64);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0), D3D_OK);
    device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, pass ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    Draw(SharedEdgeMesh(0xFF000001));
    int wrong = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const bool inside = x >= 4 && x <= 60 && y >= 3 && y <= 61;
        if (Pixel(x, y) != (inside ? 1u : 0u) && ++wrong < 10)
          ADD_FAILURE() << "pixel " << x << "," << y << " drawn " << Pixel(x, y) << " times";
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(D3DTest, TopLeftRuleOnPixelCentres) {
  // A square with corners on pixel centres covers its top and left rows, not its bottom and
  // right ones; the same holds turned the other way round (counter-clockwise, culling off).
  Device(8, 8);
  device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  Draw({TL(2, 2), TL(5, 2), TL(2, 5), TL(5, 2), TL(5, 5), TL(2, 5)});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(Pixel(x, y), x >= 2 && x < 5 && y >= 2 && y < 5 ? 0xFFFFFFu : 0u) << x << "," << y;
}

TEST_F(D3DTest, CullingFollowsScreenWinding) {
  // Clockwise on the screen is front-facing under the default counter-clockwise culling.
  Device(8, 8);
  const std::vector<D3DTLVERTEX> cw = {TL(0, 0), TL(8, 0), TL(0, 8)};
  const std::vector<D3DTLVERTEX> ccw = {TL(0, 0), TL(0, 8), TL(8, 0)};
  Draw(ccw);
  EXPECT_EQ(Pixel(1, 1), 0u);
  Draw(cw);
  EXPECT_EQ(Pixel(1, 1), 0xFFFFFFu);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
  device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CW);
  Draw(cw);
  EXPECT_EQ(Pixel(1, 1), 0u);
  Draw(ccw);
  EXPECT_EQ(Pixel(1, 1), 0xFFFFFFu);
}

TEST_F(D3DTest, DepthKeepsTheNearestAndLetsEqualDepthsThrough) {
  for (int zbits : {16, 32}) {
    SCOPED_TRACE(zbits);
    Device(8, 8, 32, zbits);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
    auto tri = [](float z, D3DCOLOR c) {
      return std::vector<D3DTLVERTEX>{TL(0, 0, z, c), TL(8, 0, z, c), TL(0, 8, z, c)};
    };
    Draw(tri(0.6f, 0xFF00FF00));
    Draw(tri(0.3f, 0xFFFF0000));
    EXPECT_EQ(Pixel(1, 1), 0xFF0000u);  // nearer drawn later
    Draw(tri(0.6f, 0xFF00FF00));
    EXPECT_EQ(Pixel(1, 1), 0xFF0000u);  // farther drawn later
    Draw(tri(0.3f, 0xFF0000FF));
    EXPECT_EQ(Pixel(1, 1), 0x0000FFu);  // less or equal: the same depth passes
    // Without depth writes the test still applies but the stored depth stays.
    device_->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, FALSE);
    Draw(tri(0.1f, 0xFFFFFFFF));
    Draw(tri(0.2f, 0xFF00FF00));
    EXPECT_EQ(Pixel(1, 1), 0x00FF00u);
    device_->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
    // Other comparisons take the general path.
    device_->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_GREATER);
    Draw(tri(0.9f, 0xFFFF00FF));
    EXPECT_EQ(Pixel(1, 1), 0xFF00FFu);
    // Depth testing off draws whatever the depth.
    device_->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
    Draw(tri(1.0f, 0xFF102030));
    EXPECT_EQ(Pixel(1, 1), 0x102030u);
  }
}

// The four blend presets of the 3D component (its SetAlphaBlend) and the other common blend
// forms, on a known destination.
TEST_F(D3DTest, BlendPresets) {
  struct Case {
    const char* name;
    DWORD src, dst;
    std::function<int(int s, int d, int a)> expect;
  };
  const Case cases[] = {
      {"alpha", D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO,
       [](int s, int d, int a) { return (s * a + d * (255 - a) + 127) / 255; }},
      {"add", D3DBLEND_SRCALPHA, D3DBLEND_ONE,
       [](int s, int d, int a) { return std::min(255, (s * a + 127) / 255 + d); }},
      {"subtract", D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR,
       [](int s, int d, int) { return (d * (255 - s) + 127) / 255; }},
      {"multiply", D3DBLEND_ZERO, D3DBLEND_SRCCOLOR,
       [](int s, int d, int) { return (d * s + 127) / 255; }},
      {"multiply by the destination", D3DBLEND_DESTCOLOR, D3DBLEND_ZERO,
       [](int s, int d, int) { return (d * s + 127) / 255; }},
      {"one-one addition", D3DBLEND_ONE, D3DBLEND_ONE,
       [](int s, int d, int) { return std::min(255, s + d); }},
      {"premultiplied alpha", D3DBLEND_ONE, D3DBLEND_INVSRCALPHA,
       [](int s, int d, int a) { return std::min(255, s + (d * (255 - a) + 127) / 255); }},
      {"screen", D3DBLEND_INVDESTCOLOR, D3DBLEND_ONE,
       [](int s, int d, int) { return (s * (255 - d) + d * 255 + 127) / 255; }},
  };
  const int src[3] = {200, 100, 50}, dst[3] = {128, 64, 192}, alpha = 128;
  for (const Case& c : cases) {
    for (bool general : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (general ? " general" : ""));
      ForceGeneralPath(general);
      Device(8, 8);
      device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF8040C0, 1, 0);
      device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
      device_->SetRenderState(D3DRENDERSTATE_DESTBLEND, c.dst);
      device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, c.src);
      // Alpha from the diffuse colour, as the 3D component's stage 0 gives it.
      device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
      const D3DCOLOR colour = 0x80C86432;  // alpha 128, (200, 100, 50)
      Draw({TL(0, 0, 0, colour), TL(8, 0, 0, colour), TL(0, 8, 0, colour)});
      const std::uint32_t p = Pixel(1, 1);
      const int got[3] = {int(p >> 16), int((p >> 8) & 0xFF), int(p & 0xFF)};
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.expect(src[k], dst[k], alpha), 1) << k;
    }
  }
}

// Each stage operation of stage 0 on a texture colour and a diffuse colour; then the colour
// operations of the multi-texture presets on stage 1 over the result of stage 0.
TEST_F(D3DTest, StageOperations) {
  const int t[4] = {0x60, 0xA0, 0x30, 0xC0};  // r, g, b, a of the texture
  const int d[4] = {0xC0, 0x40, 0x90, 0x80};  // of the diffuse colour
  auto clamp = [](int v) { return std::clamp(v, 0, 255); };
  auto mul = [](int a, int b) { return (a * b + 127) / 255; };
  struct Case {
    DWORD op;
    std::function<int(int a1, int a2, int k)> expect;
  };
  const Case cases[] = {
      {D3DTOP_SELECTARG1, [](int a, int, int) { return a; }},
      {D3DTOP_SELECTARG2, [](int, int b, int) { return b; }},
      {D3DTOP_MODULATE, [&](int a, int b, int) { return mul(a, b); }},
      {D3DTOP_MODULATE2X, [&](int a, int b, int) { return clamp(2 * mul(a, b)); }},
      {D3DTOP_MODULATE4X, [&](int a, int b, int) { return clamp(4 * mul(a, b)); }},
      {D3DTOP_ADD, [&](int a, int b, int) { return clamp(a + b); }},
      {D3DTOP_ADDSIGNED, [&](int a, int b, int) { return clamp(a + b - 128); }},
      {D3DTOP_ADDSIGNED2X, [&](int a, int b, int) { return clamp(2 * (a + b - 128)); }},
      {D3DTOP_SUBTRACT, [&](int a, int b, int) { return clamp(a - b); }},
      {D3DTOP_ADDSMOOTH, [&](int a, int b, int) { return clamp(a + b - mul(a, b)); }},
      {D3DTOP_BLENDDIFFUSEALPHA,
       [&](int a, int b, int) { return (a * d[3] + b * (255 - d[3]) + 127) / 255; }},
      {D3DTOP_BLENDTEXTUREALPHA,
       [&](int a, int b, int) { return (a * t[3] + b * (255 - t[3]) + 127) / 255; }},
  };
  const DWORD texel = DWORD(t[3]) << 24 | DWORD(t[0]) << 16 | DWORD(t[1]) << 8 | DWORD(t[2]);
  const D3DCOLOR diffuse = DWORD(d[3]) << 24 | DWORD(d[0]) << 16 | DWORD(d[1]) << 8 | DWORD(d[2]);
  for (int stage = 0; stage < 2; ++stage) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "stage " << stage << " op " << c.op);
      Device(4, 4);
      IDirectDrawSurface7* tex = Texture(2, 2, TexelFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u),
                                         [&](int, int) { return texel; });
      ASSERT_EQ(device_->SetTexture(DWORD(stage), tex), D3D_OK);
      int first[3] = {d[0], d[1], d[2]};  // what stage 0 leaves for stage 1: the diffuse colour
      if (stage == 1) {
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
      }
      device_->SetTextureStageState(DWORD(stage), D3DTSS_COLOROP, c.op);
      device_->SetTextureStageState(DWORD(stage), D3DTSS_COLORARG1, D3DTA_TEXTURE);
      device_->SetTextureStageState(DWORD(stage), D3DTSS_COLORARG2,
                                    stage ? D3DTA_CURRENT : D3DTA_DIFFUSE);
      Draw({TL(0, 0, 0, diffuse), TL(4, 0, 0, diffuse), TL(0, 4, 0, diffuse)});
      const std::uint32_t p = Pixel(1, 1);
      const int got[3] = {int(p >> 16), int((p >> 8) & 0xFF), int(p & 0xFF)};
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.expect(t[k], first[k], k), 1) << k;
    }
  }
}

// The same Gouraud scene on every target: 24 bits equal 32 bits, 16 bits are their truncation.
TEST_F(D3DTest, EveryTargetFormatGetsTheSameColours) {
  const std::vector<D3DTLVERTEX> scene = {TL(0.5f, 1, 0, 0xFFFF0000),  TL(31, 3, 0, 0xFF00FF00),
                                          TL(4, 30.5f, 0, 0xFF0000FF), TL(31, 3, 0, 0xFF00FF00),
                                          TL(30, 31, 0, 0xFFFFFFFF),   TL(4, 30.5f, 0, 0xFF0000FF)};
  Device(32, 32, 32);
  Draw(scene);
  const std::vector<std::uint32_t> full = Pixels(32, 32);
  for (int depth : {24, 16, 15}) {
    SCOPED_TRACE(depth);
    Device(32, 32, depth);
    Draw(scene);
    const std::vector<std::uint32_t> got = Pixels(32, 32);
    for (std::size_t i = 0; i < got.size(); ++i) {
      std::uint32_t want = full[i];
      if (depth != 24) {
        auto cut = [](std::uint32_t c, int bits) {
          c >>= 8 - bits;
          return (c << (8 - bits)) | (c >> (2 * bits - 8));
        };
        want = cut(want >> 16, 5) << 16 | cut((want >> 8) & 0xFF, depth == 16 ? 6 : 5) << 8 |
               cut(want & 0xFF, 5);
      }
      ASSERT_EQ(got[i], want) << "pixel " << i;
    }
  }
}

// Colours and texture coordinates follow 1/w: along a strip whose right end is four times
// as far, the colour at screen fraction f is f·(1/4) / ((1 − f) + f·(1/4)) of the way.
TEST_F(D3DTest, PerspectiveCorrectColours) {
  Device(65, 4);
  device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  Draw({TL(0, 0, 0, 0xFF000000, 0, 0, 1), TL(64, 0, 0, 0xFFFF0000, 0, 0, 0.25f),
        TL(0, 4, 0, 0xFF000000, 0, 0, 1), TL(64, 4, 0, 0xFFFF0000, 0, 0, 0.25f)},
       D3DPT_TRIANGLESTRIP);
  for (int x : {8, 16, 32, 48, 60}) {
    const double f = x / 64.0;
    const double want = 255 * (f * 0.25) / ((1 - f) + f * 0.25);
    EXPECT_NEAR(double(Pixel(x, 1) >> 16), want, 1.0) << x;
  }
  // Without perspective correction the colour runs straight across.
  device_->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, FALSE);
  Draw({TL(0, 0, 0, 0xFF000000, 0, 0, 1), TL(64, 0, 0, 0xFFFF0000, 0, 0, 0.25f),
        TL(0, 4, 0, 0xFF000000, 0, 0, 1), TL(64, 4, 0, 0xFFFF0000, 0, 0, 0.25f)},
       D3DPT_TRIANGLESTRIP);
  EXPECT_NEAR(double(Pixel(32, 1) >> 16), 127.5, 1.0);
}

TEST_F(D3DTest, FlatShadingTakesTheFirstVertex) {
  Device(8, 8);
  device_->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
  Draw({TL(0, 0, 0, 0xFF102030), TL(8, 0, 0, 0xFFFFFFFF), TL(0, 8, 0, 0xFF000000)});
  EXPECT_EQ(Pixel(1, 1), 0x102030u);
  EXPECT_EQ(Pixel(5, 1), 0x102030u);
}

// Textures: point sampling picks texel i for u in [i/w, (i+1)/w); linear filtering mixes
// the neighbours; wrap repeats, clamp holds the edge texel; texels of every listed format.
TEST_F(D3DTest, TextureReadsAndAddressing) {
  Device(16, 4);
  device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  auto strip = [&](float u0, float u1) {
    Draw({TL(0, 0, 0, 0xFFFFFFFF, u0, 0), TL(16, 0, 0, 0xFFFFFFFF, u1, 0),
          TL(0, 4, 0, 0xFFFFFFFF, u0, 1), TL(16, 4, 0, 0xFFFFFFFF, u1, 1)},
         D3DPT_TRIANGLESTRIP);
  };
  // Four texels: black, red, green, blue.
  const std::uint32_t texels[4] = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  IDirectDrawSurface7* tex = Texture(4, 1, TexelFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u),
                                     [&](int x, int) { return texels[x]; });
  device_->SetTexture(0, tex);
  strip(0, 1);  // pixel x samples u = x / 16: texel x / 4
  for (int x = 0; x < 16; ++x) EXPECT_EQ(Pixel(x, 1), texels[x / 4] & 0xFFFFFF) << x;
  strip(1, 2);  // wrapping
  EXPECT_EQ(Pixel(5, 1), 0xFF0000u);
  device_->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
  strip(1, 2);
  EXPECT_EQ(Pixel(5, 1), 0x0000FFu);
  device_->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_WRAP);
  device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
  device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
  strip(0, 1);
  // x = 4 samples u = 0.25: exactly between texel 0 and texel 1 (centres at 0.125, 0.375).
  EXPECT_NEAR(double(Pixel(4, 1) >> 16), 127.5, 1.0);
  EXPECT_EQ(Pixel(4, 1) & 0xFFFF, 0u);
  // Every texel format decodes to the same colours (to its precision).
  struct Format {
    DDPIXELFORMAT f;
    int tolerance;
  };
  const Format formats[] = {
      {TexelFormat(16, 0x7C00, 0x3E0, 0x1F, 0x8000), 8},
      {TexelFormat(16, 0x7C00, 0x3E0, 0x1F, 0), 8},
      {TexelFormat(16, 0xF800, 0x7E0, 0x1F, 0), 8},
      {TexelFormat(16, 0xF00, 0xF0, 0xF, 0xF000), 17},
      {TexelFormat(32, 0xFF0000, 0xFF00, 0xFF, 0), 0},
  };
  device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_POINT);
  const std::uint32_t colour = 0xFFC08040;
  for (const Format& f : formats) {
    device_->SetTexture(0, Texture(2, 2, f.f, [&](int, int) { return colour; }));
    strip(0, 1);
    const std::uint32_t p = Pixel(3, 1);
    EXPECT_NEAR(int(p >> 16), 0xC0, f.tolerance);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 0x80, f.tolerance);
    EXPECT_NEAR(int(p & 0xFF), 0x40, f.tolerance);
  }
  // A stage without a texture reads opaque white: the diffuse colour shows.
  device_->SetTexture(0, nullptr);
  Draw({TL(0, 0, 0, 0xFF336699), TL(16, 0, 0, 0xFF336699), TL(0, 4, 0, 0xFF336699)});
  EXPECT_EQ(Pixel(1, 1), 0x336699u);
}

TEST_F(D3DTest, SpecularIsAddedAfterTheStages) {
  Device(8, 8);
  device_->SetTexture(0, Texture(2, 2, TexelFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u),
                                 [](int, int) { return 0xFF808080u; }));
  const D3DCOLOR shine = 0x00204060;
  auto draw = [&] {
    Draw({TL(0, 0, 0, 0xFF808080, 0, 0, 1, shine), TL(8, 0, 0, 0xFF808080, 1, 0, 1, shine),
          TL(0, 8, 0, 0xFF808080, 0, 1, 1, shine)});
  };
  draw();
  EXPECT_EQ(Pixel(1, 1), 0x404040u);  // 0x80 · 0x80 / 255, no specular
  device_->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, TRUE);
  draw();
  EXPECT_EQ(Pixel(1, 1), 0x6080A0u);
}

// Random triangles of every colour, depth, texture coordinate and 1/w, and one-colour quads.
std::vector<D3DTLVERTEX> RandomScene() {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> pos(-4, 36), depth(0, 1), coord(-1, 2), w(0.2f, 1);
  std::uniform_int_distribution<std::uint32_t> colour;
  std::vector<D3DTLVERTEX> scene;
  for (int i = 0; i < 60; ++i)
    scene.push_back(TL(pos(random), pos(random), depth(random), colour(random), coord(random),
                       coord(random), w(random), colour(random) & 0xFFFFFF));
  // Constant-colour quads as the sprite queues draw them.
  for (D3DCOLOR c : {0x80FF8000u, 0x40102030u}) {
    const std::vector<D3DTLVERTEX> quad = {TL(2, 3, 0, c, 0, 0),  TL(30, 3, 0, c, 1, 0),
                                           TL(2, 29, 0, c, 0, 1), TL(2, 29, 0, c, 0, 1),
                                           TL(30, 3, 0, c, 1, 0), TL(30, 29, 0, c, 1, 1)};
    scene.insert(scene.end(), quad.begin(), quad.end());
  }
  return scene;
}

// The specialised inner loops give exactly the pixels of the general path.
TEST_F(D3DTest, SpecialisedLoopsMatchTheGeneralPath) {
  const std::vector<D3DTLVERTEX> scene = RandomScene();
  const DDPIXELFORMAT textures[] = {TexelFormat(16, 0x7C00, 0x3E0, 0x1F, 0x8000),
                                    TexelFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u)};
  // Blending off first, then every blend form with a loop of its own.
  const std::pair<DWORD, DWORD> blends[] = {{D3DBLEND_ONE, D3DBLEND_ZERO},
                                            {D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO},
                                            {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                                            {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
                                            {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
                                            {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
                                            {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
                                            {D3DBLEND_ONE, D3DBLEND_ONE},
                                            {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA},
                                            {D3DBLEND_INVDESTCOLOR, D3DBLEND_ONE}};
  // Each of them has a loop of its own, on every target, with and without depth and texture.
  for (const auto& [src, dst] : blends) {
    using kvd3d::detail::DepthFormat, kvd3d::detail::TargetFormat;
    for (auto target : {TargetFormat::X8R8G8B8, TargetFormat::R5G6B5, TargetFormat::R5G5B5}) {
      for (auto depth : {DepthFormat::None, DepthFormat::D16, DepthFormat::D24X8}) {
        kvd3d::detail::PixelState ps;
        ps.target = target;
        ps.depth = depth;
        ps.blend = src != D3DBLEND_ONE || dst != D3DBLEND_ZERO;
        ps.srcBlend = src;
        ps.dstBlend = dst;
        ForceGeneralPath(true);
        const auto general = kvd3d::detail::SelectSpan(ps);
        ForceGeneralPath(false);
        EXPECT_NE(kvd3d::detail::SelectSpan(ps), general) << src << " " << dst;
      }
    }
  }
  for (int target : {32, 16, 15}) {
    for (int zbits : {0, 16, 32}) {
      for (int t = -1; t < 2; ++t) {
        for (const auto& [src, dst] : blends) {
          SCOPED_TRACE(testing::Message() << target << " " << zbits << " " << t << " " << src);
          // Specialised with vectors, specialised without (KORVANE_DISABLE=sse2), general.
          std::vector<std::uint32_t> results[3];
          for (int path = 0; path < 3; ++path) {
            kvplatform::OverrideDisabledImplementations(path == 1 ? "sse2" : "");
            ForceGeneralPath(path == 2);
            Device(32, 32, target, zbits);
            device_->Clear(0, nullptr, D3DCLEAR_TARGET | (zbits ? D3DCLEAR_ZBUFFER : 0), 0xFF405060,
                           1, 0);
            device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
            const bool off = src == D3DBLEND_ONE && dst == D3DBLEND_ZERO;
            device_->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, off);
            device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, !off);
            device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, src);
            device_->SetRenderState(D3DRENDERSTATE_DESTBLEND, dst);
            device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
            device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
            device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
            if (t >= 0)
              device_->SetTexture(0, Texture(8, 8, textures[t], [](int x, int y) {
                                    return (x + y) % 3 ? 0xFF20C0F0u : 0x80F04010u;
                                  }));
            Draw(scene);
            results[path] = Pixels(32, 32);
          }
          kvplatform::OverrideDisabledImplementations(std::nullopt);
          EXPECT_EQ(results[0], results[2]);
          EXPECT_EQ(results[1], results[2]);
        }
      }
    }
  }
}

// Translucent untextured triangles over a depth test, as the model queue draws them: the
// vector loop leaves the colours and the whole depth words (stray low bytes included) as the
// one-pixel loop and the general path do, with and without specular, over a depth buffer that
// lets some pixels through and holds others back.
TEST_F(D3DTest, TranslucentDepthTestedSpansMatchTheGeneralPath) {
  // The random triangles without the quads at depth 0, which would pass everywhere.
  std::vector<D3DTLVERTEX> scene = RandomScene();
  scene.resize(60);
  for (int zbits : {16, 32}) {
    for (bool specular : {false, true}) {
      SCOPED_TRACE(testing::Message() << zbits << " " << specular);
      std::vector<std::uint32_t> colours[3], depths[3];
      for (int path = 0; path < 3; ++path) {
        kvplatform::OverrideDisabledImplementations(path == 1 ? "sse2" : "");
        ForceGeneralPath(path == 2);
        Device(32, 32, 32, zbits);
        IDirectDrawSurface7* depth = surfaces_.back();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF405060, 1, 0);
        DDSURFACEDESC2 desc;
        ASSERT_EQ(depth->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
        std::mt19937 random(7);
        for (int y = 0; y < 32; ++y)
          for (int x = 0; x < 32; ++x) {
            // Near (most pixels fail) and far (they pass) in a checkerboard.
            const std::uint32_t top = zbits == 16 ? 0xC000u : 0xC0000000u;
            const std::uint32_t r = static_cast<std::uint32_t>(random());
            const std::uint32_t v = (x + y) % 2 ? r & ~top : r | top;
            std::memcpy(
                static_cast<std::uint8_t*>(desc.lpSurface) + desc.lPitch * y + x * zbits / 8, &v,
                static_cast<std::size_t>(zbits / 8));
          }
        depth->Unlock(nullptr);
        device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
        device_->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, specular);
        device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
        device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        device_->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        Draw(scene);
        colours[path] = Pixels(32, 32);
        ASSERT_EQ(depth->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
        for (int y = 0; y < 32; ++y)
          for (int x = 0; x < 32; ++x) {
            std::uint32_t v = 0;
            std::memcpy(
                &v,
                static_cast<const std::uint8_t*>(desc.lpSurface) + desc.lPitch * y + x * zbits / 8,
                static_cast<std::size_t>(zbits / 8));
            depths[path].push_back(v);
          }
        depth->Unlock(nullptr);
      }
      kvplatform::OverrideDisabledImplementations(std::nullopt);
      ForceGeneralPath(false);
      EXPECT_EQ(colours[0], colours[2]);
      EXPECT_EQ(colours[1], colours[2]);
      EXPECT_EQ(depths[0], depths[2]);
      EXPECT_EQ(depths[1], depths[2]);
    }
  }
}

// The multi-texture presets: stage 1 combines a second texture with stage 0's result.
TEST_F(D3DTest, MultiTexturePresetsMatchTheGeneralPath) {
  const std::vector<D3DTLVERTEX> scene = RandomScene();
  const DDPIXELFORMAT a1r5g5b5 = TexelFormat(16, 0x7C00, 0x3E0, 0x1F, 0x8000);
  for (DWORD op : {D3DTOP_BLENDDIFFUSEALPHA, D3DTOP_ADD, D3DTOP_SUBTRACT, D3DTOP_MODULATE,
                   D3DTOP_MODULATE2X, D3DTOP_MODULATE4X, D3DTOP_ADDSMOOTH}) {
    SCOPED_TRACE(op);
    std::vector<std::uint32_t> results[3];
    for (int path = 0; path < 3; ++path) {
      kvplatform::OverrideDisabledImplementations(path == 1 ? "sse2" : "");
      ForceGeneralPath(path == 2);
      Device(32, 32, 16, 16);
      device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF405060, 1, 0);
      device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
      device_->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, TRUE);
      device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
      device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_BOTHSRCALPHA);
      for (DWORD stage : {0u, 1u}) {
        device_->SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
        device_->SetTexture(stage, Texture(8 << stage, 8, a1r5g5b5, [stage](int x, int y) {
                              return (x + y + int(stage)) % 3 ? 0xFF20C0F0u : 0x80F04010u;
                            }));
      }
      device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
      device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
      device_->SetTextureStageState(1, D3DTSS_COLOROP, op);
      device_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      device_->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
      device_->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
      Draw(scene);
      results[path] = Pixels(32, 32);
    }
    EXPECT_EQ(results[0], results[2]);
    EXPECT_EQ(results[1], results[2]);
  }
}

}  // namespace
}  // namespace d3dtest
