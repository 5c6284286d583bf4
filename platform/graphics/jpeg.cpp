/*
 * Keeps a 24-bit bitmap for size and drawing beside the encoded bytes it was loaded from. Loading
 * decodes at once and fills both. Assigning a bitmap empties the bytes, which is what makes a
 * later save encode the pixels.
 */
#include "platform/graphics/jpeg.h"

#include <cstring>

#include "platform/core/resources.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/jpeg_codec.h"

TJPEGImage::TJPEGImage() : bitmap_(std::make_unique<TBitmap>()) {
  bitmap_->SetPixelFormat(pf24bit);
}

TJPEGImage::~TJPEGImage() = default;

int TJPEGImage::Width() const { return bitmap_->Width(); }
int TJPEGImage::Height() const { return bitmap_->Height(); }

const TBitmap& TJPEGImage::Bitmap() const { return *bitmap_; }

void TJPEGImage::Assign(const TBitmap& source) {
  bitmap_->Assign(source);
  bitmap_->SetPixelFormat(pf24bit);
  data_.clear();
  progressive_ = false;
  Changed();
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) const { bitmap_->Draw(canvas, rect); }

void TJPEGImage::LoadFromStream(TStream& stream) {
  std::vector<std::uint8_t> bytes = stream.ReadAll();
  const kvgraphics::DecodedJpeg decoded = kvgraphics::DecodeJpeg(bytes.data(), bytes.size());
  // Built aside, so an exception from decoding or copying leaves the current picture unchanged.
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetSize(decoded.width, decoded.height);
  // Decoded rows are packed without padding: at width 5 a row takes 15 bytes and row 2 starts at
  // byte 30.
  const std::size_t rowBytes = static_cast<std::size_t>(decoded.width) * 3;
  for (int y = 0; y < decoded.height; ++y)
    std::memcpy(bitmap->ScanLine(y), decoded.bgr.data() + rowBytes * y, rowBytes);
  bitmap_ = std::move(bitmap);
  data_ = std::move(bytes);
  progressive_ = decoded.progressive;
  Changed();
}

void TJPEGImage::SaveToStream(TStream& stream) const {
  // Loaded bytes go out as they came, without a second lossy pass; the encoding settings have no
  // effect here.
  if (!data_.empty()) {
    stream.Write(data_.data(), static_cast<std::int64_t>(data_.size()));
    return;
  }
  kvgraphics::JpegSettings settings;
  settings.quality = CompressionQuality;
  settings.progressive = ProgressiveEncoding;
  settings.grayscale = Grayscale;
  // Throws for a picture without pixels, before anything is written.
  const std::vector<std::uint8_t> bytes = kvgraphics::EncodeJpeg(bitmap_->View(), settings);
  stream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void TJPEGImage::LoadFromResourceName(std::string_view name) {
  TResourceStream stream("JPEG", name);
  LoadFromStream(stream);
}
