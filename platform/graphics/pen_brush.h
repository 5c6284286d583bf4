// The canvas's drawing tools: the brush that fills areas and text backgrounds, and the pen that
// outlines shapes and draws lines.
#pragma once

#include <functional>

#include "platform/graphics/color.h"

enum TBrushStyle { bsSolid, bsClear };
enum TPenStyle { psSolid, psClear };

class TBrush {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor c) {
    color_ = c;
    Changed();
  }
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle s) {
    style_ = s;
    Changed();
  }
  void Assign(const TBrush& o) {
    color_ = o.color_;
    style_ = o.style_;
    Changed();
  }
  std::function<void()> OnChange;

 private:
  void Changed() {
    if (OnChange) OnChange();
  }
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
};

class TPen {
 public:
  TColor Color() const { return color_; }
  void SetColor(TColor c) {
    color_ = c;
    Changed();
  }
  int Width() const { return width_; }
  void SetWidth(int w) {
    width_ = w < 1 ? 1 : w;
    Changed();
  }
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle s) {
    style_ = s;
    Changed();
  }
  void Assign(const TPen& o) {
    color_ = o.color_;
    width_ = o.width_;
    style_ = o.style_;
    Changed();
  }
  std::function<void()> OnChange;

 private:
  void Changed() {
    if (OnChange) OnChange();
  }
  TColor color_ = clBlack;
  int width_ = 1;
  TPenStyle style_ = psSolid;
};
