/*
 * Turns a finished canvas into bitmap or JPEG bytes in memory, which WriteFile then puts on disk.
 * The bitmap encoders share BmpHeaders and append rows from the bottom up, padded to four bytes. A
 * 16-colour bitmap takes two steps: Quantise16 makes the palette and one index per pixel, and
 * EncodeBmp4 needs both from the same call, with that canvas's width and height.
 */
#include "card/resources/gen/imagefiles.h"

#include <cstdio>
// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace cardgen {
namespace {

void Put16(std::vector<std::uint8_t>& o, std::uint32_t v) {
  o.push_back(v & 0xFF);
  o.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<std::uint8_t>& o, std::uint32_t v) {
  Put16(o, v & 0xFFFF);
  Put16(o, v >> 16);
}

// BITMAPFILEHEADER and BITMAPINFOHEADER for a bottom-up picture.
std::vector<std::uint8_t> BmpHeaders(int w, int h, int bits, int paletteEntries,
                                     std::uint32_t imageSize) {
  // The pixels start after both headers and the palette, at four bytes an entry: at 54 for 24-bit,
  // at 118 for 16 colours.
  const std::uint32_t offset = 14 + 40 + 4 * paletteEntries;
  std::vector<std::uint8_t> o{'B', 'M'};
  Put32(o, offset + imageSize);
  Put32(o, 0);
  Put32(o, offset);
  Put32(o, 40);
  Put32(o, static_cast<std::uint32_t>(w));
  Put32(o, static_cast<std::uint32_t>(h));
  Put16(o, 1);
  Put16(o, static_cast<std::uint32_t>(bits));
  Put32(o, 0);  // BI_RGB
  Put32(o, imageSize);
  Put32(o, 3780);  // 96 dpi
  Put32(o, 3780);
  Put32(o, static_cast<std::uint32_t>(paletteEntries));
  Put32(o, 0);
  return o;
}

// Squared distance, with green weighing most as it does to the eye. The weights add up to 1, so
// greys 15 apart give 225 and pass Quantise16's threshold of 200, while greys 14 apart give 196
// and do not.
float Dist2(Rgb a, Rgb b) {
  const float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr * 0.30f + dg * dg * 0.59f + db * db * 0.11f;
}

}  // namespace

Palette16 Quantise16(const Canvas& c, const std::vector<Rgb>& fixed,
                     std::vector<std::uint8_t>& indices) {
  const int n = c.Width() * c.Height();
  std::vector<Rgb> centre(fixed.begin(), fixed.end());
  // Seed the free entries with pixels spread evenly through the picture, skipping near-fixed ones.
  for (int i = 0; static_cast<int>(centre.size()) < 16 && i < n; i += 97) {
    const Rgb p = c.At(i % c.Width(), i / c.Width());
    bool far = true;
    for (const Rgb& q : centre) far = far && Dist2(p, q) > 200;
    if (far) centre.push_back(p);
  }
  while (centre.size() < 16) centre.push_back(fixed.empty() ? Rgb{} : fixed[0]);
  indices.assign(n, 0);
  for (int iter = 0; iter < 12; ++iter) {
    std::vector<Rgb> sum(16);
    std::vector<int> count(16, 0);
    for (int i = 0; i < n; ++i) {
      const Rgb p = c.At(i % c.Width(), i / c.Width());
      int best = 0;
      float bestD = std::numeric_limits<float>::max();
      for (int k = 0; k < 16; ++k) {
        const float d = Dist2(p, centre[k]);
        // Strictly less, so a tie goes to the lowest index: spare entries that repeat the first
        // fixed colour win no pixels.
        if (d < bestD) bestD = d, best = k;
      }
      indices[i] = static_cast<std::uint8_t>(best);
      sum[best] = Add(sum[best], p);
      ++count[best];
    }
    // Only the free entries move to the mean of their pixels. One that won none stays put, which
    // also avoids a division by zero. With 16 fixed colours nothing moves and each pass gives the
    // same result.
    for (int k = static_cast<int>(fixed.size()); k < 16; ++k)
      if (count[k]) centre[k] = Scale(sum[k], 1.0f / count[k]);
  }
  Palette16 pal;
  for (int k = 0; k < 16; ++k)
    pal.colours[k] = {static_cast<std::uint8_t>(std::lround(std::clamp(centre[k].r, 0.f, 255.f))),
                      static_cast<std::uint8_t>(std::lround(std::clamp(centre[k].g, 0.f, 255.f))),
                      static_cast<std::uint8_t>(std::lround(std::clamp(centre[k].b, 0.f, 255.f)))};
  return pal;
}

std::vector<std::uint8_t> EncodeBmp24(const Canvas& c) {
  const int w = c.Width(), h = c.Height();
  // Rounds up to a multiple of four: 45 pixels need 135 bytes and take 136.
  const int stride = (w * 3 + 3) & ~3;
  std::vector<std::uint8_t> o = BmpHeaders(w, h, 24, 0, static_cast<std::uint32_t>(stride * h));
  const std::vector<std::uint8_t> rgb = c.ToRgb8();
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      o.insert(o.end(), {p[2], p[1], p[0]});
    }
    for (int pad = w * 3; pad < stride; ++pad) o.push_back(0);
  }
  return o;
}

std::vector<std::uint8_t> EncodeBmp4(int w, int h, const Palette16& pal,
                                     const std::vector<std::uint8_t>& indices) {
  // Two pixels share a byte and an odd last one takes its own: 45 pixels need 23 bytes, padded to
  // 24.
  const int stride = ((w + 1) / 2 + 3) & ~3;
  std::vector<std::uint8_t> o = BmpHeaders(w, h, 4, 16, static_cast<std::uint32_t>(stride * h));
  for (const auto& c : pal.colours) o.insert(o.end(), {c[2], c[1], c[0], 0});
  for (int y = h - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(stride, 0);
    for (int x = 0; x < w; ++x) {
      const std::uint8_t v = indices[static_cast<std::size_t>(y) * w + x] & 0x0F;
      // The left pixel of a pair goes in the high four bits.
      row[x / 2] |= (x % 2 == 0) ? static_cast<std::uint8_t>(v << 4) : v;
    }
    o.insert(o.end(), row.begin(), row.end());
  }
  return o;
}

std::vector<std::uint8_t> EncodeProgressiveJpeg(const Canvas& c, int quality) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  // Compressing to memory cannot meet bad input; libjpeg's own handler (print and exit) is enough
  // for a build tool.
  jpeg_create_compress(&cinfo);
  // Starting from null makes libjpeg allocate the buffer and enlarge it as needed; freeing it is
  // left to this function.
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  jpeg_mem_dest(&cinfo, &mem, &memSize);
  cinfo.image_width = static_cast<JDIMENSION>(c.Width());
  cinfo.image_height = static_cast<JDIMENSION>(c.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; quality and progression
  // then adjust the defaults.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const std::vector<std::uint8_t> rgb = c.ToRgb8();
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row =
        const_cast<JSAMPLE*>(&rgb[static_cast<std::size_t>(cinfo.next_scanline) * c.Width() * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // Pointer and size are final only once jpeg_finish_compress has flushed the last bytes.
  std::vector<std::uint8_t> out(mem, mem + memSize);
  jpeg_destroy_compress(&cinfo);
  std::free(mem);
  return out;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  // The result is kept so that the file is closed even after a short write. Closing can fail too,
  // when buffered bytes are flushed.
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

}  // namespace cardgen
