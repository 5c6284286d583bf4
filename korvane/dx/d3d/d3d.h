// A software Direct3D 7 device: the Direct3D object that a DirectDraw object answers for
// IID_IDirect3D7, and the RGB device it creates on a 3D-capable off-screen surface. The device
// rasterises triangle lists, strips and fans into that surface in its own pixel format
// (5-5-5, 5-6-5, 24 and 32 bits), with the depth buffer attached to it (16 bits, or 24 bits in
// 32), up to eight texture stages, the blend factors of Direct3D 7, and, for untransformed
// vertices, its own transform, near-plane clipping and lighting (directional lights, material,
// ambient, specular).
//
// Direct3D 7's conventions hold: pixel centres at integer coordinates, the top-left fill rule,
// perspective-correct texture coordinates and colours, depth 0 near and 1 far, culling by
// screen winding. See korvane/dx/d3d/README.md for what each state does here.
//
// Every creation step asks kvplatform::ShouldFail("d3d.<Operation>") first (QueryInterface,
// CreateDevice, EnumZBufferFormats, EnumTextureFormats, SetRenderTarget, SetViewport, GetCaps),
// so a test can make any of them fail with DDERR_GENERIC.
//
// Thread contract: a device and the Direct3D object are used from one thread at a time, like
// the DirectDraw object they come from.
#pragma once

#include <cstdint>

#include "korvane/dx/com/com.h"
#include "korvane/dx/draw/ddraw.h"
#include "platform/core/wintypes.h"

namespace kvd3d {

// The DirectDraw names (surfaces, pixel formats, result codes) are spoken here too.
using namespace kvddraw;

// ---- identifiers -----------------------------------------------------------------------------

// Asked of a DirectDraw object by QueryInterface. Defined in this layer's library (not inline)
// so that a program asking for it links the layer, which registers the interface with
// DirectDraw as the program starts.
extern const GUID IID_IDirect3D7;
inline constexpr GUID IID_IDirect3DDevice7{
    0xF5049E79, 0x4861, 0x11D2, {0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};
// Device types. Only the RGB device exists here; the others are refused by CreateDevice.
inline constexpr GUID IID_IDirect3DRGBDevice{
    0xA4665C60, 0x2673, 0x11CF, {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
inline constexpr GUID IID_IDirect3DHALDevice{
    0x84E63DE0, 0x46AA, 0x11CF, {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};
inline constexpr GUID IID_IDirect3DTnLHalDevice{
    0xF5049E78, 0x4861, 0x11D2, {0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};
inline constexpr GUID IID_IDirect3DMMXDevice{
    0x881949A1, 0xD6F3, 0x11D0, {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
inline constexpr GUID IID_IDirect3DRefDevice{
    0x50936643, 0x13E9, 0x11D1, {0x89, 0xAA, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};

// ---- result codes ----------------------------------------------------------------------------

inline constexpr HRESULT D3D_OK = S_OK;
inline constexpr HRESULT D3DERR_INVALID_DEVICE = MakeDdResult(705);
inline constexpr HRESULT D3DERR_SCENE_IN_SCENE = MakeDdResult(790);
inline constexpr HRESULT D3DERR_SCENE_NOT_IN_SCENE = MakeDdResult(791);
inline constexpr HRESULT D3DERR_INVALIDPRIMITIVETYPE = MakeDdResult(2054);
inline constexpr HRESULT D3DERR_INVALIDVERTEXTYPE = MakeDdResult(2055);
inline constexpr HRESULT D3DERR_ZBUFFER_NOTPRESENT = MakeDdResult(2070);
inline constexpr HRESULT D3DERR_INVALIDVERTEXFORMAT = MakeDdResult(2138);

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

// Answers of enumeration callbacks.
inline constexpr HRESULT D3DENUMRET_CANCEL = 0;
inline constexpr HRESULT D3DENUMRET_OK = 1;

// ---- value types -----------------------------------------------------------------------------

using D3DVALUE = float;
using D3DCOLOR = DWORD;  // alpha 24-31, red 16-23, green 8-15, blue 0-7

struct D3DVECTOR {
  D3DVALUE x = 0, y = 0, z = 0;
};

struct D3DCOLORVALUE {
  D3DVALUE r = 0, g = 0, b = 0, a = 0;
};

// Sixteen floats row by row: row vectors are multiplied on the left (p' = p · M), a
// translation sits in row 4.
struct D3DMATRIX {
  D3DVALUE _11 = 0, _12 = 0, _13 = 0, _14 = 0;
  D3DVALUE _21 = 0, _22 = 0, _23 = 0, _24 = 0;
  D3DVALUE _31 = 0, _32 = 0, _33 = 0, _34 = 0;
  D3DVALUE _41 = 0, _42 = 0, _43 = 0, _44 = 0;
};

struct D3DVIEWPORT7 {
  DWORD dwX = 0, dwY = 0;
  DWORD dwWidth = 0, dwHeight = 0;
  D3DVALUE dvMinZ = 0, dvMaxZ = 1;
};

enum D3DLIGHTTYPE : DWORD {
  D3DLIGHT_POINT = 1,
  D3DLIGHT_SPOT = 2,
  D3DLIGHT_DIRECTIONAL = 3,
};

struct D3DLIGHT7 {
  D3DLIGHTTYPE dltType = D3DLIGHT_DIRECTIONAL;
  D3DCOLORVALUE dcvDiffuse;
  D3DCOLORVALUE dcvSpecular;
  D3DCOLORVALUE dcvAmbient;
  D3DVECTOR dvPosition;
  D3DVECTOR dvDirection;
  D3DVALUE dvRange = 0;
  D3DVALUE dvFalloff = 0;
  D3DVALUE dvAttenuation0 = 0;
  D3DVALUE dvAttenuation1 = 0;
  D3DVALUE dvAttenuation2 = 0;
  D3DVALUE dvTheta = 0;
  D3DVALUE dvPhi = 0;
};

struct D3DMATERIAL7 {
  D3DCOLORVALUE dcvDiffuse;
  D3DCOLORVALUE dcvAmbient;
  D3DCOLORVALUE dcvSpecular;
  D3DCOLORVALUE dcvEmissive;
  D3DVALUE dvPower = 0;
};

struct D3DRECT {
  LONG x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Capabilities of one primitive kind.
struct D3DPRIMCAPS {
  DWORD dwSize = sizeof(D3DPRIMCAPS);
  DWORD dwMiscCaps = 0;
  DWORD dwRasterCaps = 0;
  DWORD dwZCmpCaps = 0;
  DWORD dwSrcBlendCaps = 0;
  DWORD dwDestBlendCaps = 0;
  DWORD dwAlphaCmpCaps = 0;
  DWORD dwShadeCaps = 0;
  DWORD dwTextureCaps = 0;
  DWORD dwTextureFilterCaps = 0;
  DWORD dwTextureBlendCaps = 0;
  DWORD dwTextureAddressCaps = 0;
  DWORD dwStippleWidth = 0;
  DWORD dwStippleHeight = 0;
};

inline constexpr DWORD D3DPTEXTURECAPS_PERSPECTIVE = 0x1;
inline constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
inline constexpr DWORD D3DPTEXTURECAPS_ALPHA = 0x4;
inline constexpr DWORD D3DPTEXTURECAPS_SQUAREONLY = 0x20;

inline constexpr DWORD D3DPTFILTERCAPS_NEAREST = 0x1;
inline constexpr DWORD D3DPTFILTERCAPS_LINEAR = 0x2;
inline constexpr DWORD D3DPTFILTERCAPS_MINFPOINT = 0x100;
inline constexpr DWORD D3DPTFILTERCAPS_MINFLINEAR = 0x200;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFPOINT = 0x1000000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;

inline constexpr DWORD D3DPSHADECAPS_COLORFLATRGB = 0x2;
inline constexpr DWORD D3DPSHADECAPS_COLORGOURAUDRGB = 0x8;
inline constexpr DWORD D3DPSHADECAPS_SPECULARGOURAUDRGB = 0x200;
inline constexpr DWORD D3DPSHADECAPS_ALPHAGOURAUDBLEND = 0x4000;

inline constexpr DWORD D3DPMISCCAPS_CULLNONE = 0x10;
inline constexpr DWORD D3DPMISCCAPS_CULLCW = 0x20;
inline constexpr DWORD D3DPMISCCAPS_CULLCCW = 0x40;

inline constexpr DWORD D3DPRASTERCAPS_ZTEST = 0x10;
inline constexpr DWORD D3DPRASTERCAPS_SUBPIXEL = 0x20;

inline constexpr DWORD D3DDEVCAPS_FLOATTLVERTEX = 0x1;
inline constexpr DWORD D3DDEVCAPS_EXECUTESYSTEMMEMORY = 0x10;
inline constexpr DWORD D3DDEVCAPS_TLVERTEXSYSTEMMEMORY = 0x40;
inline constexpr DWORD D3DDEVCAPS_TEXTURESYSTEMMEMORY = 0x100;
inline constexpr DWORD D3DDEVCAPS_DRAWPRIMTLVERTEX = 0x400;

// What a device can do (GetCaps).
struct D3DDEVICEDESC7 {
  DWORD dwDevCaps = 0;
  D3DPRIMCAPS dpcLineCaps;
  D3DPRIMCAPS dpcTriCaps;
  DWORD dwDeviceRenderBitDepth = 0;
  DWORD dwDeviceZBufferBitDepth = 0;
  DWORD dwMinTextureWidth = 0, dwMinTextureHeight = 0;
  DWORD dwMaxTextureWidth = 0, dwMaxTextureHeight = 0;  // 0: no limit reported
  DWORD dwMaxTextureRepeat = 0;
  DWORD dwMaxTextureAspectRatio = 0;
  DWORD dwMaxAnisotropy = 0;
  D3DVALUE dvGuardBandLeft = 0, dvGuardBandTop = 0, dvGuardBandRight = 0, dvGuardBandBottom = 0;
  D3DVALUE dvExtentsAdjust = 0;
  DWORD dwStencilCaps = 0;
  DWORD dwFVFCaps = 0;
  DWORD dwTextureOpCaps = 0;
  WORD wMaxTextureBlendStages = 0;
  WORD wMaxSimultaneousTextures = 0;
  DWORD dwMaxActiveLights = 0;
  D3DVALUE dvMaxVertexW = 0;
  GUID deviceGUID{};
  WORD wMaxUserClipPlanes = 0;
  WORD wMaxVertexBlendMatrices = 0;
  DWORD dwVertexProcessingCaps = 0;
  DWORD dwReserved1 = 0, dwReserved2 = 0, dwReserved3 = 0, dwReserved4 = 0;
};

// ---- enumerations ----------------------------------------------------------------------------

enum D3DPRIMITIVETYPE : DWORD {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};

enum D3DTRANSFORMSTATETYPE : DWORD {
  D3DTRANSFORMSTATE_WORLD = 1,
  D3DTRANSFORMSTATE_VIEW = 2,
  D3DTRANSFORMSTATE_PROJECTION = 3,
};

enum D3DRENDERSTATETYPE : DWORD {
  D3DRENDERSTATE_TEXTUREPERSPECTIVE = 4,
  D3DRENDERSTATE_ZENABLE = 7,
  D3DRENDERSTATE_FILLMODE = 8,
  D3DRENDERSTATE_SHADEMODE = 9,
  D3DRENDERSTATE_ZWRITEENABLE = 14,
  D3DRENDERSTATE_ALPHATESTENABLE = 15,
  D3DRENDERSTATE_LASTPIXEL = 16,
  D3DRENDERSTATE_SRCBLEND = 19,
  D3DRENDERSTATE_DESTBLEND = 20,
  D3DRENDERSTATE_CULLMODE = 22,
  D3DRENDERSTATE_ZFUNC = 23,
  D3DRENDERSTATE_ALPHAREF = 24,
  D3DRENDERSTATE_ALPHAFUNC = 25,
  D3DRENDERSTATE_DITHERENABLE = 26,
  D3DRENDERSTATE_ALPHABLENDENABLE = 27,
  D3DRENDERSTATE_FOGENABLE = 28,
  D3DRENDERSTATE_SPECULARENABLE = 29,
  D3DRENDERSTATE_STENCILENABLE = 52,
  D3DRENDERSTATE_TEXTUREFACTOR = 60,
  D3DRENDERSTATE_CLIPPING = 136,
  D3DRENDERSTATE_LIGHTING = 137,
  D3DRENDERSTATE_AMBIENT = 139,
  D3DRENDERSTATE_COLORVERTEX = 141,
  D3DRENDERSTATE_LOCALVIEWER = 142,
  D3DRENDERSTATE_NORMALIZENORMALS = 143,
};

enum D3DCULL : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DFILLMODE : DWORD { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum D3DSHADEMODE : DWORD { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2, D3DSHADE_PHONG = 3 };
enum D3DZBUFFERTYPE : DWORD { D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2 };

enum D3DBLEND : DWORD {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
  D3DBLEND_SRCALPHASAT = 11,
  // As source factor: source alpha, and the destination factor becomes 1 − source alpha.
  D3DBLEND_BOTHSRCALPHA = 12,
  // As source factor: 1 − source alpha, and the destination factor becomes source alpha.
  D3DBLEND_BOTHINVSRCALPHA = 13,
};

enum D3DCMPFUNC : DWORD {
  D3DCMP_NEVER = 1,
  D3DCMP_LESS = 2,
  D3DCMP_EQUAL = 3,
  D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5,
  D3DCMP_NOTEQUAL = 6,
  D3DCMP_GREATEREQUAL = 7,
  D3DCMP_ALWAYS = 8,
};

enum D3DTEXTURESTAGESTATETYPE : DWORD {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  D3DTSS_TEXCOORDINDEX = 11,
  D3DTSS_ADDRESS = 12,
  D3DTSS_ADDRESSU = 13,
  D3DTSS_ADDRESSV = 14,
  D3DTSS_MAGFILTER = 16,
  D3DTSS_MINFILTER = 17,
  D3DTSS_MIPFILTER = 18,
};

enum D3DTEXTUREOP : DWORD {
  D3DTOP_DISABLE = 1,
  D3DTOP_SELECTARG1 = 2,
  D3DTOP_SELECTARG2 = 3,
  D3DTOP_MODULATE = 4,
  D3DTOP_MODULATE2X = 5,
  D3DTOP_MODULATE4X = 6,
  D3DTOP_ADD = 7,
  D3DTOP_ADDSIGNED = 8,
  D3DTOP_ADDSIGNED2X = 9,
  D3DTOP_SUBTRACT = 10,
  D3DTOP_ADDSMOOTH = 11,
  D3DTOP_BLENDDIFFUSEALPHA = 12,
  D3DTOP_BLENDTEXTUREALPHA = 13,
  D3DTOP_BLENDFACTORALPHA = 14,
  D3DTOP_BLENDCURRENTALPHA = 16,
};

// Texture-stage arguments: one of the selectors, optionally with the modifiers.
inline constexpr DWORD D3DTA_SELECTMASK = 0x0000000F;
inline constexpr DWORD D3DTA_DIFFUSE = 0x00000000;
inline constexpr DWORD D3DTA_CURRENT = 0x00000001;
inline constexpr DWORD D3DTA_TEXTURE = 0x00000002;
inline constexpr DWORD D3DTA_TFACTOR = 0x00000003;
inline constexpr DWORD D3DTA_SPECULAR = 0x00000004;
inline constexpr DWORD D3DTA_COMPLEMENT = 0x00000010;
inline constexpr DWORD D3DTA_ALPHAREPLICATE = 0x00000020;

enum D3DTEXTUREMAGFILTER : DWORD { D3DTFG_POINT = 1, D3DTFG_LINEAR = 2 };
enum D3DTEXTUREMINFILTER : DWORD { D3DTFN_POINT = 1, D3DTFN_LINEAR = 2 };
enum D3DTEXTUREMIPFILTER : DWORD { D3DTFP_NONE = 1, D3DTFP_POINT = 2, D3DTFP_LINEAR = 3 };
enum D3DTEXTUREADDRESS : DWORD {
  D3DTADDRESS_WRAP = 1,
  D3DTADDRESS_MIRROR = 2,
  D3DTADDRESS_CLAMP = 3,
};

// Flexible vertex formats.
inline constexpr DWORD D3DFVF_XYZ = 0x002;
inline constexpr DWORD D3DFVF_XYZRHW = 0x004;
inline constexpr DWORD D3DFVF_POSITION_MASK = 0x00E;
inline constexpr DWORD D3DFVF_NORMAL = 0x010;
inline constexpr DWORD D3DFVF_DIFFUSE = 0x040;
inline constexpr DWORD D3DFVF_SPECULAR = 0x080;
inline constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xF00;
inline constexpr DWORD D3DFVF_TEXCOUNT_SHIFT = 8;
inline constexpr DWORD D3DFVF_TEX0 = 0x000;
inline constexpr DWORD D3DFVF_TEX1 = 0x100;
inline constexpr DWORD D3DFVF_TEX2 = 0x200;
// Position, normal, one texture coordinate pair: the untransformed vertex.
inline constexpr DWORD D3DFVF_VERTEX = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;  // 0x112
// Screen position with 1/w, diffuse, specular, one texture coordinate pair.
inline constexpr DWORD D3DFVF_TLVERTEX =
    D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;  // 0x1C4

struct D3DVERTEX {
  D3DVALUE x, y, z;
  D3DVALUE nx, ny, nz;
  D3DVALUE tu, tv;
};

struct D3DTLVERTEX {
  D3DVALUE sx, sy, sz;
  D3DVALUE rhw;
  D3DCOLOR color;
  D3DCOLOR specular;
  D3DVALUE tu, tv;
};

// Clear flags.
inline constexpr DWORD D3DCLEAR_TARGET = 0x1;
inline constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
inline constexpr DWORD D3DCLEAR_STENCIL = 0x4;

// Drawing flags (accepted; every draw here is complete when the call returns).
inline constexpr DWORD D3DDP_WAIT = 0x1;
inline constexpr DWORD D3DDP_DONOTCLIP = 0x4;
inline constexpr DWORD D3DDP_DONOTUPDATEEXTENTS = 0x8;
inline constexpr DWORD D3DDP_DONOTLIGHT = 0x10;

// Called once per format; answer D3DENUMRET_OK to go on, D3DENUMRET_CANCEL to stop.
using LPD3DENUMPIXELFORMATSCALLBACK = HRESULT (*)(DDPIXELFORMAT* format, void* context);

// ---- interfaces ------------------------------------------------------------------------------

class IDirect3DDevice7;

class IDirect3D7 : public IUnknown {
 public:
  // A device of type `deviceType` (IID_IDirect3DRGBDevice) rendering into `target`, an
  // off-screen surface created with DDSCAPS_3DDEVICE. A depth buffer attached to the target
  // at this moment is used and switches depth testing on.
  virtual HRESULT CreateDevice(REFCLSID deviceType, IDirectDrawSurface7* target,
                               IDirect3DDevice7** device) = 0;
  // The depth-buffer formats of the device type: 16 bits, then 24 bits of depth in 32.
  virtual HRESULT EnumZBufferFormats(REFCLSID deviceType, LPD3DENUMPIXELFORMATSCALLBACK callback,
                                     void* context) = 0;
};

class IDirect3DDevice7 : public IUnknown {
 public:
  virtual HRESULT GetCaps(D3DDEVICEDESC7* desc) = 0;
  // The texture formats: 16-bit A1R5G5B5, A4R4G4B4, R5G6B5, X1R5G5B5, then 32-bit A8R8G8B8
  // and X8R8G8B8.
  virtual HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT GetDirect3D(IDirect3D7** d3d) = 0;
  // Renders into `target` from now on, with the depth buffer attached to it (if any).
  virtual HRESULT SetRenderTarget(IDirectDrawSurface7* target, DWORD flags) = 0;
  virtual HRESULT GetRenderTarget(IDirectDrawSurface7** target) = 0;
  // Fills the rectangles (none: the whole viewport), inside the viewport, with the colour
  // and/or the depth; stencil is not kept here.
  virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, D3DVALUE z,
                        DWORD stencil) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT7* viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT7* viewport) = 0;
  virtual HRESULT SetMaterial(const D3DMATERIAL7* material) = 0;
  virtual HRESULT GetMaterial(D3DMATERIAL7* material) = 0;
  virtual HRESULT SetLight(DWORD index, const D3DLIGHT7* light) = 0;
  virtual HRESULT GetLight(DWORD index, D3DLIGHT7* light) = 0;
  virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
  virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;
  // States the device cannot render with (a fill mode other than solid, Phong shading, ...)
  // are refused with DDERR_INVALIDPARAMS and leave the state as it was.
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  // Triangles only (lists, strips, fans). Vertices with D3DFVF_XYZRHW are drawn at their
  // screen positions; those with D3DFVF_XYZ are transformed, clipped and (with LIGHTING)
  // lit by the device.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices,
                                DWORD vertexCount, DWORD flags) = 0;
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices,
                                       DWORD vertexCount, const WORD* indices, DWORD indexCount,
                                       DWORD flags) = 0;
  virtual HRESULT GetTexture(DWORD stage, IDirectDrawSurface7** texture) = 0;
  // Binds a surface created with DDSCAPS_TEXTURE (none: unbinds). The device holds a
  // reference while it is bound and reads its pixels at each draw.
  virtual HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state,
                                       DWORD* value) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state,
                                       DWORD value) = 0;
};

// ---- settings for tests ------------------------------------------------------------------

// The texture limits that GetCaps reports: the largest width and height (0 reports no
// limit) and the D3DPTEXTURECAPS_POW2 / D3DPTEXTURECAPS_SQUAREONLY flags. The device itself
// draws any size; these only change what it tells its callers.
struct TextureLimits {
  DWORD maxWidth = 2048;
  DWORD maxHeight = 2048;
  DWORD textureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA;
};
// Replaces the limits of every device from now on; TextureLimits{} puts the device's own back.
void SetTextureLimits(const TextureLimits& limits);

// Every draw from now on takes the general pixel path, which interprets each state per pixel,
// instead of the inner loops specialised for the usual state combinations; both give the same
// pixels. KORVANE_DISABLE=d3dspans does the same for a whole run.
void ForceGeneralPath(bool force);

// The number of threads that shade large draws from now on (1: all on the calling thread; 0:
// the default, KORVANE_D3D_THREADS or the processor count up to 8). The pixels are the same
// whatever the number.
void SetRenderThreads(int threads);

}  // namespace kvd3d
