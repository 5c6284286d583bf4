// The translucent path end to end at 640 × 480 (32-bit): a lit sphere of 10,000 translucent
// triangles queued with DrawIndexedAlphaVertex and drawn back to front by AlphaVertexRender,
// beside the same scene through OSMesa (fixed-function OpenGL: lighting, blending, depth test),
// its triangles sorted by depth on the processor every frame as an OpenGL program must. Rounds of
// the two alternate inside one benchmark, so the machine's load falls on both; the counters give
// triangles per second of each and their ratio. Also: queuing alone (transform, lighting,
// bucketing) and the lighting stage per vertex, vector form beside scalar form, interleaved.
// Both renderers read their thread counts once per process, so compare them at one count N by
// running with KORVANE_D3D_THREADS=N LP_NUM_THREADS=N (the label shows the counts in use); the
// counters add the median and minimum of the per-round ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "korvane/3d/kv3d.h"
#include "korvane/dx/d3d/d3d.h"
#include "platform/core/diagnostics.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/window_system.h"

#if __has_include(<GL/osmesa.h>)
#include <GL/gl.h>
#include <GL/osmesa.h>
#define KV_HAVE_OSMESA 1
#endif

namespace {

using namespace Korvane3DSystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640, kHeight = 480;
constexpr int kRings = 50, kSegments = 100;  // 2 × 50 × 100 = 10,000 triangles

struct Mesh {
  std::vector<TKorvane3DVertex> vertices;
  std::vector<std::uint16_t> indices;
};

Mesh Sphere() {
  Mesh m;
  const double pi = 3.14159265358979323846;
  for (int r = 0; r <= kRings; ++r)
    for (int s = 0; s <= kSegments; ++s) {
      const double th = pi * r / kRings, ph = 2 * pi * s / kSegments;
      const float x = float(std::sin(th) * std::cos(ph)), y = float(std::cos(th)),
                  z = float(std::sin(th) * std::sin(ph));
      m.vertices.push_back(
          {2.2f * x, 2.2f * y, 2.2f * z, x, y, z, float(s) / kSegments, float(r) / kRings});
    }
  for (int r = 0; r < kRings; ++r)
    for (int s = 0; s < kSegments; ++s) {
      const auto a = static_cast<std::uint16_t>(r * (kSegments + 1) + s);
      const auto b = static_cast<std::uint16_t>(a + 1);
      const auto c = static_cast<std::uint16_t>(a + kSegments + 1);
      const auto d = static_cast<std::uint16_t>(c + 1);
      m.indices.insert(m.indices.end(), {a, b, c, b, d, c});
    }
  return m;
}

const Mesh& TheSphere() {
  static const Mesh mesh = Sphere();
  return mesh;
}

// One initialised component on a headless window for the whole run.
TKorvane3D& Component() {
  static TKorvane3D* d3d = [] {
    setenv("KORVANE_DISPLAY_BPP", "32", 1);
    kvplatform::ui::UseVideoBackend(kvplatform::ui::VideoBackend::Headless);
    auto* form = new TForm(nullptr);  // lives for the whole run with the component it owns
    form->SetClientWidth(kWidth);
    form->SetClientHeight(kHeight);
    form->Show();
    auto* c = NewComponent<TKorvane3D>(form);
    c->Init(nullptr);
    kvd3d::D3DMATERIAL7 m;
    m.dcvDiffuse = {0.9f, 0.6f, 0.3f, 0.5f};
    m.dcvAmbient = {0.4f, 0.4f, 0.4f, 1};
    m.dcvSpecular = {1, 1, 1, 1};
    m.dvPower = 16;
    c->Device()->SetMaterial(&m);
    return c;
  }();
  return *d3d;
}

TKorvane3DMatrix Turn(float a) {
  TKorvane3DMatrix m = TKorvane3DMatrix::Identity();
  m(1, 1) = std::cos(a);
  m(1, 3) = -std::sin(a);
  m(3, 1) = std::sin(a);
  m(3, 3) = std::cos(a);
  return m;
}

void QueueSphere(TKorvane3D& d3d, float angle) {
  const Mesh& mesh = TheSphere();
  d3d.SetWorldMatrix(Turn(angle));
  d3d.SetAlphaBlend(abAlpha);
  d3d.DrawIndexedAlphaVertex(mesh.vertices.data(), static_cast<std::uint32_t>(mesh.vertices.size()),
                             mesh.indices.data(), static_cast<std::uint32_t>(mesh.indices.size()));
  d3d.SetAlphaBlend(abNone);
}

void OurFrame(TKorvane3D& d3d, float angle) {
  kvd3d::IDirect3DDevice7* device = d3d.Device();
  device->BeginScene();
  device->Clear(0, nullptr, kvd3d::D3DCLEAR_TARGET | kvd3d::D3DCLEAR_ZBUFFER, 0x202020, 1, 0);
  QueueSphere(d3d, angle);
  d3d.AlphaVertexRender();
  device->EndScene();
}

#ifdef KV_HAVE_OSMESA

// The same sphere, light and material through OpenGL's fixed function.
class GlScene {
 public:
  GlScene() : pixels_(kWidth * kHeight) {
    context_ = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
    if (!context_ ||
        !OSMesaMakeCurrent(context_, pixels_.data(), GL_UNSIGNED_BYTE, kWidth, kHeight)) {
      context_ = nullptr;
      return;
    }
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Field of view 2 · atan(0.5), near 1, far 50, as the component's projection.
    const double f = 0.5, aspect = double(kWidth) / kHeight;
    glFrustum(-f * aspect, f * aspect, -f, f, 1, 50);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);  // the mesh is wound for the component's clockwise front
    glShadeModel(GL_SMOOTH);
    const GLfloat diffuse[] = {0.9f, 0.6f, 0.3f, 0.5f}, ambient[] = {0.4f, 0.4f, 0.4f, 1},
                  specular[] = {1, 1, 1, 1}, white[] = {1, 1, 1, 1}, grey[] = {0.5f, 0.5f, 0.5f, 1};
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT, GL_SHININESS, 16);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_SPECULAR, white);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, grey);
    const Mesh& mesh = TheSphere();
    positions_.reserve(mesh.vertices.size() * 3);
    for (const auto& v : mesh.vertices) {
      // Right-handed: z mirrored, which leaves the picture (and so the winding) as it was.
      positions_.insert(positions_.end(), {v.x, v.y, -v.z});
      normals_.insert(normals_.end(), {v.nx, v.ny, -v.nz});
    }
    order_.resize(mesh.indices.size() / 3);
    sorted_.resize(mesh.indices.size());
  }
  ~GlScene() {
    if (context_) OSMesaDestroyContext(context_);
  }
  explicit operator bool() const { return context_ != nullptr; }

  void Frame(float angle) {
    OSMesaMakeCurrent(context_, pixels_.data(), GL_UNSIGNED_BYTE, kWidth, kHeight);
    glClearColor(0.125f, 0.125f, 0.125f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const GLfloat light[] = {1, 1, 1, 0};  // towards the light, eye space (mirrored z)
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glTranslatef(0, 0, -6);
    glRotatef(angle * 57.29578f, 0, 1, 0);
    // Sort the triangles by eye depth, farthest first.
    const Mesh& mesh = TheSphere();
    const float c = std::cos(angle), s = std::sin(angle);
    depth_.resize(order_.size());
    for (std::size_t t = 0; t < order_.size(); ++t) {
      float z = 0;
      for (int k = 0; k < 3; ++k) {
        const float* p = &positions_[3 * mesh.indices[3 * t + k]];
        z += -s * p[0] + c * p[2];
      }
      depth_[t] = z;
    }
    std::iota(order_.begin(), order_.end(), 0u);
    std::sort(order_.begin(), order_.end(),
              [&](unsigned a, unsigned b) { return depth_[a] < depth_[b]; });
    for (std::size_t t = 0; t < order_.size(); ++t) {
      for (int k = 0; k < 3; ++k) sorted_[3 * t + k] = mesh.indices[3 * order_[t] + k];
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions_.data());
    glNormalPointer(GL_FLOAT, 0, normals_.data());
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(sorted_.size()), GL_UNSIGNED_SHORT,
                   sorted_.data());
    glFinish();
  }

 private:
  OSMesaContext context_ = nullptr;
  std::vector<std::uint32_t> pixels_;
  std::vector<float> positions_, normals_, depth_;
  std::vector<unsigned> order_;
  std::vector<std::uint16_t> sorted_;
};

#endif

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_TranslucentFrame(benchmark::State& state) {
  TKorvane3D& d3d = Component();
  const double triangles = double(TheSphere().indices.size() / 3);
#ifdef KV_HAVE_OSMESA
  static GlScene gl;
  if (!gl) {
    state.SkipWithError("OSMesa gives no context");
    return;
  }
#endif
  Clock::duration ours{}, peer{};
  std::vector<double> ratio;  // per round, the peer's time over ours
  float angle = 0;
  for (auto _ : state) {
    angle += 0.01f;
    auto t0 = Clock::now();
    OurFrame(d3d, angle);
    auto t1 = Clock::now();
    ours += t1 - t0;
#ifdef KV_HAVE_OSMESA
    gl.Frame(angle);
    const auto t2 = Clock::now();
    peer += t2 - t1;
    ratio.push_back(Seconds(t2 - t1) / Seconds(t1 - t0));
#endif
  }
  const double n = double(state.iterations());
  state.counters["ours_tri_per_s"] = triangles * n / Seconds(ours);
#ifdef KV_HAVE_OSMESA
  state.counters["osmesa_tri_per_s"] = triangles * n / Seconds(peer);
  state.counters["ours_over_osmesa"] = Seconds(peer) / Seconds(ours);
  if (!ratio.empty()) {
    std::sort(ratio.begin(), ratio.end());
    state.counters["ratio_median"] = ratio[ratio.size() / 2];
    state.counters["ratio_min"] = ratio.front();
  }
  // Both read their thread counts once per process: KORVANE_D3D_THREADS and LP_NUM_THREADS.
  const char* oursThreads = std::getenv("KORVANE_D3D_THREADS");
  const char* peerThreads = std::getenv("LP_NUM_THREADS");
  state.SetLabel(std::string("threads ") + (oursThreads ? oursThreads : "default") +
                 " / llvmpipe " + (peerThreads ? peerThreads : "default"));
#endif
}
BENCHMARK(BM_TranslucentFrame)->Unit(benchmark::kMillisecond)->MinTime(2);

// Queuing alone: transform, lighting and bucketing of the 10,000 triangles; the buckets are
// emptied without drawing.
void BM_QueueOnly(benchmark::State& state) {
  TKorvane3D& d3d = Component();
  float angle = 0;
  for (auto _ : state) {
    QueueSphere(d3d, angle += 0.01f);
    for (int k = 0; k < 256; ++k) const_cast<TKorvane3DTriangleVector&>(d3d.Bucket(k)).clear();
  }
  state.counters["tri_per_s"] =
      benchmark::Counter(double(TheSphere().indices.size() / 3) * double(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QueueOnly)->Unit(benchmark::kMicrosecond);

// The lighting stage per vertex: vector and scalar forms alternate, 10,000 vertices a round.
void BM_LightingStage(benchmark::State& state) {
  TKorvane3D& d3d = Component();
  std::vector<TKorvane3DVertex> in(10000);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = TheSphere().vertices[i % TheSphere().vertices.size()];
  std::vector<TKorvane3DTLVertex> out(in.size());
  Clock::duration forms[2]{};
  for (auto _ : state) {
    for (int f = 0; f < 2; ++f) {
      kvplatform::OverrideDisabledImplementations(f == 0 ? "" : "sse2,avx2");
      const auto t0 = Clock::now();
      d3d.LightingStage(out.data(), in.data(), static_cast<std::uint32_t>(in.size()));
      benchmark::DoNotOptimize(out.data());
      forms[f] += Clock::now() - t0;
    }
  }
  kvplatform::OverrideDisabledImplementations(std::nullopt);
  const double vertices = double(in.size()) * double(state.iterations());
  state.counters["vector_ns_per_vertex"] = Seconds(forms[0]) * 1e9 / vertices;
  state.counters["scalar_ns_per_vertex"] = Seconds(forms[1]) * 1e9 / vertices;
  state.counters["vector_speedup"] = Seconds(forms[1]) / Seconds(forms[0]);
}
BENCHMARK(BM_LightingStage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
