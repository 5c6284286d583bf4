// The framework's picture control: shows its Picture (a bitmap or a JPEG) at its top-left corner,
// centred or stretched; AutoSize takes the picture's size; Transparent lets what lies beneath
// show through the bitmap's transparent colour. Its Canvas is the picture bitmap's canvas:
// touching it gives an empty image a bitmap of the control's size.
#pragma once

#include <memory>

#include "platform/graphics/picture.h"
#include "platform/ui/forms/control.h"

class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* AOwner);
  ~TImage() override;

  TPicture* Picture() const { return picture_.get(); }
  // The picture bitmap's canvas; raises Exception when the picture holds another kind of graphic.
  TCanvas* Canvas();

  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool value);
  bool Center() const { return center_; }
  void SetCenter(bool value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);

  void Paint() override;

 private:
  void PictureChanged();
  TRect DestRect() const;

  std::unique_ptr<TPicture> picture_;
  bool autoSize_ = false;
  bool stretch_ = false;
  bool center_ = false;
  bool transparent_ = false;
  bool drawing_ = false;
  bool changing_ = false;
};
