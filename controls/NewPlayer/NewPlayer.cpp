#include "controls/NewPlayer/NewPlayer.h"

#include <filesystem>

#include "korvane/media/kvmedia.h"
#include "platform/core/component.h"

TNewPlayer::TNewPlayer(TComponent* AOwner) : TMediaPlayer(AOwner) {
  KorvaneMedia::InstallMediaDevices();
  SetHeight(21);
}

TNewPlayer::~TNewPlayer() { FLastFile.clear(); }

bool TNewPlayer::Play(std::string name) {
  if (name == FLastFile) {
    // The replay path: the open device plays again (or answers as a closed device does).
    TMediaPlayer::Play();
    return true;
  }
  std::error_code error;
  if (!std::filesystem::exists(name, error)) return false;
  TMediaPlayer::Close();
  FileName = name;
  TMediaPlayer::Open();
  FLastFile = name;
  TMediaPlayer::Play();
  return true;
}

namespace NewPlayer {
void Register() { kvplatform::RegisterComponents("Samples", {"TNewPlayer"}); }
}  // namespace NewPlayer
