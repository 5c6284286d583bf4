// korvane-card: the New Year greeting card.
#include "card/exit.h"
#include "card/kestoCard.h"

int main() {
  const int code = WinMain();
  kesto::ShutDown();
  return code;
}
