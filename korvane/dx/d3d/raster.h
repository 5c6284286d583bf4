// The rasteriser of the software device: triangle setup with fixed-point edge functions (8
// bits below the pixel, pixel centres at integer coordinates, the top-left fill rule), one
// span of covered pixels per row found exactly from the edges, and the pixel path that shades
// each span. The pixel path is chosen once per state change from a table of inner loops
// specialised for the usual state combinations; the general path interprets every state per
// pixel and gives the same pixels.
// Thread contract: a Rasteriser belongs to one device and is used by one thread at a time; it
// runs its own shading threads inside Run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "korvane/dx/d3d/d3d.h"

namespace kvd3d::detail {

inline constexpr int kMaxSets = 8;  // texture coordinate sets a vertex may carry
inline constexpr int kStages = 8;   // texture stages

// A vertex ready for the rasteriser: screen position, depth, 1/w, colours as 0…255 floats
// (red, green, blue, alpha), texture coordinate sets.
struct ScreenVertex {
  float x, y, z, rhw;
  float diffuse[4];
  float specular[3];
  float tex[kMaxSets][2];
};

// A clip-space position (after world · view · projection).
struct ClipVertex {
  float x, y, z, w;
};

// Where the parts of a flexible-vertex-format record lie.
struct VertexLayout {
  DWORD fvf = 0;
  int stride = 0;
  bool transformed = false;  // XYZRHW: already in screen space
  int normal = -1, diffuse = -1, specular = -1, tex = -1;
  int texSets = 0;
};
// False when the format is not one the device draws.
bool DecodeLayout(DWORD fvf, VertexLayout& out);

enum class TargetFormat : std::uint8_t { R5G5B5, R5G6B5, R8G8B8, X8R8G8B8 };
enum class DepthFormat : std::uint8_t { None, D16, D24X8 };
enum class TexelFormat : std::uint8_t { A1R5G5B5, X1R5G5B5, R5G6B5, A4R4G4B4, A8R8G8B8, X8R8G8B8 };

bool TargetFormatOf(const DDPIXELFORMAT& f, TargetFormat& out);
bool DepthFormatOf(const DDPIXELFORMAT& f, DepthFormat& out);
bool TexelFormatOf(const DDPIXELFORMAT& f, TexelFormat& out);

struct TextureView {
  const std::uint8_t* bits = nullptr;
  std::ptrdiff_t pitch = 0;
  int width = 0, height = 0;
  bool pow2 = false;
  TexelFormat format = TexelFormat::A8R8G8B8;
  DWORD addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP;
  bool linear = false;  // the filter (magnification and minification alike)
};

struct StageSetup {
  DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
  int set = 0;       // the texture coordinate set, as an attribute offset (see PixelState)
  int texture = -1;  // index into PixelState::textures, or none (texture reads opaque white)
};

// Everything a span needs: the state of one draw.
struct PixelState {
  TargetFormat target = TargetFormat::X8R8G8B8;
  std::uint8_t* bits = nullptr;
  std::ptrdiff_t pitch = 0;
  DepthFormat depth = DepthFormat::None;
  std::uint8_t* zbits = nullptr;
  std::ptrdiff_t zpitch = 0;
  DWORD zFunc = D3DCMP_LESSEQUAL;
  bool zWrite = true;
  int stageCount = 0;
  StageSetup stages[kStages];
  TextureView textures[kStages];
  std::uint32_t tfactor = 0xFFFFFFFF;
  bool specular = false;
  bool alphaTest = false;
  DWORD alphaFunc = D3DCMP_ALWAYS;
  std::uint32_t alphaRef = 0;
  bool blend = false;
  DWORD srcBlend = D3DBLEND_ONE, dstBlend = D3DBLEND_ZERO;
  int attributes = 0;   // interpolated attributes per pixel (see kAttr*)
  bool vectors = true;  // the fast loops may use SSE2 (KORVANE_DISABLE=sse2 says no)
};

// The interpolated attributes, in this order: depth, 1/w, diffuse r g b a, specular r g b,
// then two per texture coordinate set in use. With perspective, the attributes after 1/w are
// interpolated multiplied by 1/w.
inline constexpr int kAttrZ = 0;
inline constexpr int kAttrQ = 1;
inline constexpr int kAttrDiffuse = 2;
inline constexpr int kAttrSpecular = 6;
inline constexpr int kAttrTex = 9;
inline constexpr int kMaxAttrs = kAttrTex + 2 * kMaxSets;

// One span: pixels x … x + count − 1 of row y, the attributes at its first pixel and their
// steps per pixel.
struct Span {
  int x, y, count;
  bool perspective;     // divide the attributes after 1/w by it
  bool constantColour;  // the diffuse and specular attributes hold the triangle's one pair of
                        // colours, not multiplied by 1/w
  float v[kMaxAttrs];
  const float* dv;
};

using SpanFunction = void (*)(const PixelState& ps, const Span& span);

// The pixel path for a state: a specialised loop when one exists and the general path is not
// forced, else the general one.
SpanFunction SelectSpan(const PixelState& ps);
// Whether draws are forced onto the general path (ForceGeneralPath, KORVANE_DISABLE=d3dspans).
bool GeneralPathForced();

// One draw's target, clip rectangle, culling and shading.
struct DrawContext {
  PixelState ps;
  RECT clip{};  // pixels that may be written: the viewport inside the target
  DWORD cull = D3DCULL_CCW;
  bool flat = false;
  bool perspective = true;
  int sets = 0;                 // texture coordinate sets interpolated
  int setOf[kMaxSets]{};        // vertex set → interpolated slot, or −1
  SpanFunction span = nullptr;  // the pixel path
};

// A Clear of one rectangle of the target, depth buffer or both, as a command of a scene.
struct ClearCommand {
  RECT rect{};
  std::uint8_t* bits = nullptr;  // the target, or none
  std::ptrdiff_t pitch = 0;
  int bytes = 4;
  std::uint8_t sample[4] = {};    // one pixel of the colour in the target's format
  std::uint8_t* zbits = nullptr;  // the depth buffer, or none
  std::ptrdiff_t zpitch = 0;
  DepthFormat depth = DepthFormat::None;
  std::uint32_t z = 0;  // the stored depth value
};
// Clears the command's rows from … to (inclusive).
void ClearRows(const ClearCommand& c, std::int64_t from, std::int64_t to);

// A triangle ready for its rows: its draw, snapped corners in clockwise order, the rows and
// columns of its bounding box inside the clip rectangle, and its attribute planes. A clear
// command takes a triangle's place in the order of a scene: clear is set, the rows are its
// rectangle's, and nothing else counts.
struct TriangleSetup {
  const DrawContext* ctx;
  const ClearCommand* clear;
  std::int64_t X[3], Y[3];
  std::int64_t left, right, top, bottom;
  float x0, y0;
  float base[kMaxAttrs], dx[kMaxAttrs], dy[kMaxAttrs];
  bool perspective, constant;
  SpanFunction shade;
};

// Triangles set up in drawing order, and the area of their bounding boxes. A list that draws at
// once keeps nothing: each command is shaded over all its rows as soon as it is set up, while
// its setup is still in the cache (one thread, where nothing needs binning).
struct TriangleList {
  std::vector<TriangleSetup> setups;
  std::int64_t pixels = 0;
  bool drawAtOnce = false;
};

// False when the triangle covers no pixel centre (culled, empty, outside the clip rectangle).
bool SetupTriangle(const DrawContext& ctx, const ScreenVertex& a, const ScreenVertex& b,
                   const ScreenVertex& c, TriangleSetup& out);
// Shades the triangle's spans (or clears the command's rows) in rows from … to (inclusive).
void DrawRows(const TriangleSetup& t, std::int64_t from, std::int64_t to);
// Sets the triangle up at the end of out when it covers a pixel centre; the setup keeps a
// pointer to ctx. A list that draws at once shades it instead.
void AddTriangle(const DrawContext& ctx, const ScreenVertex& a, const ScreenVertex& b,
                 const ScreenVertex& c, TriangleList& out);
// Puts the clear command at the end of out; the setup keeps a pointer to it. A list that draws
// at once clears instead.
void AddClear(const ClearCommand& c, TriangleList& out);

// The draws of a scene, run on the shading threads (or, with one, on the caller's): every
// thread processes a chunk of the scene's vertices; once all are done, each sets up a chunk
// of the scene's triangles and clears, in drawing order, into its own list and bins it by
// band of rows; once all are binned, the threads take bands from a shared counter and shade
// each band's commands from chunk 0, 1, … in turn. Every pixel sees the commands in the
// order they were given, only one thread writes it, and the pixels do not depend on the
// number of threads. With one thread each command is shaded as soon as it is set up.
class Rasteriser {
 public:
  // The shading threads a scene may use (KORVANE_D3D_THREADS, SetRenderThreads).
  static int Threads();
  // Runs a scene over the rows of area: vertices(first, last) processes vertices first …
  // last − 1 of the scene, every one before any command; commands(first, last, list) sets up
  // the scene's commands first … last − 1 in order into list.
  void Run(const RECT& area, std::size_t vertexCount, std::size_t commandCount,
           const std::function<void(std::size_t, std::size_t)>& vertices,
           const std::function<void(std::size_t, std::size_t, TriangleList&)>& commands);

 private:
  // One thread's share of a scene: its commands, binned by band of rows (band b's indices are
  // bins[start[b] … start[b + 1])). Kept between scenes so that a steady frame allocates
  // nothing.
  struct Part {
    TriangleList list;
    std::vector<std::uint32_t> bins;
    std::vector<std::size_t> start, fill;
  };
  void Bin(Part& part, std::int64_t firstBand, std::size_t bands);
  // Shades the bands the calling thread takes from next, each over parts 0 … count − 1 in turn.
  void ShadeBands(int count, std::int64_t firstBand, std::size_t bands,
                  std::atomic<std::size_t>& next);

  std::vector<Part> parts_;
};
}  // namespace kvd3d::detail
