// The library's media devices for the form framework's media player: "Sequencer" plays Standard
// MIDI Files through TKorvaneMidi, "WaveAudio" plays WAVE files streamed through TKorvaneSound.
// A file goes to the device whose format its first bytes show ("MThd", or a RIFF file of type
// "RMID"; a RIFF file of type "WAVE"), whatever its name ends with.
#pragma once

namespace KorvaneMedia {

// Registers both kinds with the media player (once; later calls do nothing new).
void InstallMediaDevices();

}  // namespace KorvaneMedia
