/*
 * Makes one Play call on a worker thread, with the arguments stored at construction.
 */
#include "card/title_sound_thread.h"

ThreadPtr<TTitleSoundThread> TitleSoundThread;

void TTitleSoundThread::Execute() { FMidi->Play(FName, FLoop); }
