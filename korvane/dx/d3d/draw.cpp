// Drawing: vertex formats, the device's own vertex processing (transform, lighting, clipping in
// homogeneous space), triangle assembly for lists, strips and fans, and the state of one draw.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "korvane/dx/d3d/internal.h"
#include "platform/core/diagnostics.h"

namespace kvd3d::detail {
namespace {

// Clip-space outcodes: the near and far planes, a guard band around the viewport in x and y
// (so screen coordinates stay far inside the rasteriser's fixed-point range) and w > 0.
enum : std::uint8_t {
  // Each flag is one shifted left by the plane number that Distance takes: kNear is plane 0 and
  // kBehind is plane 6. DrawTriangle tests `1 << plane` against these bits, so the two orders must
  // stay the same.
  kNear = 1,
  kFar = 2,
  kRight = 4,
  kLeft = 8,
  kTop = 16,
  kBottom = 32,
  kBehind = 64,
};
// Divided by the larger viewport side to give the factor g used in the x and y tests. For a
// 1024-pixel side g is 1024, so a kept vertex lies at most 1024 × 512 = 524288 pixels from the
// viewport's centre.
constexpr float kGuardPixels = 1048576.0f;
// Keeps the later division by w finite: a vertex that passes has a reciprocal w of about a million
// at most.
constexpr float kMinW = 1e-6f;

inline float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector is left as it is, which avoids a division by zero; a vertex without a usable
// normal then still gives zero in the dot products.
[[gnu::always_inline]] inline void Normalize(float* v) {
  const float s = Dot(v, v);
  if (s > 0) {
    const float r = 1.0f / std::sqrt(s);
    v[0] *= r, v[1] *= r, v[2] *= r;
  }
}

// Treats each matrix as sixteen consecutive floats in row order. Vertices are row vectors here, so
// the product applies a first and b second.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  const float* x = &a._11;
  const float* y = &b._11;
  D3DMATRIX out;
  float* o = &out._11;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      o[4 * r + c] = x[4 * r] * y[c] + x[4 * r + 1] * y[4 + c] + x[4 * r + 2] * y[8 + c] +
                     x[4 * r + 3] * y[12 + c];
  return out;
}

// Unpacks to red, green, blue, alpha order on a 0 to 255 scale: 0x80FF4020 gives 255, 64, 32, 128.
void Colours(std::uint32_t argb, float* out) {
  out[0] = static_cast<float>((argb >> 16) & 0xFF);
  out[1] = static_cast<float>((argb >> 8) & 0xFF);
  out[2] = static_cast<float>(argb & 0xFF);
  out[3] = static_cast<float>(argb >> 24);
}

// Copies the bytes because a vertex is raw data with no promised alignment for a float.
float Read(const std::uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

std::uint32_t ReadColour(const std::uint8_t* p) {
  std::uint32_t c;
  std::memcpy(&c, p, 4);
  return c;
}

// A polygon corner during clipping. The position that counts is c; the screen position inside v is
// only filled in by DrawTriangle once clipping is over.
struct ClipPoint {
  float c[4];
  ScreenVertex v;
};

// Interpolates before the division by w, where attributes are still linear along the edge. The
// screen x, y, z and rhw of the result are not computed here, and only the first `sets` texture
// coordinate pairs are mixed.
ClipPoint Mix(const ClipPoint& a, const ClipPoint& b, float t, int sets) {
  ClipPoint r;
  for (int i = 0; i < 4; ++i) r.c[i] = a.c[i] + (b.c[i] - a.c[i]) * t;
  for (int i = 0; i < 4; ++i)
    r.v.diffuse[i] = a.v.diffuse[i] + (b.v.diffuse[i] - a.v.diffuse[i]) * t;
  for (int i = 0; i < 3; ++i)
    r.v.specular[i] = a.v.specular[i] + (b.v.specular[i] - a.v.specular[i]) * t;
  for (int s = 0; s < sets; ++s)
    for (int i = 0; i < 2; ++i) r.v.tex[s][i] = a.v.tex[s][i] + (b.v.tex[s][i] - a.v.tex[s][i]) * t;
  return r;
}

// Signed distance to a clip plane, zero or more on the inside. With g = 1024, w = 1 and x = 1500,
// plane 2 gives -476, which agrees with the kRight outcode. The g passed must be the one the
// outcodes were made with.
float Distance(int plane, const float* c, float g) {
  switch (plane) {
    case 0: return c[2];
    case 1: return c[3] - c[2];
    case 2: return g * c[3] - c[0];
    case 3: return g * c[3] + c[0];
    case 4: return g * c[3] - c[1];
    case 5: return g * c[3] + c[1];
    default: return c[3] - kMinW;
  }
}

}  // namespace

// Walks the format's fields in their memory order, adding up offsets. Position, normal and one
// texture set give a normal at 12, texture coordinates at 24 and a stride of 32. On a false return
// `out` may be partly filled and must not be used.
bool DecodeLayout(DWORD fvf, VertexLayout& out) {
  out = VertexLayout{};
  out.fvf = fvf;
  int offset = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: offset = 12; break;
    case D3DFVF_XYZRHW: offset = 16, out.transformed = true; break;
    default: return false;
  }
  if (fvf & D3DFVF_NORMAL) {
    // Transformed vertices bypass lighting altogether, so a normal has no meaning for them.
    if (out.transformed) return false;
    out.normal = offset;
    offset += 12;
  }
  if (fvf & 0x20) offset += 4;  // the reserved word of lit vertices
  if (fvf & D3DFVF_DIFFUSE) out.diffuse = offset, offset += 4;
  if (fvf & D3DFVF_SPECULAR) out.specular = offset, offset += 4;
  out.texSets = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  // Bounds the loops that write a vertex's texture coordinates into its fixed array.
  if (out.texSets > kMaxSets) return false;
  out.tex = offset;
  offset += 8 * out.texSets;
  // Only two-dimensional texture coordinates exist here.
  const DWORD known = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | 0x20 | D3DFVF_DIFFUSE |
                      D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;
  if (fvf & ~known) return false;
  out.stride = offset;
  return true;
}

// The null index pointer marks the draw as sequential, so the vertex count also serves as the
// element count.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices,
                              DWORD vertexCount, DWORD) {
  return Draw(type, fvf, vertices, vertexCount, nullptr, vertexCount);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices,
                                     DWORD vertexCount, const WORD* indices, DWORD indexCount,
                                     DWORD) {
  if (!indices && indexCount) return DDERR_INVALIDPARAMS;
  // The indices are checked once here because Assemble and DrawTriangle use them to address the
  // vertex arrays without a further check.
  for (DWORD i = 0; i < indexCount; ++i)
    if (indices[i] >= vertexCount) return DDERR_INVALIDPARAMS;
  return Draw(type, fvf, vertices, vertexCount, indices, indexCount);
}

// Validates and records a draw; no triangle is assembled here. The vertices are transformed later
// by ProcessVertices and the triangles built by Assemble, both working from the recorded command.
HRESULT Device::Draw(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD vertexCount,
                     const WORD* indices, DWORD count) {
  if (!inScene_) return D3DERR_SCENE_NOT_IN_SCENE;
  if (!vertices && vertexCount) return DDERR_INVALIDPARAMS;
  VertexLayout layout;
  if (!DecodeLayout(fvf, layout)) return D3DERR_INVALIDVERTEXTYPE;
  if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN)
    return D3DERR_INVALIDPRIMITIVETYPE;
  // Seven elements make two list triangles, with one element left over and ignored, or five strip
  // or fan triangles. The test for three comes first because the count is unsigned and the
  // subtraction would wrap.
  const DWORD triangles = type == D3DPT_TRIANGLELIST ? count / 3 : (count >= 3 ? count - 2 : 0);
  if (triangles == 0) return D3D_OK;
  DrawContext ctx;
  // Runs before Record, so that a locked surface fails the call without leaving a half-filled
  // command in the scene.
  if (const HRESULT hr = BeginDraw(ctx); FAILED(hr)) return hr;
  // The scene keeps copies of the vertices and indices, the states and the textures it reads.
  SceneCommand& c = Record();
  c.isClear = false;
  c.ctx = ctx;
  c.layout = layout;
  c.type = type;
  const auto* data = static_cast<const std::uint8_t*>(vertices);
  c.vertices.assign(data, data + static_cast<std::size_t>(layout.stride) * vertexCount);
  // Commands are reused, so old indices must be cleared for a sequential draw: Assemble takes an
  // empty list to mean that elements number the vertices directly.
  if (indices) c.indices.assign(indices, indices + count);
  else c.indices.clear();
  c.vertexCount = vertexCount;
  c.triangles = triangles;
  PrepareVertices(c);
  for (int s = 0; s < ctx.ps.stageCount; ++s) {
    if (ctx.ps.stages[s].texture < 0) continue;
    IDirectDrawSurface7* texture = textures_[static_cast<std::size_t>(ctx.ps.stages[s].texture)];
    // The reference keeps the texture alive for the recorded draw even if the application releases
    // its own. A texture bound to two sampling stages is referenced and listed twice.
    texture->AddRef();
    held_.push_back(texture);
    Owe(texture);
  }
  return D3D_OK;
}

// Builds the triangles numbered from first up to, but not including, last. ProcessVertices must
// already have handled every vertex they use. A clear ignores the range and is added on each call.
void SceneCommand::Assemble(DWORD first, DWORD last, TriangleList& out) const {
  if (isClear) {
    AddClear(clear, out);
    return;
  }
  auto at = [&](DWORD i) { return static_cast<int>(indices.empty() ? i : indices[i]); };
  for (DWORD t = first; t < last; ++t) {
    switch (type) {
      case D3DPT_TRIANGLELIST: DrawTriangle(at(3 * t), at(3 * t + 1), at(3 * t + 2), out); break;
      // Strip triangle 1 becomes vertices 1, 3, 2. Swapping the last two keeps the winding of the
      // even triangles, which culling depends on, and leaves vertex t first for flat shading.
      case D3DPT_TRIANGLESTRIP:
        // Every second triangle of a strip is listed the other way round.
        if (t % 2 == 0) DrawTriangle(at(t), at(t + 1), at(t + 2), out);
        else DrawTriangle(at(t), at(t + 2), at(t + 1), out);
        break;
      // Fan triangle 0 is 1, 2, 0. Putting the hub last keeps the winding but makes the flat
      // colour come from vertex t + 1, so the triangles of a fan can differ in colour.
      default: DrawTriangle(at(t + 1), at(t + 2), at(0), out); break;
    }
  }
}

// Turns the device's current states into a self-contained context for one draw. It writes only to
// ctx, so a busy surface can end it at any point with the device unchanged.
HRESULT Device::BeginDraw(DrawContext& ctx) {
  PixelState& ps = ctx.ps;
  SurfaceMemory t;
  GetSurfaceMemory(target_, t);
  if (t.locked) return DDERR_SURFACEBUSY;
  TargetFormatOf(t.format, ps.target);
  ps.bits = t.bits;
  ps.pitch = t.pitch;
  // The viewport as left, top, right and bottom edges. The guard band lets triangles reach beyond
  // it, so this rectangle is what bounds the pixels.
  ctx.clip = {static_cast<LONG>(viewport_.dwX), static_cast<LONG>(viewport_.dwY),
              static_cast<LONG>(viewport_.dwX + viewport_.dwWidth),
              static_cast<LONG>(viewport_.dwY + viewport_.dwHeight)};
  if (rs_[D3DRENDERSTATE_ZENABLE] && depth_) {
    SurfaceMemory d;
    GetSurfaceMemory(depth_, d);
    if (d.locked) return DDERR_SURFACEBUSY;
    DepthFormatOf(d.format, ps.depth);
    ps.zbits = d.bits;
    ps.zpitch = d.pitch;
    ps.zFunc = rs_[D3DRENDERSTATE_ZFUNC];
    ps.zWrite = rs_[D3DRENDERSTATE_ZWRITEENABLE] != 0;
  }
  // Maps a texture coordinate set to a compact slot; -1 means that no stage has asked for the set
  // yet.
  for (int& s : ctx.setOf) s = -1;
  ps.stageCount = 0;
  for (int s = 0; s < kStages; ++s) {
    const auto& st = tss_[static_cast<std::size_t>(s)];
    // The first disabled stage ends the chain, whatever the later stages hold.
    if (st[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    StageSetup& out = ps.stages[s];
    out.colorOp = st[D3DTSS_COLOROP];
    out.colorArg1 = st[D3DTSS_COLORARG1];
    out.colorArg2 = st[D3DTSS_COLORARG2];
    out.alphaOp = st[D3DTSS_ALPHAOP];
    out.alphaArg1 = st[D3DTSS_ALPHAARG1];
    out.alphaArg2 = st[D3DTSS_ALPHAARG2];
    out.texture = -1;
    auto reads = [](DWORD arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
    // A texture that is bound but never read by the stage is left out, so it need not be unlocked
    // and costs no interpolation.
    const bool usesTexture =
        reads(out.colorArg1) || reads(out.colorArg2) || out.colorOp == D3DTOP_BLENDTEXTUREALPHA ||
        (out.alphaOp != D3DTOP_DISABLE &&
         (reads(out.alphaArg1) || reads(out.alphaArg2) || out.alphaOp == D3DTOP_BLENDTEXTUREALPHA));
    IDirectDrawSurface7* texture = textures_[static_cast<std::size_t>(s)];
    if (usesTexture && texture) {
      SurfaceMemory m;
      GetSurfaceMemory(texture, m);
      // Checked at draw time, as the view below holds a direct pointer to the texture's memory.
      if (m.locked) return DDERR_SURFACEBUSY;
      TextureView& v = ps.textures[s];
      v.bits = m.bits;
      v.pitch = m.pitch;
      v.width = m.width;
      v.height = m.height;
      // A power of two shares no bit with the number below it: 256 & 255 is 0, while 24 & 23 is
      // 16.
      v.pow2 = (m.width & (m.width - 1)) == 0 && (m.height & (m.height - 1)) == 0;
      TexelFormatOf(m.format, v.format);
      v.addressU = st[D3DTSS_ADDRESSU];
      v.addressV = st[D3DTSS_ADDRESSV];
      v.linear = st[D3DTSS_MAGFILTER] == D3DTFG_LINEAR;
      out.texture = s;
      const int set = static_cast<int>(st[D3DTSS_TEXCOORDINDEX]);
      // Slots are given out in order of first use. Stages that read sets 1, 0 and 1 get slots 0, 1
      // and 0, so two pairs are interpolated instead of three.
      if (ctx.setOf[set] < 0) ctx.setOf[set] = ctx.sets++;
      out.set = kAttrTex + 2 * ctx.setOf[set];
    }
    ps.stageCount = s + 1;
  }
  ps.tfactor = rs_[D3DRENDERSTATE_TEXTUREFACTOR];
  ps.specular = rs_[D3DRENDERSTATE_SPECULARENABLE] != 0;
  ps.alphaTest = rs_[D3DRENDERSTATE_ALPHATESTENABLE] != 0;
  ps.alphaFunc = rs_[D3DRENDERSTATE_ALPHAFUNC];
  ps.alphaRef = rs_[D3DRENDERSTATE_ALPHAREF] & 0xFF;
  ps.blend = rs_[D3DRENDERSTATE_ALPHABLENDENABLE] != 0;
  ps.srcBlend = rs_[D3DRENDERSTATE_SRCBLEND];
  ps.dstBlend = rs_[D3DRENDERSTATE_DESTBLEND];
  // Depends on the final slot count, so it must follow the stage loop.
  ps.attributes = kAttrTex + 2 * ctx.sets;
  ps.vectors = kvplatform::ImplementationEnabled("sse2");
  ctx.cull = rs_[D3DRENDERSTATE_CULLMODE];
  ctx.flat = rs_[D3DRENDERSTATE_SHADEMODE] == D3DSHADE_FLAT;
  ctx.perspective = rs_[D3DRENDERSTATE_TEXTUREPERSPECTIVE] != 0;
  // Chosen from the pixel state, so it comes after the fields of ps are filled in.
  ctx.span = SelectSpan(ps);
  return D3D_OK;
}

// Recomputes the products only after a matrix has changed. World · view is kept apart from the
// full product because lighting works in camera space.
void Device::ComposeTransforms() {
  if (!transformsDirty_) return;
  worldView_ = Multiply(world_, view_);
  clip_ = Multiply(worldView_, projection_);
  transformsDirty_ = false;
}

// Copies into the command what ProcessVertices will need, so that later changes to the device's
// matrices, viewport, material or lights don't affect a draw already recorded.
void Device::PrepareVertices(SceneCommand& command) {
  // The records only grow, so that a small draw in a command that held a large one costs no
  // refill.
  const DWORD vertexCount = command.vertexCount;
  if (command.screen.size() < vertexCount) command.screen.resize(vertexCount);
  // Vertices already in screen space need no matrices, clip positions or outcodes; DrawTriangle
  // takes the same branch and never reads those arrays.
  if (command.layout.transformed) return;
  ComposeTransforms();
  if (command.clipSpace.size() < vertexCount) command.clipSpace.resize(vertexCount);
  if (command.outcodes.size() < vertexCount) command.outcodes.resize(vertexCount);
  command.worldView = worldView_;
  command.clip = clip_;
  command.viewport = viewport_;
  command.material = material_;
  VertexSetup& vs = command.setup;
  // A reused command would otherwise keep the lights and flags of its earlier draw.
  vs = VertexSetup{};
  const float* wv = &worldView_._11;

  // Lighting in camera space: normals through the inverse transpose of world · view, light
  // directions through the view matrix.
  vs.lighting = rs_[D3DRENDERSTATE_LIGHTING] != 0;
  vs.normalize = rs_[D3DRENDERSTATE_NORMALIZENORMALS] != 0;
  vs.specular = rs_[D3DRENDERSTATE_SPECULARENABLE] != 0;
  vs.localViewer = rs_[D3DRENDERSTATE_LOCALVIEWER] != 0;
  vs.colourVertex = rs_[D3DRENDERSTATE_COLORVERTEX] != 0;
  vs.lightCount = 0;
  if (!vs.lighting) return;
  // The 3 × 3 inverse by cofactors; its transpose is what normals are multiplied by.
  const float a = wv[0], b = wv[1], c = wv[2], d = wv[4], e = wv[5], f = wv[6], gg = wv[8],
              h = wv[9], k = wv[10];
  // A, B and C are the cofactors of the first row, and the determinant is that row multiplied by
  // them.
  const float A = e * k - f * h, B = -(d * k - f * gg), C = d * h - e * gg;
  const float det = a * A + b * B + c * C;
  // A singular matrix gives an all-zero normal matrix, so normals become zero and lights add only
  // their ambient part. For a scale of 2 along x the determinant is 2 and normalM[0] is 0.5.
  const float inv = det != 0 ? 1.0f / det : 0.0f;
  // n' = n · (M⁻¹)ᵀ: component j of n' is Σ_i n_i · cofactor(i, j) / det.
  float* normalM = vs.normalM;
  normalM[0] = A * inv, normalM[1] = B * inv, normalM[2] = C * inv;
  normalM[3] = -(b * k - c * h) * inv, normalM[4] = (a * k - c * gg) * inv,
  normalM[5] = -(a * h - b * gg) * inv;
  normalM[6] = (b * f - c * e) * inv, normalM[7] = -(a * f - c * d) * inv,
  normalM[8] = (a * e - b * d) * inv;
  const float* vm = &view_._11;
  for (const Light& l : lights_) {
    // At most eight enabled lights take part, in the order of the list; later ones are ignored.
    if (!l.enabled || vs.lightCount == 8) continue;
    VertexSetup::ActiveLight& al = vs.active[vs.lightCount++];
    const D3DVECTOR& dir = l.light.dvDirection;
    float dc[3];
    // Uses only the 3 × 3 part of the view matrix, since a direction must not be moved by the
    // camera's translation.
    for (int j = 0; j < 3; ++j) dc[j] = dir.x * vm[j] + dir.y * vm[4 + j] + dir.z * vm[8 + j];
    Normalize(dc);
    // Reversed to point towards the light, so a positive dot product with the normal means the
    // surface faces it.
    al.l[0] = -dc[0], al.l[1] = -dc[1], al.l[2] = -dc[2];
    al.diffuse = l.light.dcvDiffuse;
    al.specular = l.light.dcvSpecular;
    al.ambient = l.light.dcvAmbient;
  }
  const DWORD amb = rs_[D3DRENDERSTATE_AMBIENT];
  vs.ambient[0] = static_cast<float>((amb >> 16) & 0xFF) / 255.0f;
  vs.ambient[1] = static_cast<float>((amb >> 8) & 0xFF) / 255.0f;
  vs.ambient[2] = static_cast<float>(amb & 0xFF) / 255.0f;
}

// Handles vertices first up to, but not including, last. It writes only those entries of the
// output arrays and reads only the command's own copies, so separate ranges don't depend on each
// other.
void SceneCommand::ProcessVertices(DWORD first, DWORD last) {
  if (isClear) return;
  const std::uint8_t* data = vertices.data();
  for (DWORD i = first; i < last; ++i) {
    const std::uint8_t* p = data + static_cast<std::size_t>(layout.stride) * i;
    ScreenVertex& v = screen[i];
    // Sets that the vertex format lacks read as zero, both for stages that ask for them and for
    // Mix, which blends all sets.
    std::memset(v.tex, 0, sizeof v.tex);
    for (int s = 0; s < layout.texSets; ++s) {
      v.tex[s][0] = Read(p + layout.tex + 8 * s);
      v.tex[s][1] = Read(p + layout.tex + 8 * s + 4);
    }
  }
  if (layout.transformed) {
    for (DWORD i = first; i < last; ++i) {
      const std::uint8_t* p = data + static_cast<std::size_t>(layout.stride) * i;
      ScreenVertex& v = screen[i];
      v.x = Read(p), v.y = Read(p + 4), v.z = Read(p + 8), v.rhw = Read(p + 12);
      // A missing diffuse colour counts as opaque white and a missing specular colour as black,
      // which leave a modulated or added result unchanged.
      Colours(layout.diffuse >= 0 ? ReadColour(p + layout.diffuse) : 0xFFFFFFFFu, v.diffuse);
      float shine[4];
      Colours(layout.specular >= 0 ? ReadColour(p + layout.specular) : 0, shine);
      std::copy(shine, shine + 3, v.specular);
    }
    return;
  }

  const VertexSetup& vs = setup;
  const float* wv = &worldView._11;
  const float* m = &clip._11;
  const float g = kGuardPixels / static_cast<float>(std::max(viewport.dwWidth, viewport.dwHeight));
  const float halfW = 0.5f * static_cast<float>(viewport.dwWidth);
  const float halfH = 0.5f * static_cast<float>(viewport.dwHeight);
  const float zScale = viewport.dvMaxZ - viewport.dvMinZ;
  const float* normalM = vs.normalM;

  for (DWORD i = first; i < last; ++i) {
    const std::uint8_t* p = data + static_cast<std::size_t>(layout.stride) * i;
    const float x = Read(p), y = Read(p + 4), z = Read(p + 8);
    ClipVertex& c = clipSpace[i];
    c.x = x * m[0] + y * m[4] + z * m[8] + m[12];
    c.y = x * m[1] + y * m[5] + z * m[9] + m[13];
    c.z = x * m[2] + y * m[6] + z * m[10] + m[14];
    c.w = x * m[3] + y * m[7] + z * m[11] + m[15];
    std::uint8_t oc = 0;
    // The comparisons are negated so that a NaN coordinate sets the bit; a plain `c.z < 0` would
    // let it pass as inside.
    if (!(c.z >= 0)) oc |= kNear;
    if (!(c.z <= c.w)) oc |= kFar;
    if (!(c.x <= g * c.w)) oc |= kRight;
    if (!(c.x >= -g * c.w)) oc |= kLeft;
    if (!(c.y <= g * c.w)) oc |= kTop;
    if (!(c.y >= -g * c.w)) oc |= kBottom;
    if (!(c.w >= kMinW)) oc |= kBehind;
    outcodes[i] = oc;
    ScreenVertex& v = screen[i];
    // Only a vertex inside every plane is projected. Others may have a w of zero or less, so their
    // screen position stays unset until clipping; their colours are still computed below because
    // Mix needs them.
    if (oc == 0) {
      const float rhw = 1.0f / c.w;
      // In a 640 × 480 viewport at the origin, x/w = 0.5 gives 1.5 × 320 = 480 and y/w = 0.5 gives
      // 0.5 × 240 = 120. The y sign flips because screen rows grow downwards.
      v.x = static_cast<float>(viewport.dwX) + (1.0f + c.x * rhw) * halfW;
      v.y = static_cast<float>(viewport.dwY) + (1.0f - c.y * rhw) * halfH;
      v.z = viewport.dvMinZ + c.z * rhw * zScale;
      v.rhw = rhw;
    }
    const std::uint32_t vd = layout.diffuse >= 0 ? ReadColour(p + layout.diffuse) : 0xFFFFFFFFu;
    const std::uint32_t vsc = layout.specular >= 0 ? ReadColour(p + layout.specular) : 0;
    if (!vs.lighting) {
      Colours(vd, v.diffuse);
      float shine[4];
      Colours(vsc, shine);
      std::copy(shine, shine + 3, v.specular);
      continue;
    }
    // Vertex colours stand in for the material's diffuse and specular colours when present.
    D3DCOLORVALUE md = material.dcvDiffuse, ms = material.dcvSpecular;
    if (vs.colourVertex && layout.diffuse >= 0) {
      float cv[4];
      Colours(vd, cv);
      md = {cv[0] / 255.0f, cv[1] / 255.0f, cv[2] / 255.0f, cv[3] / 255.0f};
    }
    if (vs.colourVertex && layout.specular >= 0) {
      float cv[4];
      Colours(vsc, cv);
      ms = {cv[0] / 255.0f, cv[1] / 255.0f, cv[2] / 255.0f, cv[3] / 255.0f};
    }
    const D3DCOLORVALUE& ma = material.dcvAmbient;
    const D3DCOLORVALUE& me = material.dcvEmissive;
    // Without a normal this stays zero, so every light fails the facing test and only emissive and
    // ambient light remain.
    float n[3] = {0, 0, 0};
    if (layout.normal >= 0) {
      const float nx = Read(p + layout.normal), ny = Read(p + layout.normal + 4),
                  nz = Read(p + layout.normal + 8);
      for (int j = 0; j < 3; ++j)
        n[j] = nx * normalM[j] + ny * normalM[3 + j] + nz * normalM[6 + j];
      if (vs.normalize) Normalize(n);
    }
    // The default viewer is infinitely far away along the camera's axis, giving one direction for
    // all vertices. A local viewer uses the direction from the vertex to the camera, which is the
    // origin of camera space.
    float eye[3] = {0, 0, -1};
    if (vs.specular && vs.localViewer) {
      const float pc[3] = {x * wv[0] + y * wv[4] + z * wv[8] + wv[12],
                           x * wv[1] + y * wv[5] + z * wv[9] + wv[13],
                           x * wv[2] + y * wv[6] + z * wv[10] + wv[14]};
      eye[0] = -pc[0], eye[1] = -pc[1], eye[2] = -pc[2];
      Normalize(eye);
    }
    const float* ambient = vs.ambient;
    float dr = me.r + ambient[0] * ma.r, dg = me.g + ambient[1] * ma.g,
          db = me.b + ambient[2] * ma.b;
    float sr = 0, sg = 0, sb = 0;
    for (int l = 0; l < vs.lightCount; ++l) {
      const VertexSetup::ActiveLight& al = vs.active[l];
      // Added before the facing test, so a light's ambient part also reaches surfaces turned away
      // from it.
      dr += al.ambient.r * ma.r, dg += al.ambient.g * ma.g, db += al.ambient.b * ma.b;
      const float d = Dot(n, al.l);
      if (!(d > 0)) continue;
      dr += al.diffuse.r * md.r * d, dg += al.diffuse.g * md.g * d, db += al.diffuse.b * md.b * d;
      if (vs.specular) {
        // The half vector between light and viewer; its angle to the normal, raised to the
        // material's power, sets the size of the highlight.
        float h[3] = {al.l[0] + eye[0], al.l[1] + eye[1], al.l[2] + eye[2]};
        Normalize(h);
        const float s = Dot(n, h);
        if (s > 0) {
          const float f = std::pow(s, material.dvPower);
          sr += al.specular.r * ms.r * f, sg += al.specular.g * ms.g * f,
              sb += al.specular.b * ms.b * f;
        }
      }
    }
    // Clamps before scaling, so several bright lights saturate: 1.4 becomes 255 and 0.5 becomes
    // 127.5. The result has the same scale as colours from Colours.
    auto to255 = [](float f) { return std::min(std::max(f, 0.0f), 1.0f) * 255.0f; };
    v.diffuse[0] = to255(dr), v.diffuse[1] = to255(dg), v.diffuse[2] = to255(db);
    // Alpha comes from the diffuse colour alone; lights don't change it.
    v.diffuse[3] = to255(md.a);
    v.specular[0] = to255(sr), v.specular[1] = to255(sg), v.specular[2] = to255(sb);
  }
}

// Works on copies of the three vertices, because neighbouring triangles share the originals and
// flat shading overwrites colours.
void SceneCommand::DrawTriangle(int a, int b, int c, TriangleList& list) const {
  ScreenVertex va = screen[static_cast<std::size_t>(a)];
  ScreenVertex vb = screen[static_cast<std::size_t>(b)];
  ScreenVertex vc = screen[static_cast<std::size_t>(c)];
  if (ctx.flat) {
    // Flat shading takes the colours of the triangle's first vertex.
    std::copy(va.diffuse, va.diffuse + 4, vb.diffuse);
    std::copy(va.diffuse, va.diffuse + 4, vc.diffuse);
    std::copy(va.specular, va.specular + 3, vb.specular);
    std::copy(va.specular, va.specular + 3, vc.specular);
  }
  if (layout.transformed) {
    AddTriangle(ctx, va, vb, vc, list);
    return;
  }
  const std::uint8_t oa = outcodes[static_cast<std::size_t>(a)],
                     ob = outcodes[static_cast<std::size_t>(b)],
                     oc = outcodes[static_cast<std::size_t>(c)];
  if (oa & ob & oc) return;  // wholly outside one plane
  // All three corners were projected by ProcessVertices, so the triangle can go on without
  // clipping.
  if ((oa | ob | oc) == 0) {
    AddTriangle(ctx, va, vb, vc, list);
    return;
  }
  // Sutherland–Hodgman against each plane that a corner lies outside.
  const float g = kGuardPixels / static_cast<float>(std::max(viewport.dwWidth, viewport.dwHeight));
  // A plane adds at most one corner to a convex polygon, so seven planes turn three corners into
  // at most ten, and sixteen are enough.
  ClipPoint bufA[16], bufB[16];
  ClipPoint* in = bufA;
  ClipPoint* out = bufB;
  int n = 3;
  const int idx[3] = {a, b, c};
  const ScreenVertex* sv[3] = {&va, &vb, &vc};
  for (int i = 0; i < 3; ++i) {
    const ClipVertex& cv = clipSpace[static_cast<std::size_t>(idx[i])];
    in[i].c[0] = cv.x, in[i].c[1] = cv.y, in[i].c[2] = cv.z, in[i].c[3] = cv.w;
    in[i].v = *sv[i];
  }
  const std::uint8_t any = oa | ob | oc;
  for (int plane = 0; plane < 7 && n >= 3; ++plane) {
    // A plane with no corner outside it can be skipped: new points lie between existing ones and
    // can't cross it either.
    if (!(any & (1 << plane))) continue;
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const ClipPoint& p = in[i];
      const ClipPoint& q = in[(i + 1) % n];
      const float dp = Distance(plane, p.c, g), dq = Distance(plane, q.c, g);
      if (dp >= 0) out[m++] = p;
      // An edge that changes sides gains a point on the plane. Distances of 3 and -1 give t = 3 /
      // 4, three quarters of the way to q. The divisor can't be zero because the two signs differ.
      if ((dp >= 0) != (dq >= 0)) out[m++] = Mix(p, q, dp / (dp - dq), kMaxSets);
    }
    // The result becomes the input of the next plane, so after the loop `in` holds the final
    // polygon whether or not the last planes were skipped.
    std::swap(in, out);
    n = m;
  }
  if (n < 3) return;
  const float halfW = 0.5f * static_cast<float>(viewport.dwWidth);
  const float halfH = 0.5f * static_cast<float>(viewport.dwHeight);
  // Every corner is projected, original ones included, since ProcessVertices left out those with
  // an outcode. The formulas must match the ones there, or clipped and unclipped neighbours would
  // no longer meet.
  for (int i = 0; i < n; ++i) {
    ScreenVertex& v = in[i].v;
    const float rhw = 1.0f / in[i].c[3];
    v.x = static_cast<float>(viewport.dwX) + (1.0f + in[i].c[0] * rhw) * halfW;
    v.y = static_cast<float>(viewport.dwY) + (1.0f - in[i].c[1] * rhw) * halfH;
    v.z = viewport.dvMinZ + in[i].c[2] * rhw * (viewport.dvMaxZ - viewport.dvMinZ);
    v.rhw = rhw;
  }
  // Splits the convex polygon into a fan around corner 0, which keeps the winding. Five corners
  // give the triangles 0 1 2, 0 2 3 and 0 3 4.
  for (int i = 1; i + 1 < n; ++i) AddTriangle(ctx, in[0].v, in[i].v, in[i + 1].v, list);
}

}  // namespace kvd3d::detail
