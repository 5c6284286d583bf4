#include "platform/graphics/jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>

#include "platform/core/exception.h"
#include "platform/graphics/bmp_codec.h"
#include "platform/graphics/pixel_codec.h"

namespace kvgraphics {

namespace {

// Only plain C data lives in the functions that call setjmp, so a jump back skips no
// destructor.
struct TJpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings are about damaged data (a premature end, a bad Huffman code). The picture is refused
// at the first, so a damaged file is not decoded to its end for nothing.
extern "C" void JpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Each scan of a progressive picture is a pass over all of its coefficients, so a small file of
// many tiny scans claiming a large picture costs minutes. Encoders write about ten; more than
// kMaxScans is refused.
constexpr int kMaxScans = 100;

extern "C" void JpegLimitScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
  auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
  std::snprintf(err->message, sizeof err->message, "Too many scans (more than %d)", kMaxScans);
  std::longjmp(err->jump, 1);
}

void InitError(TJpegError& err) {
  jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegEmitMessage;
  err.message[0] = 0;
}

struct TRawImage {
  unsigned char* bgr;
  int width, height;
  bool progressive;
};

// Returns false with err.message set. On success raw.bgr is a malloc'd buffer.
bool DecodeRaw(const unsigned char* data, unsigned long size, TRawImage& raw, TJpegError& err) {
  jpeg_decompress_struct cinfo;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = JpegLimitScans;
  InitError(err);
  cinfo.err = &err.mgr;
  unsigned char* volatile buffer = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(buffer);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  const long long pixels = static_cast<long long>(cinfo.image_width) * cinfo.image_height;
  // A claimed size out of all proportion to the data is refused before anything is allocated.
  if (cinfo.image_width > static_cast<unsigned>(kMaxBitmapSide) ||
      cinfo.image_height > static_cast<unsigned>(kMaxBitmapSide) || pixels > kMaxBitmapPixels ||
      pixels > static_cast<long long>(size) * 4096 + (1 << 22)) {
    std::snprintf(err.message, sizeof err.message, "Image too large (%u x %u)",
                  cinfo.image_width, cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  raw.progressive = jpeg_has_multiple_scans(&cinfo);
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  const std::size_t pitch = static_cast<std::size_t>(cinfo.output_width) * 3;
  buffer = static_cast<unsigned char*>(std::malloc(pitch * cinfo.output_height));
  if (!buffer) {
    std::snprintf(err.message, sizeof err.message, "Out of memory");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = buffer + pitch * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  raw.width = static_cast<int>(cinfo.output_width);
  raw.height = static_cast<int>(cinfo.output_height);
  jpeg_destroy_decompress(&cinfo);
  raw.bgr = buffer;
  return true;
}

// Returns false with err.message set. On success *out is a malloc'd buffer of *outSize bytes.
bool EncodeRaw(const unsigned char* bgr, int width, int height, const TJpegSettings& s,
               unsigned char** out, unsigned long* outSize, TJpegError& err) {
  jpeg_compress_struct cinfo;
  InitError(err);
  cinfo.err = &err.mgr;
  *out = nullptr;
  *outSize = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(*out);
    *out = nullptr;
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, outSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  if (s.grayscale) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  jpeg_set_quality(&cinfo, s.quality < 1 ? 1 : s.quality > 100 ? 100 : s.quality, TRUE);
  if (s.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t pitch = static_cast<std::size_t>(width) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(bgr + pitch * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

[[noreturn]] void Refuse(const char* why) {
  throw Exception(std::string("JPEG error: ") + why);
}

}  // namespace

TDecodedJpeg DecodeJpeg(const std::uint8_t* data, std::size_t size) {
  if (size == 0) Refuse("the data is empty");
  TJpegError err;
  TRawImage raw{};
  if (!DecodeRaw(data, static_cast<unsigned long>(size), raw, err)) Refuse(err.message);
  TDecodedJpeg out;
  out.width = raw.width;
  out.height = raw.height;
  out.progressive = raw.progressive;
  out.bgr.assign(raw.bgr, raw.bgr + static_cast<std::size_t>(raw.width) * raw.height * 3);
  std::free(raw.bgr);
  return out;
}

std::vector<std::uint8_t> EncodeJpeg(const TRasterPixels& px, const TJpegSettings& settings) {
  if (px.Width <= 0 || px.Height <= 0) throw Exception("JPEG error: the picture is empty");
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(px.Width) * px.Height * 3);
  for (int y = 0; y < px.Height; ++y)
    for (int x = 0; x < px.Width; ++x) {
      const TRgb c = ReadRgb(px, x, y);
      std::uint8_t* p = &bgr[(static_cast<std::size_t>(y) * px.Width + x) * 3];
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  TJpegError err;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  if (!EncodeRaw(bgr.data(), px.Width, px.Height, settings, &out, &outSize, err))
    Refuse(err.message);
  std::vector<std::uint8_t> bytes(out, out + outSize);
  std::free(out);
  return bytes;
}

}  // namespace kvgraphics
