// Frame cost of the software Direct3D device against Mesa's llvmpipe (through OSMesa) drawing
// the same scene in the same run, with the same number of threads. The scene: a sphere of 1,000,
// 10,000 or 100,000 triangles with a 256 × 256 linearly filtered texture, lit by one
// directional light with specular, Gouraud shaded, depth tested and written,
// perspective-correct, back faces culled; then four full-screen translucent quads blended by
// alpha, addition (SRCALPHA/ONE, or ONE/ONE as OpenGL programs write it), subtraction and
// multiplication; at 320 × 240, 640 × 480 or 1280 × 960, on 32-bit (X8R8G8B8) or 16-bit (5-6-5)
// targets, on 1, 2, 4 or 8 threads.
//
// llvmpipe reads its thread count once per process, so the peer runs in one child process per
// thread count (LP_NUM_THREADS), started before anything else and driven through pipes. Each
// round draws one frame with ours, then one with the peer of the same thread count, so the
// machine's load falls on both. Printed per case: frames per second of each, the per-round
// ratio ours / peer (its median and minimum), the scaling of each from one thread (frames per
// second at N threads over frames per second at one, from the one-thread case of the same run)
// and our milliseconds per frame. The device draws a scene when it ends, so a frame is timed
// whole.
#include <GL/gl.h>
#include <GL/osmesa.h>
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/common/rounds.h"
#include "korvane/dx/d3d/d3d.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/window_system.h"
#include "tests/d3d/headless_directdraw.h"

namespace {

using namespace kvd3d;
using kvbench::Clock;

constexpr int kW = 640, kH = 480;  // the blend forms' quads
// The texel formulas in TheScene rely on this being at most 256: with a larger size 255 - y would
// go negative and spill into the other channels.
constexpr int kTex = 256;

using kvbench::Median;
using kvbench::Seconds;

// ---- the scene, shared by both renderers --------------------------------------------------------

struct Scene {
  std::vector<D3DVERTEX> vertices;
  std::vector<WORD> indices;
  std::vector<std::uint32_t> texels;  // A8R8G8B8, alpha all set
  D3DMATRIX world, view;
  int triangles = 0;
};

// The camera's projection for a target of that size.
D3DMATRIX Projection(int width, int height) {
  D3DMATRIX p;
  const float q = 50.0f / 49.0f;
  p._11 = 2.0f * static_cast<float>(height) / static_cast<float>(width), p._22 = 2, p._33 = q;
  p._34 = 1, p._43 = -q;
  return p;
}

// The sphere of about that many triangles (rings × segments × 2).
const Scene& TheScene(int triangles) {
  static std::map<int, Scene> scenes;
  auto [at, made] = scenes.try_emplace(triangles);
  if (!made) return at->second;
  const int kRings = triangles >= 100000 ? 200 : triangles >= 10000 ? 50 : 20;
  const int kSegments = triangles / (2 * kRings);
  at->second = [&] {
    Scene s;
    s.triangles = 2 * kRings * kSegments;
    const float pi = 3.14159265f;
    for (int r = 0; r <= kRings; ++r)
      for (int g = 0; g <= kSegments; ++g) {
        const float theta = pi * r / kRings, phi = 2 * pi * g / kSegments;
        const float nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta),
                    nz = std::sin(theta) * std::sin(phi);
        s.vertices.push_back(
            {2.2f * nx, 2.2f * ny, 2.2f * nz, nx, ny, nz, 4.0f * g / kSegments, 2.0f * r / kRings});
      }
    for (int r = 0; r < kRings; ++r)
      for (int g = 0; g < kSegments; ++g) {
        const WORD a = WORD(r * (kSegments + 1) + g), b = WORD(a + 1), c = WORD(a + kSegments + 1),
                   d = WORD(c + 1);
        s.indices.insert(s.indices.end(), {a, b, c, b, d, c});
      }
    for (int y = 0; y < kTex; ++y)
      for (int x = 0; x < kTex; ++x)
        s.texels.push_back(0xFF000000u | std::uint32_t((x ^ y) & 0xFF) << 16 |
                           std::uint32_t(x) << 8 | std::uint32_t(255 - y));
    const float c = std::cos(0.6f), sn = std::sin(0.6f);
    s.world._11 = c, s.world._13 = -sn, s.world._22 = 1, s.world._31 = sn, s.world._33 = c;
    s.world._44 = 1;
    s.view._11 = s.view._22 = s.view._33 = s.view._44 = 1;
    s.view._43 = 6;
    return s;
  }();
  return at->second;
}

// The four quads: colour and blend (source, destination factors as both interfaces name them).
struct Quad {
  D3DCOLOR colour;
  DWORD src, dst;
  GLenum glSrc, glDst;
};
const Quad kQuads[4] = {
    {0x80FF8040, D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
    {0x40204080, D3DBLEND_SRCALPHA, D3DBLEND_ONE, GL_SRC_ALPHA, GL_ONE},
    {0xFF302010, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, GL_ZERO, GL_ONE_MINUS_SRC_COLOR},
    {0xFFE0F0D0, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, GL_ZERO, GL_SRC_COLOR},
};
// The additive quad as OpenGL programs usually write it: ONE/ONE with the colour premultiplied
// by its alpha (the same pixels as the second quad).
const Quad kAddOne = {0x40081020, D3DBLEND_ONE, D3DBLEND_ONE, GL_ONE, GL_ONE};
// The quads of a frame, with the additive one in either form.
const Quad& FrameQuad(int i, bool addOne) { return i == 1 && addOne ? kAddOne : kQuads[i]; }

// The blend forms with loops of their own, as full-screen quads of one colour: each round times
// one quad of every form, and the slowest form's time over the fastest's is printed.
struct Form {
  const char* name;
  DWORD src, dst;
};
const Form kForms[] = {
    {"alpha", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    {"both_alpha", D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO},
    {"add_alpha", D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {"add_one", D3DBLEND_ONE, D3DBLEND_ONE},
    {"premultiplied", D3DBLEND_ONE, D3DBLEND_INVSRCALPHA},
    {"subtract", D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
    {"multiply", D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
    {"multiply_dest", D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
    {"screen", D3DBLEND_INVDESTCOLOR, D3DBLEND_ONE},
};
constexpr int kFormCount = static_cast<int>(std::size(kForms));

// ---- ours ------------------------------------------------------------------------------------

class Ours {
 public:
  Ours(int depth, int width, int height) {
    d3dtest::OpenHeadlessDirectDraw(form_, dd_.Put(), d3d_.Put());
    DDSURFACEDESC2 desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = DWORD(width);
    desc.dwHeight = DWORD(height);
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY;
    desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
    desc.ddpfPixelFormat.dwRGBBitCount = depth == 32 ? 32 : 16;
    desc.ddpfPixelFormat.dwRBitMask = depth == 32 ? 0xFF0000 : 0xF800;
    desc.ddpfPixelFormat.dwGBitMask = depth == 32 ? 0xFF00 : 0x7E0;
    desc.ddpfPixelFormat.dwBBitMask = depth == 32 ? 0xFF : 0x1F;
    dd_->CreateSurface(&desc, back_.Put(), nullptr);
    desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY;
    desc.ddpfPixelFormat = DDPIXELFORMAT{};
    desc.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
    desc.ddpfPixelFormat.dwRGBBitCount = depth == 32 ? 32 : 16;
    desc.ddpfPixelFormat.dwGBitMask = depth == 32 ? 0xFFFFFF00u : 0xFFFF;
    dd_->CreateSurface(&desc, zbuffer_.Put(), nullptr);
    back_->AddAttachedSurface(zbuffer_.get());
    d3d_->CreateDevice(IID_IDirect3DRGBDevice, back_.get(), device_.Put());
    // The texture as the 3D component makes it: 16 bits with one bit of alpha.
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = desc.dwHeight = kTex;
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    desc.ddpfPixelFormat = DDPIXELFORMAT{};
    desc.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
    desc.ddpfPixelFormat.dwRGBBitCount = 16;
    desc.ddpfPixelFormat.dwRBitMask = 0x7C00, desc.ddpfPixelFormat.dwGBitMask = 0x3E0;
    desc.ddpfPixelFormat.dwBBitMask = 0x1F, desc.ddpfPixelFormat.dwRGBAlphaBitMask = 0x8000;
    dd_->CreateSurface(&desc, texture_.Put(), nullptr);
    DDSURFACEDESC2 locked;
    texture_->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr);
    for (int y = 0; y < kTex; ++y)
      for (int x = 0; x < kTex; ++x) {
        const std::uint32_t c = TheScene(10000).texels[std::size_t(y) * kTex + x];
        const auto v = std::uint16_t(0x8000 | ((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 |
                                     ((c >> 3) & 31));
        std::memcpy(static_cast<std::uint8_t*>(locked.lpSurface) + locked.lPitch * y + 2 * x, &v,
                    2);
      }
    texture_->Unlock(nullptr);

    // The 3D component's states (its Init3DSystem and model renderer).
    const Scene& s = TheScene(10000);
    const D3DMATRIX projection = Projection(width, height);
    device_->SetTransform(D3DTRANSFORMSTATE_WORLD, &s.world);
    device_->SetTransform(D3DTRANSFORMSTATE_VIEW, &s.view);
    device_->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
    D3DLIGHT7 light;
    light.dltType = D3DLIGHT_DIRECTIONAL;
    light.dcvDiffuse = light.dcvSpecular = {1, 1, 1, 0};
    light.dvDirection = {-1, -1, 1};
    device_->SetLight(0, &light);
    device_->LightEnable(0, TRUE);
    D3DMATERIAL7 material;
    material.dcvDiffuse = {0.8f, 0.8f, 0.8f, 1};
    material.dcvAmbient = {1, 1, 1, 1};
    material.dcvSpecular = {0.7f, 0.7f, 0.7f, 1};
    material.dvPower = 10;
    device_->SetMaterial(&material);
    device_->SetRenderState(D3DRENDERSTATE_AMBIENT, 0x00404040);
    device_->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, TRUE);
    device_->SetRenderState(D3DRENDERSTATE_NORMALIZENORMALS, TRUE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    for (int i = 0; i < 5; ++i) {
      const D3DCOLOR c = i < 4 ? kQuads[i].colour : kAddOne.colour;
      quads_[i] = {D3DTLVERTEX{0, h, 0, 1, c, 0, 0, 1}, D3DTLVERTEX{0, 0, 0, 1, c, 0, 0, 0},
                   D3DTLVERTEX{w, h, 0, 1, c, 0, 1, 1}, D3DTLVERTEX{w, h, 0, 1, c, 0, 1, 1},
                   D3DTLVERTEX{0, 0, 0, 1, c, 0, 0, 0}, D3DTLVERTEX{w, 0, 0, 1, c, 0, 1, 0}};
    }
  }
  ~Ours() {
    device_.Reset();
    texture_.Reset();
    zbuffer_.Reset();
    back_.Reset();
    d3d_.Reset();
    dd_.Reset();
    form_.reset();
    CoUninitialize();
  }

  // One full-screen quad of one colour blended by a form; its time.
  double FormQuad(const Form& form) {
    const auto t0 = Clock::now();
    device_->BeginScene();
    device_->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
    device_->SetTexture(0, nullptr);
    device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRENDERSTATE_DESTBLEND, form.dst);
    device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, form.src);
    device_->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, quads_[1].data(), 6, 0);
    device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
    device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
    device_->EndScene();
    return Seconds(t0, Clock::now());
  }

  // One frame; its time.
  double Frame(const Scene& s, bool addOne) {
    const auto t0 = Clock::now();
    device_->BeginScene();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1, 0);
    device_->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
    device_->SetTexture(0, texture_.get());
    device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_VERTEX, s.vertices.data(),
                                  DWORD(s.vertices.size()), s.indices.data(),
                                  DWORD(s.indices.size()), 0);
    device_->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
    device_->SetTexture(0, nullptr);
    device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    for (int i = 0; i < 4; ++i) {
      const Quad& q = FrameQuad(i, addOne);
      device_->SetRenderState(D3DRENDERSTATE_DESTBLEND, q.dst);
      device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, q.src);
      device_->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX,
                             quads_[i == 1 && addOne ? 4 : i].data(), 6, 0);
    }
    device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
    device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
    device_->EndScene();
    const auto t2 = Clock::now();
    return Seconds(t0, t2);
  }

 private:
  std::unique_ptr<TForm> form_;
  ComPtr<IDirectDraw7> dd_;
  ComPtr<IDirect3D7> d3d_;
  ComPtr<IDirectDrawSurface7> back_, zbuffer_, texture_;
  ComPtr<IDirect3DDevice7> device_;
  std::array<D3DTLVERTEX, 6> quads_[5];  // the four of kQuads, then kAddOne's
};

// ---- the peer --------------------------------------------------------------------------------

class Peer {
 public:
  Peer(int depth, int width, int height) : depth_(depth), width_(width), height_(height) {
    context_ =
        OSMesaCreateContextExt(depth == 32 ? OSMESA_BGRA : OSMESA_RGB_565, 24, 0, 0, nullptr);
    buffer_.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    Bind();
    OSMesaPixelStore(OSMESA_Y_UP, 0);
    const Scene& s = TheScene(10000);
    glViewport(0, 0, width, height);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t c : s.texels)
      rgba.insert(rgba.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 255});
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB5_A1, kTex, kTex, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    const GLfloat white[4] = {1, 1, 1, 0}, none[4] = {0, 0, 0, 0};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_SPECULAR, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, none);
    const GLfloat ambient[4] = {0x40 / 255.0f, 0x40 / 255.0f, 0x40 / 255.0f, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    const GLfloat md[4] = {0.8f, 0.8f, 0.8f, 1}, ma[4] = {1, 1, 1, 1},
                  ms[4] = {0.7f, 0.7f, 0.7f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, md);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ma);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, ms);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 10);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    glCullFace(GL_BACK);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  ~Peer() { OSMesaDestroyContext(context_); }
  bool Ok() const { return context_ != nullptr; }
  bool Fits(int depth, int width, int height) const {
    return depth == depth_ && width == width_ && height == height_;
  }

  double Frame(const Scene& s, bool addOne) {
    const D3DMATRIX projection = Projection(width_, height_);
    const auto t0 = Clock::now();
    Bind();
    glVertexPointer(3, GL_FLOAT, sizeof(D3DVERTEX), &s.vertices[0].x);
    glNormalPointer(GL_FLOAT, sizeof(D3DVERTEX), &s.vertices[0].nx);
    glTexCoordPointer(2, GL_FLOAT, sizeof(D3DVERTEX), &s.vertices[0].tu);
    glClearColor(0x20 / 255.0f, 0x30 / 255.0f, 0x40 / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(&projection._11);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&s.view._11);
    const GLfloat towards[4] = {1, 1, -1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, towards);
    glMultMatrixf(&s.world._11);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    glDrawElements(GL_TRIANGLES, GLsizei(s.indices.size()), GL_UNSIGNED_SHORT, s.indices.data());
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    for (int i = 0; i < 4; ++i) {
      const Quad& q = FrameQuad(i, addOne);
      glBlendFunc(q.glSrc, q.glDst);
      glColor4ub(GLubyte(q.colour >> 16), GLubyte(q.colour >> 8), GLubyte(q.colour),
                 GLubyte(q.colour >> 24));
      glRectf(-1, -1, 1, 1);
    }
    glDisable(GL_BLEND);
    glFinish();
    return Seconds(t0, Clock::now());
  }

 private:
  void Bind() {
    OSMesaMakeCurrent(context_, buffer_.data(),
                      depth_ == 32 ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT_5_6_5, width_, height_);
  }
  int depth_, width_, height_;
  OSMesaContext context_ = nullptr;
  std::vector<std::uint8_t> buffer_;
  GLuint texture_ = 0;
};

// One case of the scene.
struct Case {
  int threads, depth, width, height, triangles;
  int addOne;
};

// The peer of one thread count in a child process: asked for a frame of a case, it answers the
// time.
struct Child {
  pid_t pid = -1;
  int ask = -1, answer = -1;
  double Frame(const Case& c) const {
    if (pid < 0) return 0;
    if (write(ask, &c, sizeof c) != sizeof c) return 0;
    double t = 0;
    if (read(answer, &t, sizeof t) != sizeof t) return 0;
    return t;
  }
};
constexpr int kThreadCounts[] = {1, 2, 4, 8};
Child g_children[std::size(kThreadCounts)];

const Child& ChildFor(int threads) {
  for (std::size_t i = 0; i < std::size(kThreadCounts); ++i)
    if (kThreadCounts[i] == threads) return g_children[i];
  return g_children[0];
}

void StartChildren() {
  for (std::size_t i = 0; i < std::size(kThreadCounts); ++i) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("LP_NUM_THREADS", std::to_string(kThreadCounts[i]).c_str(), 1);
      close(toChild[1]);
      close(fromChild[0]);
      // The earlier children's pipes, so that each of them sees its end when this one lives on.
      for (std::size_t k = 0; k < i; ++k) close(g_children[k].ask), close(g_children[k].answer);
      std::unique_ptr<Peer> peer;
      Case c{};
      while (read(toChild[0], &c, sizeof c) == sizeof c) {
        if (!peer || !peer->Fits(c.depth, c.width, c.height))
          peer = std::make_unique<Peer>(c.depth, c.width, c.height);
        const double t = peer->Ok() ? peer->Frame(TheScene(c.triangles), c.addOne != 0) : 0;
        if (write(fromChild[1], &t, sizeof t) != sizeof t) break;
      }
      _exit(0);
    }
    close(toChild[0]);
    close(fromChild[1]);
    g_children[i] = {pid, toChild[1], fromChild[0]};
  }
}

void StopChildren() {
  for (const Child& c : g_children) {
    if (c.pid < 0) continue;
    close(c.ask);
    close(c.answer);
    waitpid(c.pid, nullptr, 0);
  }
}

// Frames per second of the one-thread run of each case (ours, the peer's), for the scaling.
std::map<std::tuple<int, int, int, int>, std::pair<double, double>>& OneThreadFps() {
  static std::map<std::tuple<int, int, int, int>, std::pair<double, double>> fps;
  return fps;
}

// Arguments: threads, target bits, width (the height is three quarters of it), triangles of
// the sphere, the additive quad as SRCALPHA/ONE (0) or ONE/ONE (1).
void BM_SceneA(benchmark::State& state) {
  const Case c{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
               static_cast<int>(state.range(2)), static_cast<int>(state.range(2) * 3 / 4),
               static_cast<int>(state.range(3)), static_cast<int>(state.range(4))};
  const Child& child = ChildFor(c.threads);
  SetRenderThreads(c.threads);
  const Scene& scene = TheScene(c.triangles);
  Ours ours(c.depth, c.width, c.height);
  // One warm-up frame each.
  ours.Frame(scene, c.addOne != 0);
  if (child.Frame(c) <= 0) {
    state.SkipWithError("OSMesa did not draw");
    return;
  }
  std::vector<double> oursT, peerT, ratio;
  for (auto _ : state) {
    const double a = ours.Frame(scene, c.addOne != 0), b = child.Frame(c);
    oursT.push_back(a);
    peerT.push_back(b);
    ratio.push_back(b / a);
  }
  SetRenderThreads(0);
  const double fps = 1 / Median(oursT), peerFps = 1 / Median(peerT);
  state.counters["fps"] = fps;
  state.counters["llvmpipe_fps"] = peerFps;
  state.counters["x_llvmpipe"] = Median(ratio);
  state.counters["x_llvmpipe_min"] = *std::min_element(ratio.begin(), ratio.end());
  const auto key = std::make_tuple(c.depth, c.width, c.triangles, c.addOne);
  if (c.threads == 1) OneThreadFps()[key] = {fps, peerFps};
  if (const auto one = OneThreadFps().find(key); one != OneThreadFps().end()) {
    state.counters["scaling"] = fps / one->second.first;
    state.counters["llvmpipe_scaling"] = peerFps / one->second.second;
  }
  state.counters["ms_per_frame"] = 1e3 * Median(oursT);
}

void SceneCases(benchmark::internal::Benchmark* b) {
  // bits, width, triangles, ONE/ONE: the cases of the table, then 16-bit targets.
  const int cases[][4] = {{32, 640, 10000, 0}, {32, 320, 10000, 0},  {32, 1280, 10000, 0},
                          {32, 640, 1000, 0},  {32, 640, 100000, 0}, {32, 640, 10000, 1},
                          {16, 640, 10000, 0}, {16, 640, 10000, 1}};
  for (const auto& k : cases)
    for (int threads : kThreadCounts) b->Args({threads, k[0], k[1], k[2], k[3]});
}
BENCHMARK(BM_SceneA)
    ->Apply(SceneCases)
    ->ArgNames({"threads", "bits", "width", "triangles", "one_one"})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// Every blend form's loop on one shading thread: ns per pixel of each (median of the rounds),
// and each form's time over the fastest form's in the same round (the fastest by median), of
// which the slowest form's median and maximum are printed.
void BM_BlendForms(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  SetRenderThreads(1);
  Ours ours(depth, kW, kH);
  for (const Form& f : kForms) ours.FormQuad(f);
  std::vector<double> times[kFormCount];
  for (auto _ : state)
    for (int i = 0; i < kFormCount; ++i) times[i].push_back(ours.FormQuad(kForms[i]));
  SetRenderThreads(0);
  int fastest = 0;
  for (int i = 0; i < kFormCount; ++i) {
    state.counters[std::string("ns_px_") + kForms[i].name] = 1e9 * Median(times[i]) / (kW * kH);
    if (Median(times[i]) < Median(times[fastest])) fastest = i;
  }
  double worst = 0, worstMax = 0;
  for (int i = 0; i < kFormCount; ++i) {
    std::vector<double> ratio;
    for (std::size_t r = 0; r < times[i].size(); ++r)
      ratio.push_back(times[i][r] / times[fastest][r]);
    worst = std::max(worst, Median(ratio));
    worstMax = std::max(worstMax, *std::max_element(ratio.begin(), ratio.end()));
  }
  state.counters["slowest_over_fastest"] = worst;
  state.counters["slowest_over_fastest_max"] = worstMax;
}
BENCHMARK(BM_BlendForms)->Arg(32)->Arg(16)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  StartChildren();  // before anything starts a thread or opens llvmpipe
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopChildren();
  return 0;
}
