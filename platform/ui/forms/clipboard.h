// The clipboard's text (the desktop's clipboard under SDL; the process's own when headless).
#pragma once

#include <string>

class TClipboard {
 public:
  std::string AsText() const;
  void SetAsText(const std::string& utf8);
  bool HasText() const { return !AsText().empty(); }
  void Clear() { SetAsText({}); }
};

// The program's clipboard object.
TClipboard* Clipboard();
