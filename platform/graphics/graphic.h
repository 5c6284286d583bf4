// The framework's picture base: something with a size that draws itself on a canvas and loads
// from and saves to a stream. TBitmap and TJPEGImage derive from it.
#pragma once

#include <functional>
#include <string>

#include "platform/core/streams.h"
#include "platform/graphics/geometry.h"

class TCanvas;

class TGraphic {
 public:
  virtual ~TGraphic() = default;

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  bool Empty() const { return Width() == 0 || Height() == 0; }
  virtual bool Transparent() const { return false; }

  // Draws the whole picture scaled into `rect` of the canvas.
  virtual void Draw(TCanvas& canvas, const TRect& rect) const = 0;

  // Loaders raise Exception (or EFOpenError/EReadError) on data they cannot read and leave the
  // picture unchanged then. LoadFromFile's messages end with the file's name.
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) const = 0;
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

  // Called after the picture's size or pixels change.
  std::function<void()> OnChange;

 protected:
  void Changed() {
    if (OnChange) OnChange();
  }
};
