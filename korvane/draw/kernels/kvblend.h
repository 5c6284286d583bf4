// The blend kernels of the 2D renderer: per-pixel mixes of a source rectangle into a
// destination rectangle of the display's pixel format. Ten generic kernels handle any RGB
// format described by its masks; eight 16-bit kernels (5-5-5 and 5-6-5) trade exactness of the
// weight for shifts and masks only. Kernels do no clipping, locking or error reporting.
#pragma once

#include <cstdint>

namespace KorvaneDrawSystem {

// Index into a renderer's blend table.
enum TBlendEffect : std::uint8_t {
  beNone = 0,      // colour-keyed copy by the surface layer, no kernel
  beAlpha = 1,     // alpha blend, weight = parameter
  beAlphaKey = 2,  // alpha blend, black source pixels skipped
  beAdd = 3,       // add the weighted source
  beAddKey = 4,
  beInvSub = 5,  // subtract the weighted complement of the source
  beInvSubKey = 6,
  beSub = 7,  // subtract the weighted source
  beSubKey = 8,
  beAddColor = 9,   // source plus a constant colour, over the destination (keyed)
  beMulColor = 10,  // source times a constant colour, over the destination (keyed)
};
inline constexpr int kBlendEffectCount = 11;

// One kernel call: two rectangles of equal size in memory and the effect's parameter (a
// weight 0..255, or a colour with red in bits 16-23, green in 8-15 and blue in 0-7).
struct TKorvaneBlendJob {
  void* Dest = nullptr;        // first destination pixel (top-left)
  const void* Src = nullptr;   // first source pixel
  std::int32_t DestPitch = 0;  // bytes from one destination row to the next
  std::int32_t SrcPitch = 0;
  std::uint32_t Width = 0;   // pixels per row
  std::uint32_t Height = 0;  // rows
  std::uint32_t Param = 0;
};

using TKorvaneBlendProc = void (*)(const TKorvaneBlendJob* job);

// The process-wide pixel format every kernel reads: channel masks and bytes per pixel.
struct KernelFormat {
  std::uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0;
  std::uint32_t ColorMask = 0;            // red | green | blue
  std::uint32_t OtherMask = 0xFFFFFFFFu;  // ~ColorMask: bits that keep their destination value
  int PixelStep = 0;                      // bytes per pixel
};

void SetKernelPixelFormat(std::uint32_t redMask, std::uint32_t greenMask, std::uint32_t blueMask,
                          int bytesPerPixel);
const KernelFormat& KernelPixelFormat();

// Sets the process-wide MMX flag when the processor reports MMX (CPUID leaf 1, EDX bit 23).
// Nothing clears it.
void DetectMmx();
bool HasMmx();

// Generic kernels, for any masks and 1 to 4 bytes per pixel.
void GenericAlpha(const TKorvaneBlendJob* job);
void GenericAlphaKey(const TKorvaneBlendJob* job);
void GenericAdd(const TKorvaneBlendJob* job);
void GenericAddKey(const TKorvaneBlendJob* job);
void GenericInvSub(const TKorvaneBlendJob* job);
void GenericInvSubKey(const TKorvaneBlendJob* job);
void GenericSub(const TKorvaneBlendJob* job);
void GenericSubKey(const TKorvaneBlendJob* job);
void GenericAddColor(const TKorvaneBlendJob* job);
void GenericMulColor(const TKorvaneBlendJob* job);

// 16-bit kernels: exact halves at 128 (alpha) and full strength at 255 (the others), otherwise
// the weight's top four bits. Each channel of an add loses its lowest bit on 5-6-5.
void Alpha555(const TKorvaneBlendJob* job);
void Add555(const TKorvaneBlendJob* job);
void InvSub555(const TKorvaneBlendJob* job);
void Sub555(const TKorvaneBlendJob* job);
void Alpha565(const TKorvaneBlendJob* job);
void Add565(const TKorvaneBlendJob* job);
void InvSub565(const TKorvaneBlendJob* job);
void Sub565(const TKorvaneBlendJob* job);

// The kernel of each effect 1..10 for any format (entry 0 is empty).
TKorvaneBlendProc GenericKernel(TBlendEffect effect);

}  // namespace KorvaneDrawSystem
