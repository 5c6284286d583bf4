#include "card/exit.h"

#include <cstdlib>
#include <utility>

namespace kesto {
namespace {
TExitHandler& Handler() {
  static TExitHandler handler;
  return handler;
}
}  // namespace

void SetExitHandler(TExitHandler handler) { Handler() = std::move(handler); }

void EndProgram(int code) {
  if (Handler()) Handler()(code);
  // A handler that returns (or none at all) leaves the runtime's exit: static destructors run
  // and the application destroys its forms.
  std::exit(code);
}

}  // namespace kesto
