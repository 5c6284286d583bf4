// korvane-card: the New Year greeting card.
#include "card/kestoCard.h"

int main() { return WinMain(); }
