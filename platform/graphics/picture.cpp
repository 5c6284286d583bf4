/*
 * Holds one graphic at a time and passes its change notices on to the picture's own listener.
 * Every replacement goes through Adopt, while assigning and loading first finish a separate
 * object, so an exception on the way leaves the held graphic in place.
 */
#include "platform/graphics/picture.h"

#include <algorithm>
#include <cctype>

#include "platform/core/exception.h"

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Adopt(std::unique_ptr<TGraphic> graphic) {
  // The previous graphic is destroyed here, so pointers got earlier from Graphic() or Bitmap()
  // dangle.
  graphic_ = std::move(graphic);
  // The hook keeps this object's address, which holds because a TPicture cannot be copied.
  if (graphic_) graphic_->OnChange = [this] { Changed(); };
  Changed();
}

TBitmap* TPicture::Bitmap() {
  if (auto* b = dynamic_cast<TBitmap*>(graphic_.get())) return b;
  Adopt(std::make_unique<TBitmap>());
  return static_cast<TBitmap*>(graphic_.get());
}

void TPicture::Assign(const TGraphic* graphic) {
  if (!graphic) return Adopt(nullptr);
  // Assigning the held graphic to itself changes nothing and sends no notice.
  if (graphic == graphic_.get()) return;
  if (auto* j = dynamic_cast<const TJPEGImage*>(graphic)) {
    // A copy of the JPEG keeps its encoded form: go through its bytes.
    TMemoryStream bytes;
    j->SaveToStream(bytes);
    bytes.SetPosition(0);
    auto copy = std::make_unique<TJPEGImage>();
    copy->LoadFromStream(bytes);
    return Adopt(std::move(copy));
  }
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(*graphic);
  Adopt(std::move(copy));
}

void TPicture::LoadFromFile(const std::string& path) {
  // "A.JPG" gives ".jpg" after lowering; a path without a dot gives an empty extension and is
  // tried as a bitmap.
  std::string ext = path.substr(
      std::min(path.size(), path.rfind('.') == std::string::npos ? path.size() : path.rfind('.')));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::unique_ptr<TGraphic> graphic;
  if (ext == ".jpg" || ext == ".jpeg") graphic = std::make_unique<TJPEGImage>();
  else graphic = std::make_unique<TBitmap>();
  graphic->LoadFromFile(path);
  Adopt(std::move(graphic));
}

void TPicture::SaveToFile(const std::string& path) const {
  if (!graphic_) throw Exception("Cannot save an empty picture");
  graphic_->SaveToFile(path);
}
