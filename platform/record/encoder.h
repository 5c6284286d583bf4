// What a recording's encoder does, between the recorder (recorder.cpp), which every program that
// can record links, and the encoder module (ffmpeg_encoder.cpp, libkorvane-record-ffmpeg.so),
// which links FFmpeg's libraries and is loaded only when a recording starts: a program that does
// not record maps none of them.
//
// Thread contract: the module's entry point is called with the recorder's start lock held; the
// clock's thread opens an encoder, then one thread adds its pictures while another adds its
// sound, at once, and Finish comes once both have stopped. No exception leaves the module: each
// call returns its error message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/window_system.h"

namespace kvplatform::record {

struct EncoderSettings {
  std::string path;  // as the user named it: the extension chooses the format
  std::string file;  // where to write meanwhile
  int fps = 30;
  bool webm = false;
};

class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  // Each returns empty, or why the recording cannot go on.
  // Opens both encoders for pictures of this size and writes the file's header.
  virtual std::string Open(int width, int height) = 0;
  // Encodes the client area (rows from `top` down) of a framebuffer as the next frame.
  virtual std::string AddPicture(const ui::Framebuffer& fb, int top) = 0;
  // Takes interleaved stereo samples at the audio output's rate.
  virtual std::string AddSound(const float* samples, int frames) = 0;
  // Sound up to `totalFrames` input frames (silence where none came), both encoders flushed,
  // the trailer written and the file closed.
  virtual std::string Finish(std::int64_t totalFrames) = 0;
  virtual std::int64_t Frames() const = 0;
};

struct EncoderOpening {
  std::unique_ptr<VideoEncoder> encoder;  // null when it could not be opened
  std::string error;
  bool fileError = false;  // the file cannot be written (else: the request cannot be met)
};

// The module's one entry point, by this name.
inline constexpr char kOpenEncoderSymbol[] = "kv_record_open_encoder";
using OpenEncoderFunction = void (*)(const EncoderSettings&, EncoderOpening&);
// The module's file name, found in "korvane" beside the library folder (see recorder.cpp).
inline constexpr char kEncoderModule[] = "libkorvane-record-ffmpeg.so";

}  // namespace kvplatform::record
