// Translucent triangles of TKorvane3D: DrawIndexedAlphaVertex transforms and lights a triangle
// list on the processor and files each triangle, with the state it needs, into one of 256 depth
// buckets (0 nearest); AlphaVertexRender draws them farthest bucket first, in queuing order
// within a bucket, changing device state only between batches that differ, and empties them.
#include <cmath>
#include <memory>

#include "korvane/3d/kv3d.h"
#include "korvane/dx/d3d/d3d.h"
#include "platform/core/immortal.h"

namespace Korvane3DSystem {

namespace {

// A corner the device can be given: in front of the eye (W > 0) with a finite position.
bool Drawable(const TKorvane3DTLVertex& v) {
  return v.rhw > 0 && std::isfinite(v.rhw) && std::isfinite(v.sx) && std::isfinite(v.sy) &&
         std::isfinite(v.sz);
}

// The batch queue every component shares; it is always empty between calls.
TKorvane3DTLStack& BatchQueue() {
  static kvplatform::Immortal<TKorvane3DTLStack> queue(10);
  return queue.get();
}

constexpr std::uint32_t kNoBatch = 0xFFFFFFFF;  // no state packs to this (bits 24–31 are 0)

}  // namespace

void TKorvane3D::DrawIndexedAlphaVertex(const TKorvane3DVertex* vertices, std::uint32_t vertexCount,
                                        const std::uint16_t* indices, std::uint32_t indexCount) {
  auto tl = std::make_unique_for_overwrite<TKorvane3DTLVertex[]>(vertexCount);
  TransformStage(tl.get(), vertices, vertexCount);
  LightingStage(tl.get(), vertices, vertexCount);
  FinalizeStage(tl.get(), vertexCount);
  const std::uint32_t state = (FFlatShading ? 1u : 0u) | std::uint32_t{FAlphaBlend} << 8 |
                              std::uint32_t{FMultiTexture} << 16;
  for (std::uint32_t i = 0; i + 2 < indexCount; i += 3) {
    const std::uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
    // An index past the vertices, or a corner at or behind the eye, leaves the triangle out.
    if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
    if (!Drawable(tl[a]) || !Drawable(tl[b]) || !Drawable(tl[c])) continue;
    const float s = tl[a].sz + tl[b].sz + tl[c].sz;
    const float k = s * 255.0f * (1.0f / 3.0f);
    const int bucket = !(k > 0) ? 0 : k >= 255 ? 255 : static_cast<int>(k);
    FBuckets[bucket].push_back(
        TKorvane3DTriangle{state, FStageTextures[0], FStageTextures[1], {tl[a], tl[b], tl[c]}});
  }
}

void TKorvane3D::AlphaVertexRender() {
  TKorvane3DTLStack& batch = BatchQueue();
  if (!FDevice) {
    // Nothing can be drawn without a device; what was queued is dropped.
    for (auto& bucket : FBuckets) bucket.clear();
    return;
  }
  FDevice->SetRenderState(kvd3d::D3DRENDERSTATE_ZENABLE, kvd3d::D3DZB_TRUE);
  std::uint32_t current = kNoBatch;
  for (int k = 255; k >= 0; --k) {
    for (const TKorvane3DTriangle& t : FBuckets[k]) {
      if (t.state != current || t.texture0 != FStageTextures[0] ||
          t.texture1 != FStageTextures[1]) {
        if (batch.Count() > 0) batch.Render(*this);
        current = t.state;
        SetFlatShading((t.state & 0xFF) != 0);
        SetAlphaBlend(static_cast<TAlphaBlendEffect>((t.state >> 8) & 0xFF));
        SetMultiTexture(static_cast<TMultiTextureEffect>((t.state >> 16) & 0xFF));
        BindStage(0, t.texture0);
        BindStage(1, t.texture1);
      }
      batch.Push(t.vertices);
    }
    FBuckets[k].clear();
  }
  if (batch.Count() > 0) batch.Render(*this);
  FDevice->SetRenderState(kvd3d::D3DRENDERSTATE_ZENABLE, kvd3d::D3DZB_FALSE);
  SetFlatShading(false);
  SetAlphaBlend(abNone);
  SetMultiTexture(mtNone);
  BindStage(0, nullptr);
}

}  // namespace Korvane3DSystem
