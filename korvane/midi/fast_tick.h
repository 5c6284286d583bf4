// The tick's fast path: a track's run of plain channel events that have fallen due is decoded
// and queued in one tight loop, instead of event by event through the general steps that handle
// every kind of event and every way a track can end. Both give the same messages in the same
// order; tests switch the fast path off to compare them.
#pragma once

namespace KorvaneMidiSystem {

// On by default; process-wide, read at every tick.
void SetFastTickEnabled(bool enabled);
bool FastTickEnabled();

}  // namespace KorvaneMidiSystem
