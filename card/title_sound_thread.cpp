#include "card/title_sound_thread.h"

TThreadPtr<TTitleSoundThread> TitleSoundThread;

void TTitleSoundThread::Execute() { FMidi->Play(FName, FLoop); }
