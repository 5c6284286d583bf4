// A scene runs on several threads: they process chunks of its vertices, set up chunks of its
// triangles and take bands of rows to shade. The pixels are those of one thread, whatever the
// number of threads.
#include <atomic>
#include <cmath>
#include <filesystem>
#include <random>
#include <thread>

#include "tests/d3d/d3d_fixture.h"

namespace d3dtest {
namespace {

// A wavy, lit, textured sheet of 2 · 40 · 40 triangles (untransformed vertices) that tilts
// through the eye's near plane, so that clipping makes triangles of its own.
void DrawSheet(IDirect3DDevice7* device) {
  constexpr int n = 40;
  std::vector<D3DVERTEX> v;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const float x = -3.0f + 6.0f * i / n, y = -2.0f + 4.0f * j / n;
      const float z = 1.5f * y + 0.3f * std::sin(3.0f * x) * std::cos(2.0f * y);
      const float nx = -0.9f * std::cos(3.0f * x) * std::cos(2.0f * y), nz = -1.0f;
      v.push_back({x, y, z, nx, 0.5f, nz, 2.0f * i / n, 2.0f * j / n});
    }
  std::vector<WORD> indices;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const WORD a = WORD(j * (n + 1) + i), b = WORD(a + 1), c = WORD(a + n + 1), d = WORD(c + 1);
      indices.insert(indices.end(), {a, b, c, b, d, c});
    }
  D3DMATRIX view, projection;
  view._11 = view._22 = view._33 = view._44 = 1;
  view._43 = 4;
  const float q = 50.0f / 49.0f;
  projection._11 = projection._22 = 2, projection._33 = q, projection._34 = 1, projection._43 = -q;
  device->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  device->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
  D3DLIGHT7 light;
  light.dltType = D3DLIGHT_DIRECTIONAL;
  light.dcvDiffuse = {1, 0.9f, 0.8f, 0};
  light.dcvSpecular = {0.6f, 0.6f, 0.6f, 0};
  light.dvDirection = {-1, -1, 1};
  device->SetLight(0, &light);
  device->LightEnable(0, TRUE);
  D3DMATERIAL7 material;
  material.dcvDiffuse = material.dcvAmbient = material.dcvSpecular = {1, 1, 1, 1};
  material.dvPower = 8;
  device->SetMaterial(&material);
  device->SetRenderState(D3DRENDERSTATE_AMBIENT, 0x00303030);
  device->SetRenderState(D3DRENDERSTATE_NORMALIZENORMALS, TRUE);
  device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_VERTEX, v.data(), DWORD(v.size()),
                               indices.data(), DWORD(indices.size()), 0);
  // The same sheet again as a strip of its first row, moved: strips keep their winding.
  D3DMATRIX world;
  world._11 = world._22 = world._33 = world._44 = 1;
  world._41 = 0.5f;
  device->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  std::vector<D3DVERTEX> strip;
  for (int k = 0; k < 2 * 600; ++k)
    strip.push_back(v[std::size_t(k / 2 + (k % 2) * (n + 1)) % v.size()]);
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_VERTEX, strip.data(), DWORD(strip.size()), 0);
}

TEST_F(D3DTest, ThreadsDrawTheSamePixelsAsOne) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> pos(-20, 276), depth(0, 1), coord(-1, 2), w(0.2f, 1);
  std::uniform_int_distribution<std::uint32_t> colour;
  std::vector<D3DTLVERTEX> scene;
  for (int i = 0; i < 300; ++i)
    scene.push_back(TL(pos(random), pos(random), depth(random), colour(random), coord(random),
                       coord(random), w(random), colour(random) & 0xFFFFFF));
  // Many small overlapping translucent triangles in one draw, whose order shows, split across
  // the threads' chunks.
  std::vector<D3DTLVERTEX> small;
  std::uniform_real_distribution<float> offset(-12, 12);
  for (int i = 0; i < 700; ++i) {
    const float x = pos(random), y = pos(random);
    for (int k = 0; k < 3; ++k)
      small.push_back(TL(x + offset(random), y + offset(random), 0, colour(random)));
  }
  const int threads[] = {1, 2, 3, 8};
  std::vector<std::uint32_t> results[std::size(threads)];
  for (std::size_t k = 0; k < std::size(threads); ++k) {
    SetRenderThreads(threads[k]);
    Device(256, 256, 32, 32);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF405060, 1, 0);
    device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, TRUE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    device_->SetTexture(
        0, Texture(16, 16, TexelFormat(16, 0x7C00, 0x3E0, 0x1F, 0x8000),
                   [](int x, int y) { return (x * 7 + y) % 5 ? 0xFF20C0F0u : 0x80F04010u; }));
    Draw(scene);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    DrawSheet(device_);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    // Then translucent triangles, and quads over everything, as the sprite queues draw them.
    device_->SetTexture(0, nullptr);
    device_->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
    device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_BOTHSRCALPHA);
    Draw(small);
    const D3DCOLOR c = 0x80FF8000;
    Draw({TL(0, 0, 0, c), TL(256, 0, 0, c), TL(0, 256, 0, c), TL(256, 0, 0, c), TL(256, 256, 0, c),
          TL(0, 256, 0, c)});
    results[k] = Pixels(256, 256);
  }
  SetRenderThreads(0);
  // The sheet drew something and was clipped, not lost.
  EXPECT_NE(results[0][128 * 256 + 128], results[0][5]);
  for (std::size_t k = 1; k < std::size(threads); ++k)
    EXPECT_EQ(results[0], results[k]) << threads[k];
}

// A surface that no scene owes anything, locked on another thread while this one records
// scenes: the surface access hook looks only at its own table, never into a device that is
// recording (ThreadSanitizer would see it).
TEST_F(D3DTest, LockingOtherSurfacesDoesNotReadARecordingDevice) {
  Device(64, 64);
  IDirectDrawSurface7* other = Target(8, 8);
  std::atomic<bool> stop{false};
  std::thread locker([&] {
    while (!stop.load()) {
      DDSURFACEDESC2 desc;
      if (other->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) == DD_OK) other->Unlock(nullptr);
    }
  });
  // Each draw reads a texture, so the recording thread keeps adding to what the scene holds.
  device_->SetTexture(0, Texture(4, 4, TexelFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u),
                                 [](int, int) { return 0xFFFFFFFFu; }));
  const std::vector<D3DTLVERTEX> tri = {TL(0, 0, 0.5f), TL(64, 0, 0.5f), TL(0, 64, 0.5f)};
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    for (int k = 0; k < 20; ++k)
      device_->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, tri.data(), 3, 0);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
  }
  stop.store(true);
  locker.join();
  EXPECT_EQ(Pixel(1, 1), 0xFFFFFFu);
}

// Threads of this process, as the kernel lists them.
int ProcessThreads() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// Run in a process of its own with KORVANE_D3D_THREADS=1 (see CMakeLists.txt): drawing on one
// shading thread starts no thread, for large draws of many triangles too.
TEST_F(D3DTest, OneShadingThreadStartsNoThread) {
  Device(256, 256, 32, 32);
  const int before = ProcessThreads();
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  DrawSheet(device_);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  const D3DCOLOR c = 0x80FF8000;
  Draw({TL(0, 0, 0, c), TL(256, 0, 0, c), TL(0, 256, 0, c)});
  EXPECT_EQ(ProcessThreads(), before);
}

}  // namespace
}  // namespace d3dtest
