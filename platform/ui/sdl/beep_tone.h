// The bell of real runs: a short tone mixed into the program's audio output (silent when there
// is no sound device).
#pragma once

namespace kvplatform::ui {
void PlayBeepTone();
}
