// Model rendering: the object tree renderer (each node's transform on top of its parent's, its
// material, textures, shading and effects; opaque nodes drawn at once, translucent ones queued
// for AlphaVertexRender) and TKorvane3D's model table.
#include <cmath>
#include <vector>

#include "korvane/3d/kv3d.h"
#include "korvane/3d/kv3dobj.h"
#include "korvane/base/kverrors.h"
#include "korvane/base/kvmessages.h"
#include "korvane/dx/d3d/d3d.h"

namespace Korvane3DSystem {

using KorvaneSystem::EKv3D;

namespace {

// Binds a node's texture; a name not in the texture table leaves the stage as it was.
void BindNamed(TKorvane3D& device, const std::string& name, int stage) {
  try {
    device.SetTexture(name, stage);
  } catch (const EKv3D&) {
  }
}

// 1 / length, or 0 for a vector without one (texture coordinates then stay at the centre).
float InverseLength(float x, float y, float z) {
  const float l = std::sqrt(x * x + y * y + z * z);
  return l > 0 && std::isfinite(l) ? 1 / l : 0;
}

}  // namespace

void TKorvane3DObject::Render(TKorvane3D& device) {
  // Siblings one after another (each restores the world it found), children inside each.
  for (TKorvane3DObject* node = this; node; node = node->FNext.get()) node->RenderNode(device);
}

void TKorvane3DObject::RenderNode(TKorvane3D& device) {
  kvd3d::IDirect3DDevice7* d3d = device.Device();
  const TKorvane3DMatrix saved = device.WorldMatrix();
  const TKorvane3DMatrix world = Multiply(FAttributes.FMatrix, saved);
  device.SetWorldMatrix(world);
  d3d->SetMaterial(&FAttributes.FMaterial);
  BindNamed(device, Texture0(), 0);
  BindNamed(device, Texture1(), 1);
  device.SetFlatShading(FAttributes.FFlat != 0);
  // Values outside the two effects' ranges mean nothing; they draw as none.
  device.SetAlphaBlend(FAttributes.FAlphaBlend < kAlphaBlendEffectCount
                           ? static_cast<TAlphaBlendEffect>(FAttributes.FAlphaBlend)
                           : abNone);
  device.SetMultiTexture(FAttributes.FMultiTexture < kMultiTextureEffectCount
                             ? static_cast<TMultiTextureEffect>(FAttributes.FMultiTexture)
                             : mtNone);

  const TKorvane3DVertex* vertices = FVertices.data();
  std::vector<TKorvane3DVertex> mapped;
  if (FAttributes.FEnvironmentMap != 0) {
    // Sphere mapping: texture coordinates from the normals seen in camera space.
    mapped = FVertices;
    const TKorvane3DMatrix e = Multiply(world, device.ViewMatrix());
    const float ur = InverseLength(e(1, 1), e(2, 1), e(3, 1));
    const float vr = InverseLength(e(1, 2), e(2, 2), e(3, 2));
    const float ux = e(1, 1) * ur, uy = e(2, 1) * ur, uz = e(3, 1) * ur;
    const float vx = e(1, 2) * vr, vy = e(2, 2) * vr, vz = e(3, 2) * vr;
    for (TKorvane3DVertex& v : mapped) {
      v.tu = (v.nx * ux + v.ny * uy + v.nz * uz + 1) * 0.5f;
      v.tv = (1 - (v.nx * vx + v.ny * vy + v.nz * vz)) * 0.5f;
    }
    vertices = mapped.data();
  }
  if (!FIndices.empty()) {
    if (device.CurrentAlphaBlend() != abNone) {
      device.DrawIndexedAlphaVertex(vertices, VertexCount(), FIndices.data(), IndexCount());
    } else {
      d3d->DrawIndexedPrimitive(kvd3d::D3DPT_TRIANGLELIST, kVertexFvf, vertices, VertexCount(),
                                FIndices.data(), IndexCount(), 0);
    }
  }

  // Back to no texture, no blending, stage 1 off, Gouraud shading.
  device.SetTexture("", 0);
  device.SetTexture("", 1);
  device.SetMultiTexture(mtNone);
  device.SetAlphaBlend(abNone);
  device.SetFlatShading(false);

  if (FChild) FChild->Render(device);
  device.SetWorldMatrix(saved);
}

void TKorvane3DFile::Render(TKorvane3D& device) {
  device.Device()->SetRenderState(kvd3d::D3DRENDERSTATE_ZENABLE, kvd3d::D3DZB_TRUE);
  if (FRoot) FRoot->Render(device);
  device.Device()->SetRenderState(kvd3d::D3DRENDERSTATE_ZENABLE, kvd3d::D3DZB_FALSE);
}

void TKorvane3D::CreateObject(const std::string& name, const std::string& fileName) {
  KorvaneSystem::CreateNamed<EKv3D>(FObjects, FInitialized, name,
                                    [&](TKorvane3DFile& file) { file.LoadFile(this, fileName); });
}

void TKorvane3D::RenderObject(const std::string& name) {
  const auto it = FObjects.find(name);
  if (it == FObjects.end()) throw EKv3D(KorvaneSystem::Messages::D3D::NoObject, name);
  it->second->Render(*this);
}

void TKorvane3D::DeleteObject(const std::string& name) { FObjects.erase(name); }

void TKorvane3D::DeleteAllObject() { KorvaneSystem::EraseAll(FObjects); }

std::vector<TKorvane3DObjectInfo> TKorvane3D::RecordObjects() const {
  std::vector<TKorvane3DObjectInfo> models;
  models.reserve(FObjects.size());
  for (const auto& [name, file] : FObjects) models.push_back({name, file->FileName()});
  return models;
}

}  // namespace Korvane3DSystem
