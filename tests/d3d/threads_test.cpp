// Large draws are shaded by several threads, each owning bands of rows: the pixels are those
// of one thread, whatever the number of threads.
#include <random>

#include "tests/d3d/d3d_fixture.h"

namespace d3dtest {
namespace {

// Renders one random scene on 1, 3 and 8 threads and compares the pixels read back exactly. Each
// pass sets the thread count before it calls Device and repeats the whole render state, so nothing
// else differs between passes. A blended draw follows the textured, depth-tested one, so the
// result also depends on the two draws staying in order.
TEST_F(D3DTest, ThreadsDrawTheSamePixelsAsOne) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> pos(-20, 276), depth(0, 1), coord(-1, 2), w(0.2f, 1);
  std::uniform_int_distribution<std::uint32_t> colour;
  std::vector<D3DTLVERTEX> scene;
  // The vertices are generated once, outside the thread loop, because drawing more numbers from
  // the generator would give each pass a different scene.
  for (int i = 0; i < 300; ++i)
    scene.push_back(TL(pos(random), pos(random), depth(random), colour(random), coord(random),
                       coord(random), w(random), colour(random) & 0xFFFFFF));
  std::vector<std::uint32_t> results[3];
  const int threads[3] = {1, 3, 8};
  for (int k = 0; k < 3; ++k) {
    SetRenderThreads(threads[k]);
    Device(256, 256, 32, 32);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF405060, 1, 0);
    device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, TRUE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    device_->SetTexture(0, Texture(16, 16, TexelFormat(16, 0x7C00, 0x3E0, 0x1F, 0x8000),
                                   [](int x, int y) { return (x * 7 + y) % 5 ? 0xFF20C0F0u : 0x80F04010u; }));
    Draw(scene);
    // Translucent quads over everything, as the sprite queues draw them.
    device_->SetTexture(0, nullptr);
    device_->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
    device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    // This mode sets both factors: source alpha for the source and its complement for the target,
    // so no destination blend is set. Alpha 0x80 gives about half of each.
    device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_BOTHSRCALPHA);
    const D3DCOLOR c = 0x80FF8000;
    Draw({TL(0, 0, 0, c), TL(256, 0, 0, c), TL(0, 256, 0, c), TL(256, 0, 0, c), TL(256, 256, 0, c),
          TL(0, 256, 0, c)});
    results[k] = Pixels(256, 256);
  }
  SetRenderThreads(0);
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}

}  // namespace
}  // namespace d3dtest
