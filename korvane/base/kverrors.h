// The library's error classes: one per component, each message its component's prefix followed
// by a detail text from the catalogue (kvmessages.h), with a name appended where it concerns one.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/exception.h"

namespace KorvaneSystem {

namespace detail {
inline std::string Join(std::string_view prefix, std::string_view detail) {
  std::string m;
  m.reserve(prefix.size() + detail.size());
  m.append(prefix).append(detail);
  return m;
}
}  // namespace detail

#define KV_DECLARE_ERROR(Class, ComponentName)                                           \
  class Class : public Exception {                                                       \
   public:                                                                               \
    static constexpr std::string_view Prefix = ComponentName " エラー\n\n";              \
    explicit Class(std::string_view detail) : Exception(detail::Join(Prefix, detail)) {} \
    Class(std::string_view detail, std::string_view name)                                \
        : Exception(detail::Join(Prefix, std::string(detail).append(name))) {}           \
  };

KV_DECLARE_ERROR(EKvMidi, "TKorvaneMidi")
KV_DECLARE_ERROR(EKvSound, "TKorvaneSound")
KV_DECLARE_ERROR(EKvSoundBuffer, "TKorvaneSoundBuffer")
KV_DECLARE_ERROR(EKvDraw, "TKorvaneDraw")
KV_DECLARE_ERROR(EKvDrawSurface, "TKorvaneDrawSurface")
KV_DECLARE_ERROR(EKv3D, "TKorvane3D")
KV_DECLARE_ERROR(EKv3DTexture, "TKorvane3DTexture")
KV_DECLARE_ERROR(EKv3DFile, "TKorvane3DFile")
KV_DECLARE_ERROR(EKvAutoPtr, "TKorvaneAutoPtr")

#undef KV_DECLARE_ERROR

}  // namespace KorvaneSystem
