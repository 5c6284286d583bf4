/*
 * Keeps a picture and draws it at its own size, centred or stretched. The setters and the
 * picture's own change notice lead to PictureChanged, which updates the control's size and opacity
 * and asks for a repaint; Paint then places the picture by DestRect.
 */
#include "platform/ui/forms/image.h"

#include "platform/core/exception.h"

TImage::TImage(TComponent* AOwner)
    : TGraphicControl(AOwner), picture_(std::make_unique<TPicture>()) {
  controlStyle_ << csReplicatable;
  SetBounds(0, 0, 105, 105);
  picture_->OnChange = [this] { PictureChanged(); };
}

// The picture is destroyed after this body, so its notices must no longer reach the control.
TImage::~TImage() { picture_->OnChange = nullptr; }

TCanvas* TImage::Canvas() {
  if (!picture_->Graphic()) picture_->Bitmap()->SetSize(Width(), Height());
  auto* bitmap = dynamic_cast<TBitmap*>(picture_->Graphic());
  if (!bitmap) throw Exception("Can only modify an image if it contains a bitmap");
  return bitmap->Canvas();
}

void TImage::SetAutoSize(bool value) {
  autoSize_ = value;
  PictureChanged();
}

void TImage::SetStretch(bool value) {
  if (value == stretch_) return;
  stretch_ = value;
  PictureChanged();
}

void TImage::SetCenter(bool value) {
  if (value == center_) return;
  center_ = value;
  PictureChanged();
}

void TImage::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  PictureChanged();
}

void TImage::PictureChanged() {
  // Setting the bitmap's transparency below notifies again: one round is enough.
  if (changing_) return;
  changing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{changing_};

  if (autoSize_ && picture_->Width() > 0 && picture_->Height() > 0)
    SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
  if (TGraphic* graphic = picture_->Graphic()) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic)) bitmap->SetTransparent(transparent_);
    // A 100 by 100 picture in a 105 by 105 control leaves a strip bare, so the control is not
    // marked opaque.
    const bool covers = stretch_ || (graphic->Width() >= Width() && graphic->Height() >= Height());
    if (!graphic->Transparent() && covers) controlStyle_ << csOpaque;
    else controlStyle_ >> csOpaque;
  } else {
    controlStyle_ >> csOpaque;
  }
  // A change notice raised while painting must not ask for another paint.
  if (!drawing_) Invalidate();
}

TRect TImage::DestRect() const {
  const int w = picture_->Width(), h = picture_->Height();
  TRect r = stretch_ ? ClientRect() : TRect(0, 0, w, h);
  // A width of 65 in 105 starts at 20; one of 125 starts at -10 and loses both edges equally.
  if (center_ && !stretch_) r.Offset((Width() - w) / 2, (Height() - h) / 2);
  return r;
}

void TImage::Paint() {
  const TGraphic* graphic = picture_->Graphic();
  if (!graphic || graphic->Empty()) return;
  drawing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{drawing_};
  // Qualified because this class's own Canvas() is the bitmap's, not the window's.
  TCanvas* window = TGraphicControl::Canvas();
  const TRect dest = DestRect();
  if (dest.Width() == graphic->Width() && dest.Height() == graphic->Height())
    window->Draw(dest.Left, dest.Top, graphic);
  else window->StretchDraw(dest, graphic);
}
