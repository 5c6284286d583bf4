// The framework's picture holder (what an image control shows): one graphic, a bitmap or a
// JPEG, with loading by file type and a change notification.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/graphic.h"
#include "platform/graphics/jpeg.h"

class TPicture {
 public:
  TPicture();
  ~TPicture();
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  // The graphic held, or nullptr when empty.
  TGraphic* Graphic() const { return graphic_.get(); }
  // The picture as a bitmap: a held bitmap, or a new empty one replacing any other graphic
  // (as the framework does).
  TBitmap* Bitmap();
  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }

  // Copies a graphic (nullptr empties the picture).
  void Assign(const TGraphic* graphic);
  void Assign(const TPicture& other) { Assign(other.Graphic()); }
  // ".bmp" loads a bitmap, ".jpg"/".jpeg" a JPEG (other names are tried as bitmaps).
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

  std::function<void()> OnChange;

 private:
  void Adopt(std::unique_ptr<TGraphic> graphic);
  void Changed() {
    if (OnChange) OnChange();
  }

  std::unique_ptr<TGraphic> graphic_;
};
