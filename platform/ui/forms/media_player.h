// The framework's media player: a bar of buttons (play, pause, stop, next, prev, step, back,
// record, eject) that drives a media device opened by file name, and the same operations for
// programs (Open, Play, Pause, Stop, Rewind, Position and Length in milliseconds, Mode).
//
// Devices are kinds registered by name with a test of the file's first bytes; Open picks the
// kind whose test the file's content passes, so a file is played by what it holds whatever its
// extension says. The library's sequencer and sound player register the "Sequencer" (Standard
// MIDI Files) and "WaveAudio" (WAVE) kinds (korvane/media/kvmedia.h); a program may register
// others.
//
// When playing ends by itself and Notify was set before the command, OnNotify runs on the
// user-interface thread with NotifyValue nvSuccessful; Notify applies to one command and is then
// cleared. A command the device refuses raises EMCIDeviceError with the reason, leaves Error and
// ErrorMessage set, and leaves nothing half open.
//
// Keys, when the bar has the focus: Left and Right move between the visible buttons, Space or
// Enter presses the highlighted one, which shows the focus rectangle. Each button's tooltip is
// its name. User-interface thread only; devices report to it through
// Application->Post.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/exception.h"
#include "platform/ui/forms/control.h"

enum TMPBtnType { btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject };
// A set of buttons, one bit a button: MPButtons({btPlay, btStop}).
unsigned MPButtons(std::initializer_list<TMPBtnType> buttons);
inline constexpr unsigned kAllMPButtons = 0x1FF;

enum TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };
enum TMPNotifyValues { nvSuccessful, nvSuperseded, nvAborted, nvFailure };

class EMCIDeviceError : public Exception {
 public:
  using Exception::Exception;
};

namespace kvplatform::media {

// One open medium. Times are milliseconds from the start of the medium.
class Device {
 public:
  virtual ~Device() = default;
  virtual std::uint32_t Length() = 0;
  virtual std::uint32_t Position() = 0;
  // Plays from the current position.
  virtual void Play() = 0;
  // Stops where it is; Play goes on from there.
  virtual void Pause() = 0;
  // Stops; a device that cannot pause goes back to the start.
  virtual void Stop() = 0;
  virtual void Seek(std::uint32_t ms) = 0;
  virtual bool CanPause() const = 0;
  // Whether Seek takes a position other than the start.
  virtual bool CanSeek() const = 0;
  // True once a Play has run to the medium's end by itself.
  virtual bool Ended() = 0;
};

struct DeviceKind {
  std::string name;  // "Sequencer", "WaveAudio"
  // Whether the file's first bytes (up to 64) are this kind's.
  std::function<bool(std::span<const std::uint8_t> head)> recognises;
  // Opens the file on the window `owner`; raises Exception with the device's reason.
  std::function<std::unique_ptr<Device>(const std::string& fileName, HWND owner)> open;
};

// Adds (or replaces, by name) a kind of device.
void RegisterDeviceKind(DeviceKind kind);
// The kind the file's content belongs to; "" when none recognises it.
std::string DeviceKindOf(std::span<const std::uint8_t> head);

}  // namespace kvplatform::media

using TMPNotifyEvent = std::function<void(TObject* Sender)>;
using TMPBtnEvent = std::function<void(TObject* Sender, TMPBtnType Button, bool& DoDefault)>;

class TMediaPlayer : public TGraphicControl {
 public:
  explicit TMediaPlayer(TComponent* AOwner);
  ~TMediaPlayer() override;

  std::string FileName;
  // Set before a command to hear, through OnNotify, how the command ends.
  bool Notify = false;
  bool Wait = false;
  TMPNotifyEvent OnNotify;
  // A button was pressed; DoDefault false stops the button's own action.
  TMPBtnEvent OnClick;
  TMPNotifyValues NotifyValue() const { return notifyValue_; }

  void Open();
  void Close();
  void Play();
  void Pause();
  void Stop();
  void Rewind();
  void Next();
  void Previous();
  void Step();
  void Back();
  void Eject();

  TMPModes Mode();
  std::uint32_t Position();
  void SetPosition(std::uint32_t ms);
  std::uint32_t Length();
  std::string DeviceType() const { return deviceKind_; }
  // 0 after a command that worked, else 1 with ErrorMessage telling why.
  int Error() const { return error_.empty() ? 0 : 1; }
  std::string ErrorMessage() const {
    return error_.empty() ? "The specified command was carried out." : error_;
  }

  unsigned VisibleButtons() const { return visible_; }
  void SetVisibleButtons(unsigned buttons);
  unsigned EnabledButtons() const { return enabled_; }
  void SetEnabledButtons(unsigned buttons);
  // When true, the player enables the buttons that fit the device's state after each command.
  bool AutoEnable() const { return autoEnable_; }
  void SetAutoEnable(bool value);

  // The rectangle of a visible button in the control (empty when hidden).
  TRect ButtonRect(TMPBtnType button) const;
  // A button's name, its tooltip: "Play", "Pause", "Stop", "Next", "Previous", "Step", "Back",
  // "Record", "Eject".
  static const char* ButtonName(TMPBtnType button);
  // Over a button, its name (unless the player has a Hint of its own), holding on that button.
  std::string HintAt(TPoint point, TRect& area) const override;

  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(WORD& key, TShiftState shift) override;

 private:
  std::vector<TMPBtnType> Shown() const;
  bool ButtonEnabled(TMPBtnType button);
  void Press(TMPBtnType button);
  void RequireOpen(const char* command);
  void Refuse(const std::string& why);
  void Succeeded();
  void WatchForEnd();
  void CheckEnd();

  std::unique_ptr<kvplatform::media::Device> device_;
  std::string deviceKind_;
  bool playing_ = false;
  bool paused_ = false;
  std::string error_;
  TMPNotifyValues notifyValue_ = nvSuccessful;
  bool notifyPending_ = false;
  unsigned visible_ = kAllMPButtons;
  unsigned enabled_ = kAllMPButtons;
  bool autoEnable_ = true;
  int hot_ = 0;       // highlighted button (an index into Shown()), for the keyboard
  int pressed_ = -1;  // button held down with the mouse
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  UINT timer_ = 0;
};
