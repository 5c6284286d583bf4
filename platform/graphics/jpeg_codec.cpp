#include "platform/graphics/jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <jpeglib.h>

#include "platform/core/exception.h"
#include "platform/graphics/bmp_codec.h"
#include "platform/graphics/pixel_codec.h"

namespace kvgraphics {

namespace {

// Only plain C data lives in the functions that call setjmp, so a jump back skips no
// destructor.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings are about damaged data: bytes before a marker, a premature end, a bad Huffman code,
// an inconsistent progression. Viewers show what libjpeg makes of such a picture (a cut file
// keeps the rows that arrived), and so does this reader; only a flood of them, the mark of data
// made to be slow, ends the decoding.
constexpr int kMaxWarnings = 1000;

extern "C" void JpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  if (++err->mgr.num_warnings <= kMaxWarnings) return;
  std::snprintf(err->message, sizeof err->message, "Too many errors in the data (more than %d)",
                kMaxWarnings);
  std::longjmp(err->jump, 1);
}

// Each scan of a progressive picture is a pass over all of its coefficients, so a small file of
// many tiny scans claiming a large picture costs minutes. Encoders write about ten scans; more
// than kMaxScans are refused, and so is a picture whose scans together would visit more than
// kMaxWork coefficients (thirty scans of a 20-megapixel colour picture stay inside it).
constexpr int kMaxScans = 100;
constexpr long long kMaxWork = 1LL << 31;

extern "C" void JpegLimitWork(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  if (d->input_scan_number > kMaxScans) {
    std::snprintf(err->message, sizeof err->message, "Too many scans (more than %d)", kMaxScans);
    std::longjmp(err->jump, 1);
  }
  const long long coefficients =
      static_cast<long long>(d->image_width) * d->image_height * d->num_components;
  if (coefficients * d->input_scan_number > kMaxWork) {
    std::snprintf(err->message, sizeof err->message,
                  "Too much work (%d scans of a %u x %u picture)", d->input_scan_number,
                  d->image_width, d->image_height);
    std::longjmp(err->jump, 1);
  }
}

void InitError(JpegError& err) {
  jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegEmitMessage;
  err.message[0] = 0;
}

// One decompression from header to last row. The functions that call setjmp hold only plain C
// data, so a jump back skips no destructor; the pixel buffer belongs to the caller.
struct JpegDecoder {
  jpeg_decompress_struct cinfo;
  jpeg_progress_mgr progress;
  JpegError err;
  bool created = false;
  bool cmyk = false;      // decoded as CMYK (or YCCK turned CMYK), converted to BGR here
  bool inverted = false;  // CMYK stored inverted, as an Adobe marker announces
};

// Reads the header and chooses the output. Returns false with err.message set.
bool ReadHeader(JpegDecoder& d, const unsigned char* data, unsigned long size) {
  InitError(d.err);
  d.cinfo.err = &d.err.mgr;
  d.progress = {};
  d.progress.progress_monitor = JpegLimitWork;
  if (setjmp(d.err.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  d.cinfo.progress = &d.progress;
  jpeg_mem_src(&d.cinfo, data, size);
  jpeg_read_header(&d.cinfo, TRUE);
  const long long pixels = static_cast<long long>(d.cinfo.image_width) * d.cinfo.image_height;
  // A claimed size out of all proportion to the data is refused before anything is allocated.
  if (d.cinfo.image_width > static_cast<unsigned>(kMaxBitmapSide) ||
      d.cinfo.image_height > static_cast<unsigned>(kMaxBitmapSide) || pixels > kMaxBitmapPixels ||
      pixels > static_cast<long long>(size) * 4096 + (1 << 22)) {
    std::snprintf(d.err.message, sizeof d.err.message, "Image too large (%u x %u)",
                  d.cinfo.image_width, d.cinfo.image_height);
    return false;
  }
  d.cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
  d.inverted = d.cmyk && d.cinfo.saw_Adobe_marker;
  d.cinfo.out_color_space = d.cmyk ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_calc_output_dimensions(&d.cinfo);
  return true;
}

// Decodes every row into `bgr` (output_width × output_height × 3 bytes); a CMYK picture goes
// through `row` (4 bytes a pixel) and is turned into BGR here. Returns false with err.message
// set.
bool ReadRows(JpegDecoder& d, unsigned char* bgr, unsigned char* row) {
  if (setjmp(d.err.jump)) return false;
  jpeg_start_decompress(&d.cinfo);
  const std::size_t pitch = static_cast<std::size_t>(d.cinfo.output_width) * 3;
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    unsigned char* out = bgr + pitch * d.cinfo.output_scanline;
    JSAMPROW target = d.cmyk ? row : out;
    if (jpeg_read_scanlines(&d.cinfo, &target, 1) != 1) break;
    if (!d.cmyk) continue;
    for (JDIMENSION x = 0; x < d.cinfo.output_width; ++x) {
      const unsigned char* p = row + 4 * x;
      // Ink is taken away from white. Stored inverted, a value is already the light that the
      // ink lets through; otherwise it is the amount of ink.
      const unsigned c = d.inverted ? p[0] : 255u - p[0];
      const unsigned m = d.inverted ? p[1] : 255u - p[1];
      const unsigned y = d.inverted ? p[2] : 255u - p[2];
      const unsigned k = d.inverted ? p[3] : 255u - p[3];
      out[3 * x] = static_cast<unsigned char>((y * k + 127) / 255);
      out[3 * x + 1] = static_cast<unsigned char>((m * k + 127) / 255);
      out[3 * x + 2] = static_cast<unsigned char>((c * k + 127) / 255);
    }
  }
  jpeg_finish_decompress(&d.cinfo);
  return true;
}

// Returns false with err.message set. On success *out is a malloc'd buffer of *outSize bytes.
bool EncodeRaw(const unsigned char* bgr, int width, int height, const JpegSettings& s,
               unsigned char** out, unsigned long* outSize, JpegError& err) {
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

[[noreturn]] void Refuse(const char* why) { throw Exception(std::string("JPEG error: ") + why); }

}  // namespace

DecodedJpeg DecodeJpeg(const std::uint8_t* data, std::size_t size) {
  if (size == 0) Refuse("the data is empty");
  JpegDecoder d;
  struct Destroy {
    JpegDecoder& d;
    ~Destroy() {
      if (d.created) jpeg_destroy_decompress(&d.cinfo);
    }
  } destroy{d};
  if (!ReadHeader(d, data, static_cast<unsigned long>(size))) Refuse(d.err.message);
  DecodedJpeg out;
  out.width = static_cast<int>(d.cinfo.output_width);
  out.height = static_cast<int>(d.cinfo.output_height);
  out.progressive = jpeg_has_multiple_scans(&d.cinfo);
  out.bgr.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  std::vector<unsigned char> row(d.cmyk ? static_cast<std::size_t>(out.width) * 4 : 0);
  if (!ReadRows(d, out.bgr.data(), row.data())) Refuse(d.err.message);
  return out;
}

std::vector<std::uint8_t> EncodeJpeg(const RasterPixels& px, const JpegSettings& settings) {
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
  JpegError err;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  if (!EncodeRaw(bgr.data(), px.Width, px.Height, settings, &out, &outSize, err))
    Refuse(err.message);
  const std::unique_ptr<unsigned char, decltype(&std::free)> owned(out, &std::free);
  return std::vector<std::uint8_t>(out, out + outSize);
}

}  // namespace kvgraphics
