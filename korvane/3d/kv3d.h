// TKorvane3D: the 3D renderer component. It is a TKorvaneDraw (surfaces, sprites, presentation)
// that also opens a 3D device rendering into the back surface with a depth buffer attached,
// and owns the four transformation matrices, the named texture and model tables, the queues of
// screen-space quads and the depth buckets of translucent triangles. The geometry records and
// the math are in kv3dmath.h.
//
// A frame: the owner calls Device()->BeginScene(), clears the back surface and depth buffer,
// renders models (RenderObject), queues quads (DrawTexture, RotDrawTexture, DrawTransformed),
// calls AlphaVertexRender and SpriteRender, then Device()->EndScene() and Update().
//
// Thread contract: a component and everything it owns is used from the thread that created it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "korvane/3d/kv3dmath.h"
#include "korvane/base/kvautoptr.h"
#include "korvane/draw/kvdraw.h"
#include "korvane/dx/draw/ddraw.h"
#include "platform/graphics/color.h"

namespace kvd3d {
class IDirect3D7;
class IDirect3DDevice7;
}  // namespace kvd3d

namespace Korvane3DSystem {

class TKorvane3DFile;
class TKorvane3D;

// ---- textures and quad queues ----------------------------------------------------------------

// The blend preset of a draw.
enum TAlphaBlendEffect : std::uint8_t {
  abNone = 0,   // blending off
  abAlpha = 1,  // source × As + destination × (1 − As)
  abAdd = 2,    // source × As + destination
  abSub = 3,    // destination × (1 − source colour)
  abMul = 4,    // destination × source colour
};
inline constexpr int kAlphaBlendEffectCount = 5;

// The colour operation of texture stage 1 (the stage-1 texture with the result of stage 0).
enum TMultiTextureEffect : std::uint8_t {
  mtNone = 0,   // disabled
  mtBlend = 1,  // blend by diffuse alpha
  mtAdd = 2,
  mtSub = 3,
  mtMul = 4,
  mtMul2x = 5,
  mtMul4x = 6,
  mtAddSmooth = 7,
};
inline constexpr int kMultiTextureEffectCount = 8;

// A growable queue of screen-space triangles drawn with one draw call. The storage grows by the
// growth step and is kept between frames.
class TKorvane3DTLStack {
 public:
  explicit TKorvane3DTLStack(std::int32_t step);
  ~TKorvane3DTLStack();
  TKorvane3DTLStack(const TKorvane3DTLStack&) = delete;
  TKorvane3DTLStack& operator=(const TKorvane3DTLStack&) = delete;

  // Queues the triangle (v[0], v[1], v[2]).
  void Push(const TKorvane3DTLVertex v[3]);
  // Queues the quad given in zigzag order as (v[0], v[1], v[2]) and (v[2], v[1], v[3]).
  void PushRect(const TKorvane3DTLVertex v[4]);
  // One DrawPrimitive of every queued triangle on the component's device, then empty.
  void Render(TKorvane3D& component);
  // Frees the storage; the next push allocates again.
  void CleanUp();
  // Empties the queue, keeping the storage.
  void Clear() { FCount = 0; }

  std::int32_t Step() const { return FStep; }
  std::int32_t Count() const { return FCount; }
  std::int32_t Capacity() const { return FCapacity; }
  // The queued triangles, three vertices each.
  const TKorvane3DTLVertex* Vertices() const { return FStorage.data(); }

 private:
  void Reserve(std::int32_t triangles);

  std::int32_t FStep;
  std::int32_t FCount = 0;
  std::int32_t FCapacity = 0;
  std::vector<TKorvane3DTLVertex> FStorage;  // FCapacity × 3 vertices
};

// One texture loaded from a bitmap resource or BMP file, cut into equal cells numbered row by
// row, with a quad queue per blend effect. The bitmap is stretched over the whole texture
// surface, whatever size the device made it; black texels are transparent when the chosen
// format has alpha.
class TKorvane3DTexture {
 public:
  TKorvane3DTexture();
  ~TKorvane3DTexture();
  TKorvane3DTexture(const TKorvane3DTexture&) = delete;
  TKorvane3DTexture& operator=(const TKorvane3DTexture&) = delete;

  // Loads the bitmap resource `fileName`, else the BMP file of that name, into a new texture
  // surface of `directDraw` fitting `device`'s size rules and formats. Cells of cellWidth ×
  // cellHeight, 0 meaning the whole bitmap. Raises EKv3DTexture.
  void LoadFile(kvddraw::IDirectDraw7* directDraw, kvd3d::IDirect3DDevice7* device,
                const std::string& fileName, int cellWidth, int cellHeight);

  // What D3DEnumPixelFormatsCallback looks for and where it writes the format it picks.
  struct FormatSearch {
    bool found = false;
    bool alpha = false;
    std::uint32_t bitCount = 0;
    kvddraw::DDPIXELFORMAT* target = nullptr;
  };
  // Texture-format search: the first format of `bitCount` bits with or without alpha (as
  // asked), not luminance, bump or FourCC, and not 4-4-4-4. Context: a FormatSearch.
  static HRESULT D3DEnumPixelFormatsCallback(kvddraw::DDPIXELFORMAT* candidate, void* context);

  // Queues a quad (zigzag corner order) in the queue of `effect`.
  void PushRect(const TKorvane3DTLVertex v[4], TAlphaBlendEffect effect);
  // Binds the texture to stage 0 and draws its queues, effects 0 to 4.
  void Render(TKorvane3D& component);

  kvddraw::IDirectDrawSurface7* Surface() const { return FSurface.get(); }
  const TKorvane3DTLStack& Queue(TAlphaBlendEffect effect) const { return FQuads.at(effect); }
  float CellWidthFraction() const { return FCellWidthFraction; }
  float CellHeightFraction() const { return FCellHeightFraction; }
  std::int32_t Columns() const { return FColumns; }
  std::int32_t CellCount() const { return FCellCount; }
  std::int32_t CellWidth() const { return FCellWidth; }
  std::int32_t CellHeight() const { return FCellHeight; }
  const std::string& FileName() const { return FFileName; }

 private:
  kvcom::ComPtr<kvddraw::IDirectDrawSurface7> FSurface;
  std::array<TKorvane3DTLStack, kAlphaBlendEffectCount> FQuads;
  float FCellWidthFraction = 0;
  float FCellHeightFraction = 0;
  std::int32_t FColumns = 0;
  std::int32_t FCellCount = 0;
  std::int32_t FCellWidth = 0;
  std::int32_t FCellHeight = 0;
  std::string FFileName;
};

using TKorvane3DTextureMap = KorvaneSystem::TKorvaneNamedTable<TKorvane3DTexture>;
// Loaded models (kv3dobj.h).
using TKorvane3DObjectMap = KorvaneSystem::TKorvaneNamedTable<TKorvane3DFile>;

// What ResetAll records of a texture to create it again.
struct TKorvane3DTextureInfo {
  std::int32_t CellWidth = 0;
  std::int32_t CellHeight = 0;
  std::string Name;
  std::string FileName;
};

// What ResetAll records of a model to load it again.
struct TKorvane3DObjectInfo {
  std::string Name;
  std::string FileName;
};

// ---- the component ---------------------------------------------------------------------------

class TKorvane3D : public KorvaneDrawSystem::TKorvaneDraw {
 public:
  explicit TKorvane3D(TComponent* AOwner);
  ~TKorvane3D() override;

  // Properties; a write takes effect at the next Init.
  bool UseHAL() const { return FUseHAL; }
  void SetUseHAL(bool value) { FUseHAL = value; }
  // For the owner's own clearing of the back surface; the component never reads it.
  TColor ClearColor() const { return FClearColor; }
  void SetClearColor(TColor value) { FClearColor = value; }
  // The global ambient light (the framework's colour, red in the low byte).
  TColor AmbientColor() const { return FAmbientColor; }
  void SetAmbientColor(TColor value) { FAmbientColor = value; }

  // Replaced operations of TKorvaneDraw.
  void CreateBackSurface() override;
  // Opens everything: the hardware device when UseHAL, falling back to the software device
  // (UseHAL then reads false), then the pixel mode and Init3DSystem. Raises EKv3D.
  void Init(void* window) override;
  void Reset() override;
  // Re-opens the device and reloads every sprite, texture and model from its source.
  void ResetAll() override;
  void CleanUp() override;

  // Added operations, in slot order.
  // DirectDraw, the surfaces, the 3D device of the given type and the depth buffer only.
  virtual void Init(void* window, bool useHAL);
  // Viewport, view and projection matrices, screen matrix, light 0, render and stage states.
  virtual void Init3DSystem();
  // Queues one cell of the stage-0 texture as an upright quad in screen units: the origin at
  // the back surface's centre, y upwards, one unit = half its width.
  virtual void DrawTexture(float x, float y, float width, float height, std::uint32_t color,
                           int cell, TAlphaBlendEffect effect);
  // The same quad turned counter-clockwise by `angle` radians about its centre.
  virtual void RotDrawTexture(float x, float y, float width, float height, float angle,
                              std::uint32_t color, int cell, TAlphaBlendEffect effect);
  // A quad at a world position, parallel to the x–y plane, projected with the matrices; its
  // scaling and translation become the world matrix.
  virtual void DrawTransformed(const TKorvane3DVector& position, float halfWidth, float halfHeight,
                               std::uint32_t color, int cell, TAlphaBlendEffect effect);

  // Depth-format search: the first format whose bit depth equals the context's (a
  // DDPIXELFORMAT) is copied over it.
  static HRESULT EnumZBufferFormatsCallback(kvddraw::DDPIXELFORMAT* candidate, void* context);

  // The software transform and lighting pipeline (kv3d_pipeline.cpp), in this order.
  void TransformStage(TKorvane3DTLVertex* out, const TKorvane3DVertex* in, std::uint32_t count);
  void LightingStage(TKorvane3DTLVertex* out, const TKorvane3DVertex* in, std::uint32_t count);
  void FinalizeStage(TKorvane3DTLVertex* out, std::uint32_t count);

  // Translucent triangles by depth (kv3d_alpha.cpp).
  void DrawIndexedAlphaVertex(const TKorvane3DVertex* vertices, std::uint32_t vertexCount,
                              const std::uint16_t* indices, std::uint32_t indexCount);
  void AlphaVertexRender();

  // Textures and quads.
  void CreateTexture(const std::string& name, const std::string& fileName, int cellWidth,
                     int cellHeight);
  // Binds the named texture to a stage (0 … 7); an empty name unbinds it.
  void SetTexture(const std::string& name, int stage);
  void DeleteTexture(const std::string& name);
  void DeleteAllTexture();
  // Draws and empties every quad queue: textures in name order, effects 0 to 4, then the
  // untextured quads.
  void SpriteRender();
  void SetAlphaBlend(TAlphaBlendEffect effect);
  void SetMultiTexture(TMultiTextureEffect effect);

  // Models (kv3d_objects.cpp).
  void CreateObject(const std::string& name, const std::string& fileName);
  void RenderObject(const std::string& name);
  void DeleteObject(const std::string& name);
  void DeleteAllObject();

  // The device and the matrices. A matrix set here also goes to the device (world, view,
  // projection; the screen matrix is the component's own) and marks the composite stale.
  kvd3d::IDirect3D7* Direct3D() const { return FDirect3D.get(); }
  kvd3d::IDirect3DDevice7* Device() const { return FDevice.get(); }
  kvddraw::IDirectDrawSurface7* ZBuffer() const { return FZBuffer.get(); }
  const TKorvane3DMatrix& WorldMatrix() const { return FWorldMatrix; }
  const TKorvane3DMatrix& ViewMatrix() const { return FViewMatrix; }
  const TKorvane3DMatrix& ProjectionMatrix() const { return FProjectionMatrix; }
  const TKorvane3DMatrix& ScreenMatrix() const { return FScreenMatrix; }
  const TKorvane3DMatrix& CompositeMatrix() const { return FCompositeMatrix; }
  bool MatricesChanged() const { return FMatricesChanged; }
  void SetWorldMatrix(const TKorvane3DMatrix& m);
  void SetViewMatrix(const TKorvane3DMatrix& m);
  void SetProjectionMatrix(const TKorvane3DMatrix& m);
  void SetScreenMatrix(const TKorvane3DMatrix& m);

  // The render state the object renderer and the queues restore per batch.
  bool FlatShading() const { return FFlatShading; }
  // Device shade mode flat or Gouraud, remembered as the flat-shading flag.
  void SetFlatShading(bool flat);
  TAlphaBlendEffect CurrentAlphaBlend() const { return FAlphaBlend; }
  TMultiTextureEffect CurrentMultiTexture() const { return FMultiTexture; }
  // Binds `texture` (or none) to a stage on the device and remembers it.
  void BindStage(int stage, TKorvane3DTexture* texture);
  // The texture last bound to a stage through this component, or none.
  TKorvane3DTexture* StageTexture(int stage) const { return FStageTextures.at(stage); }

  const TKorvane3DTextureMap& Textures() const { return FTextures; }
  const TKorvane3DObjectMap& Objects() const { return FObjects; }
  const TKorvane3DTLStack& UntexturedQueue(TAlphaBlendEffect effect) const {
    return FQuads.at(effect);
  }
  const TKorvane3DTriangleVector& Bucket(int k) const { return FBuckets.at(k); }

 protected:
  // Puts a quad into the stage-0 texture's queue of `effect`, else the untextured one.
  void QueueQuad(const TKorvane3DTLVertex v[4], TAlphaBlendEffect effect);
  // The cell rectangle (U0, V0, U1, V1) of the stage-0 texture; zeros without one.
  std::array<float, 4> CellCoordinates(int cell) const;
  // Drops every reference to `texture` outside the texture table: stage bindings (bound to
  // none on the device) and queued translucent triangles.
  void ForgetTexture(const TKorvane3DTexture* texture);
  // Forgets everything queued and every stage binding.
  void ForgetQueues();
  std::vector<TKorvane3DTextureInfo> RecordTextures() const;
  // Model snapshot for ResetAll (kv3d_objects.cpp).
  std::vector<TKorvane3DObjectInfo> RecordObjects() const;
  // Device, depth buffer and Direct3D object, in this order.
  void Release3DInterfaces();

  bool FUseHAL = true;
  TColor FClearColor = 0;
  TColor FAmbientColor = 8421504;
  bool FMatricesChanged = false;
  TKorvane3DMatrix FWorldMatrix = TKorvane3DMatrix::Identity();
  TKorvane3DMatrix FViewMatrix{};
  TKorvane3DMatrix FProjectionMatrix{};
  TKorvane3DMatrix FScreenMatrix{};
  TKorvane3DMatrix FCompositeMatrix{};
  kvcom::ComPtr<kvddraw::IDirectDrawSurface7> FZBuffer;
  kvcom::ComPtr<kvd3d::IDirect3D7> FDirect3D;
  kvcom::ComPtr<kvd3d::IDirect3DDevice7> FDevice;
  std::array<TKorvane3DTLStack, kAlphaBlendEffectCount> FQuads;
  TKorvane3DObjectMap FObjects;
  TKorvane3DTextureMap FTextures;
  std::array<TKorvane3DTriangleVector, 256> FBuckets;
  bool FFlatShading = false;
  TAlphaBlendEffect FAlphaBlend = abNone;
  TMultiTextureEffect FMultiTexture = mtNone;
  std::array<TKorvane3DTexture*, 8> FStageTextures{};
};

// Puts TKorvane3D on the component palette page "Korvane".
void Register();

}  // namespace Korvane3DSystem
