// The framework's JPEG picture on libjpeg: decodes baseline and progressive files, draws
// through a decoded bitmap, and encodes (optionally progressive) from a bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/graphic.h"

class TBitmap;

class TJPEGImage : public TGraphic {
 public:
  TJPEGImage();
  ~TJPEGImage() override;
  TJPEGImage(const TJPEGImage&) = delete;
  TJPEGImage& operator=(const TJPEGImage&) = delete;

  int Width() const override;
  int Height() const override;

  // Encoding settings used by SaveToStream after Assign from a bitmap.
  int CompressionQuality = 90;  // 1..100
  bool ProgressiveEncoding = false;
  bool Grayscale = false;

  // The decoded picture as a 24-bit bitmap (decoded on first use).
  const TBitmap& Bitmap() const;

  // Takes a bitmap's pixels; the next save encodes them.
  void Assign(const TBitmap& source);

  void Draw(TCanvas& canvas, const TRect& rect) const override;
  // Corrupt or unsupported data raises Exception with libjpeg's reason.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;
  using TGraphic::LoadFromFile;
  using TGraphic::SaveToFile;
  // A program resource of type "JPEG" (name compared without regard to case).
  void LoadFromResourceName(std::string_view name);

  // True when the loaded data was a progressive JPEG.
  bool Progressive() const { return progressive_; }

 private:
  std::unique_ptr<TBitmap> bitmap_;
  std::vector<std::uint8_t> data_;  // the encoded bytes as loaded or last saved
  bool progressive_ = false;
};
