// What every part of the converter shares: its error, and names made fit for the records and
// for messages.
//
// Thread contract: none.
#pragma once

#include <stdexcept>
#include <string>

namespace kvxconv {

// A model that cannot be read or written; the text names the file and the reason
// ("cannot read m.obj: No such file or directory").
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A record name of at most 31 bytes of Shift_JIS made from UTF-8 `name`: control characters
// and characters without a Shift_JIS form become '_', a longer name is cut at a character
// boundary.
std::string FitName(const std::string& name);

// `text` in single quotes for a message, control characters shown as \xNN so that no name can
// write a line of its own.
std::string Quoted(const std::string& text);

}  // namespace kvxconv
