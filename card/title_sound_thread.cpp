/*
 * Starts one tune from a worker thread, through the main form.
 */
#include "card/title_sound_thread.h"

#include "card/kestoUnit1.h"

TThreadPtr<TTitleSoundThread> TitleSoundThread;

void TTitleSoundThread::Execute() { Form1->KorvaneMidi1->Play("qv_tune", false); }
