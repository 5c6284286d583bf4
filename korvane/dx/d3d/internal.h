// The objects behind the Direct3D interfaces and what the device's parts share: the Direct3D
// object, the device with its states, and the records the vertex stage hands the rasteriser.
// Thread contract: as d3d.h; a device, and the surfaces it draws on, are used by one thread at a
// time. The devices with a scene waiting are listed in a table under its own lock.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "korvane/dx/com/object.h"
#include "korvane/dx/d3d/d3d.h"
#include "korvane/dx/d3d/raster.h"

namespace kvd3d::detail {

// Every Direct3D object: queries may be refused through "d3d.QueryInterface"; a missing
// out-pointer is DDERR_INVALIDPARAMS.
inline constexpr kvcom::ComRules kComRules{"d3d.QueryInterface", DDERR_INVALIDPARAMS};

// The Direct3D object: part of the DirectDraw object that answered IID_IDirect3D7, sharing its
// reference count and lifetime.
class Direct3D final : public IDirect3D7, public DirectDrawExtension {
 public:
  explicit Direct3D(IDirectDraw7* owner) : owner_(owner) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    return owner_->QueryInterface(iid, object);
  }
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }
  HRESULT CreateDevice(REFCLSID deviceType, IDirectDrawSurface7* target,
                       IDirect3DDevice7** device) override;
  HRESULT EnumZBufferFormats(REFCLSID deviceType, LPD3DENUMPIXELFORMATSCALLBACK callback,
                             void* context) override;

  void* Interface(REFIID iid) override;

 private:
  IDirectDraw7* owner_;  // the object this is part of
};

// Whether `target` can be rendered into: an off-screen surface created with DDSCAPS_3DDEVICE
// in a pixel format the rasteriser writes.
HRESULT CheckTarget(IDirectDrawSurface7* target);

// What the vertices' transform and lighting share in one draw.
struct VertexSetup {
  struct ActiveLight {
    float l[3];
    D3DCOLORVALUE diffuse, specular, ambient;
  };
  bool lighting = false, normalize = false, specular = false, localViewer = false,
       colourVertex = false;
  float normalM[9] = {};  // the inverse transpose of world · view, for normals
  ActiveLight active[8];
  int lightCount = 0;
  float ambient[3] = {};
};

// One command of a scene as recorded: a draw with copies of its vertices, indices and every
// state its front end and pixel path read, or a clear. Its vertex records are filled when the
// scene runs.
struct SceneCommand {
  bool isClear = false;
  ClearCommand clear;
  DrawContext ctx;
  VertexLayout layout;
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  std::vector<std::uint8_t> vertices;
  std::vector<WORD> indices;  // none: the vertices in order
  DWORD vertexCount = 0, triangles = 0;
  VertexSetup setup;
  D3DMATRIX worldView, clip;  // world · view, world · view · projection
  D3DVIEWPORT7 viewport;
  D3DMATERIAL7 material;
  // The processed vertices, and clip-space positions with outcodes for clipping.
  std::vector<ScreenVertex> screen;
  std::vector<ClipVertex> clipSpace;
  std::vector<std::uint8_t> outcodes;

  // Transforms (XYZ) or reads (XYZRHW) vertices first … last − 1 into screen vertices;
  // clip-space positions for transformed ones. Threads may process disjoint ranges at once.
  void ProcessVertices(DWORD first, DWORD last);
  // Assembles, clips and sets up triangles first … last − 1 (or the clear) in order into list;
  // threads may call it at once, each with its own list.
  void Assemble(DWORD first, DWORD last, TriangleList& list) const;

 private:
  void DrawTriangle(int a, int b, int c, TriangleList& list) const;
};

// Number of render-state and texture-stage-state slots kept (every state value fits).
inline constexpr int kRenderStates = 256;
inline constexpr int kStageStates = 32;

class Device final : public kvcom::ComObject<kComRules, IDirect3DDevice7> {
 public:
  // Takes over the reference to d3d; binds target (which must suit BindTarget).
  Device(IDirect3D7* d3d, IDirectDrawSurface7* target);

  HRESULT GetCaps(D3DDEVICEDESC7* desc) override;
  HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT GetDirect3D(IDirect3D7** d3d) override;
  HRESULT SetRenderTarget(IDirectDrawSurface7* target, DWORD flags) override;
  HRESULT GetRenderTarget(IDirectDrawSurface7** target) override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, D3DVALUE z,
                DWORD stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT7* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT7* viewport) override;
  HRESULT SetMaterial(const D3DMATERIAL7* material) override;
  HRESULT GetMaterial(D3DMATERIAL7* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT7* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT7* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD vertexCount,
                        DWORD flags) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices,
                               DWORD vertexCount, const WORD* indices, DWORD indexCount,
                               DWORD flags) override;
  HRESULT GetTexture(DWORD stage, IDirectDrawSurface7** texture) override;
  HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) override;

 protected:
  void* FindInterface(REFIID iid) override {
    return iid == IID_IDirect3DDevice7 ? static_cast<IDirect3DDevice7*>(this) : nullptr;
  }

 private:
  ~Device() override;

  struct Light {
    D3DLIGHT7 light;
    bool set = false;
    bool enabled = false;
  };

  // Binds a target that passed CheckTarget, with the depth buffer attached to it.
  void BindTarget(IDirectDrawSurface7* target);
  // A new command at the end of the scene (its storage reused from earlier scenes).
  SceneCommand& Record();
  // Notes in the table of waiting scenes that this scene owes the surface something (its
  // target, depth buffer or a texture it reads).
  void Owe(IDirectDrawSurface7* surface);
  // Runs the commands recorded since the last run and lets go of their textures.
  void RunScene();
  // Runs the scenes of every device that owes something to the surface (the DirectDraw
  // surface access hook).
  static void RunScenesOn(IDirectDrawSurface7* surface);
  // Draws `count` indices (none: the vertices in order) as the primitive type.
  HRESULT Draw(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD vertexCount,
               const WORD* indices, DWORD count);
  // Opens the target, depth buffer and textures for one draw and picks the pixel path.
  HRESULT BeginDraw(DrawContext& ctx);
  // Sizes the command's vertex records and, for XYZ vertices, copies the transforms, viewport
  // and material and computes what the vertices' lighting shares.
  void PrepareVertices(SceneCommand& command);
  void ComposeTransforms();

  IDirect3D7* d3d_;                                       // holds a reference
  IDirectDrawSurface7* target_ = nullptr;                 // holds a reference
  IDirectDrawSurface7* depth_ = nullptr;                  // holds a reference, or none
  std::array<IDirectDrawSurface7*, kStages> textures_{};  // each holds a reference
  std::array<DWORD, kRenderStates> rs_{};
  std::array<std::array<DWORD, kStageStates>, kStages> tss_{};
  D3DMATRIX world_, view_, projection_;
  D3DMATRIX worldView_, clip_;  // world · view, world · view · projection
  bool transformsDirty_ = true;
  D3DVIEWPORT7 viewport_;
  D3DMATERIAL7 material_;
  std::vector<Light> lights_;
  bool inScene_ = false;

  // The scene: draws and clears recorded since it last ran, which runs at EndScene or when
  // anything else is about to read or write the target, the depth buffer or a texture it
  // uses. The commands' storage is kept for the next scene (commands_[0 … recorded_)).
  std::vector<SceneCommand> commands_;
  std::size_t recorded_ = 0;
  std::vector<IDirectDrawSurface7*> held_;  // textures the scene reads, each holds a reference
  std::vector<std::size_t> vertexStart_, commandStart_;  // running sums over the commands
  Rasteriser raster_;
};

}  // namespace kvd3d::detail
