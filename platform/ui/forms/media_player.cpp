/*
 * Plays a media file through a registered device kind and draws the button bar that controls it.
 * Open tests the first bytes of the file against the registry and keeps the device it gets; the
 * commands then drive that device and track its state in playing_ and paused_. Failures go through
 * Refuse, which records the text and throws, while success clears it. A periodic timer posts
 * CheckEnd to the user-interface thread to notice the end of playing. Mouse and keyboard both
 * reach the commands through Press.
 */
#include "platform/ui/forms/media_player.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <optional>

#include "platform/core/immortal.h"
#include "platform/core/mmtimer.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/winuser.h"

// Each button sets the bit at its enum value, so repeats change nothing and an empty list gives 0.
unsigned MPButtons(std::initializer_list<TMPBtnType> buttons) {
  unsigned bits = 0;
  for (TMPBtnType b : buttons) bits |= 1u << b;
  return bits;
}

namespace kvplatform::media {

namespace {

struct Kinds {
  std::mutex lock;
  std::vector<DeviceKind> kinds;  // in registration order
};

Kinds& Registry() {
  static Immortal<Kinds> kinds;
  return kinds.get();
}

}  // namespace

// A kind registered again under the same name replaces the earlier one and moves to the end, so it
// is also asked last.
void RegisterDeviceKind(DeviceKind kind) {
  Kinds& r = Registry();
  std::lock_guard lock(r.lock);
  std::erase_if(r.kinds, [&](const DeviceKind& k) { return k.name == kind.name; });
  r.kinds.push_back(std::move(kind));
}

// The first kind that recognises the bytes wins. The test runs with the lock held, so a recogniser
// must not call back into the registry; the result is a copy, usable after the lock is released.
std::optional<DeviceKind> KindOf(std::span<const std::uint8_t> head) {
  Kinds& r = Registry();
  std::lock_guard lock(r.lock);
  for (const DeviceKind& k : r.kinds)
    if (k.recognises(head)) return k;
  return std::nullopt;
}

std::string DeviceKindOf(std::span<const std::uint8_t> head) {
  const auto k = KindOf(head);
  return k ? k->name : "";
}

}  // namespace kvplatform::media

namespace {

constexpr int kButtonWidth = 29;
// How often the end of playing is looked for.
constexpr UINT kEndCheckMs = 100;

// The first bytes of a file, for the device test; nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> Head(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> head(64);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // A file shorter than 64 bytes gives just what it has, and an empty file an empty vector rather
  // than no result.
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

}  // namespace

TMediaPlayer::TMediaPlayer(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetTabStop(true);
  SetBounds(0, 0, 9 * kButtonWidth, 30);  // wide enough for every button
}

// Clears the flag that posted end checks test, then stops the timer. Unlike Close, it does not
// call OnNotify.
TMediaPlayer::~TMediaPlayer() {
  *alive_ = false;
  if (timer_) timeKillEvent(timer_);
  if (device_) {
    try {
      device_->Stop();
    } catch (const std::exception&) {
      // a device that fails to stop is closed all the same
    }
  }
}

// Does not return: callers go on to use the device or the optional they have just tested, relying
// on the throw.
void TMediaPlayer::Refuse(const std::string& why) {
  error_ = why;
  Invalidate();
  throw EMCIDeviceError(why);
}

void TMediaPlayer::Succeeded() {
  error_.clear();
  Invalidate();
}

void TMediaPlayer::RequireOpen(const char* command) {
  if (!device_)
    Refuse(std::string("The device is not open: ") + command + " cannot be carried out.");
}

void TMediaPlayer::Open() {
  const auto head = Head(FileName);
  if (!head) Refuse("The file \"" + FileName + "\" cannot be opened.");
  const auto kind = kvplatform::media::KindOf(*head);
  if (!kind) Refuse("The file \"" + FileName + "\" is not of a kind any media device plays.");
  // The new device opens first, so a failure leaves the one open before as it was.
  std::unique_ptr<kvplatform::media::Device> device;
  try {
    TCustomForm* form = ParentForm();
    // A player without a parent form opens its device with a null window.
    device = kind->open(FileName, form ? form->Handle() : nullptr);
  } catch (const std::exception& e) {
    Refuse(e.what());
  }
  // The old device goes only now, and a notification still pending for it is reported as aborted
  // before the new device is in place.
  Close();
  device_ = std::move(device);
  deviceKind_ = kind->name;
  Succeeded();
}

void TMediaPlayer::Close() {
  if (timer_) {
    timeKillEvent(timer_);
    timer_ = 0;
  }
  if (device_) {
    try {
      device_->Stop();
    } catch (const std::exception&) {
      // closed all the same
    }
  }
  device_.reset();
  deviceKind_.clear();
  // The state is reset before OnNotify runs, so a handler already sees a closed player and Mode
  // gives mpNotReady.
  playing_ = paused_ = false;
  if (notifyPending_) {  // the command waiting for its end never ends now
    notifyPending_ = false;
    notifyValue_ = nvAborted;
    if (OnNotify) OnNotify(this);
  }
  Succeeded();
}

void TMediaPlayer::Play() {
  RequireOpen("play");
  try {
    if (!paused_ && device_->Ended()) device_->Seek(0);  // played to its end: from the start
    device_->Play();
  } catch (const std::exception& e) {
    Refuse(e.what());
  }
  playing_ = true;
  paused_ = false;
  // An earlier Play still waiting for its end is reported as superseded before this one takes over
  // the notification.
  if (notifyPending_) {
    notifyValue_ = nvSuperseded;
    if (OnNotify) OnNotify(this);
  }
  // Notify counts for one command: it is moved into notifyPending_ and cleared, so the caller sets
  // it again before the next Play that should report.
  notifyPending_ = Notify;
  Notify = false;
  WatchForEnd();
  Succeeded();
}

void TMediaPlayer::Pause() {
  RequireOpen("pause");
  if (!device_->CanPause()) Refuse("The " + deviceKind_ + " device cannot pause.");
  if (paused_) {  // pausing again goes on, as the bar's button does
    Play();
    return;
  }
  // Nothing is playing, so there is nothing to pause; this counts as success. A pending
  // notification survives a pause, since the playing has not ended.
  if (!playing_) return Succeeded();
  try {
    device_->Pause();
  } catch (const std::exception& e) {
    Refuse(e.what());
  }
  playing_ = false;
  paused_ = true;
  Succeeded();
}

// A device that can pause is paused rather than stopped, but paused_ is cleared as well, so Mode
// gives mpStopped and a later Pause does nothing instead of resuming.
void TMediaPlayer::Stop() {
  RequireOpen("stop");
  try {
    if (device_->CanPause()) device_->Pause();
    else device_->Stop();
  } catch (const std::exception& e) {
    Refuse(e.what());
  }
  playing_ = paused_ = false;
  if (notifyPending_) {
    notifyPending_ = false;
    notifyValue_ = nvAborted;
    if (OnNotify) OnNotify(this);
  }
  Succeeded();
}

void TMediaPlayer::Rewind() {
  RequireOpen("rewind");
  try {
    device_->Stop();
    device_->Seek(0);
  } catch (const std::exception& e) {
    Refuse(e.what());
  }
  playing_ = paused_ = false;
  Succeeded();
}

// Seeks with the device stopped and starts it again only if it was playing; a paused player ends
// up stopped at the new place.
void TMediaPlayer::SetPosition(std::uint32_t ms) {
  RequireOpen("seek");
  const bool wasPlaying = playing_;
  try {
    device_->Stop();
    // Targets past the end are cut to the length: a Step from 2950 in a medium of 3000 asks for
    // 3050 and lands on 3000.
    device_->Seek(std::min(ms, device_->Length()));
    if (wasPlaying) device_->Play();
  } catch (const std::exception& e) {
    Refuse(e.what());
  }
  paused_ = false;
  Succeeded();
}

// A medium of one track: next goes to its end, previous to its start; a step is a tenth of a
// second, as a frame of sound is.
void TMediaPlayer::Next() { SetPosition(Length()); }
void TMediaPlayer::Previous() { SetPosition(0); }
void TMediaPlayer::Step() { SetPosition(Position() + 100); }
// The positions are unsigned, so 60 - 100 would wrap to a huge value; anything up to 100 goes to
// 0.
void TMediaPlayer::Back() { SetPosition(Position() > 100 ? Position() - 100 : 0); }

void TMediaPlayer::Eject() {
  RequireOpen("eject");
  Refuse("The " + deviceKind_ + " device has nothing to eject.");
}

// Looks for the end first, so the answer does not lag behind the timer. This means that asking for
// the mode can itself call OnNotify.
TMPModes TMediaPlayer::Mode() {
  if (!device_) return mpNotReady;
  CheckEnd();
  return playing_ ? mpPlaying : paused_ ? mpPaused : mpStopped;
}

std::uint32_t TMediaPlayer::Position() { return device_ ? device_->Position() : 0; }
std::uint32_t TMediaPlayer::Length() { return device_ ? device_->Length() : 0; }

void TMediaPlayer::WatchForEnd() {
  // One timer serves the player until the end is seen or the device is closed; it keeps running
  // through a pause.
  if (timer_) return;
  // The timer thread asks the user-interface thread to look; the player may be gone by then.
  timer_ = timeSetEvent(
      kEndCheckMs, 10,
      [](UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        auto* player = reinterpret_cast<TMediaPlayer*>(user);
        // The weak token travels with the posted call. Locking it fails once the player's flag is
        // gone, and the flag reads false while the destructor is running, so CheckEnd is skipped
        // in both cases.
        std::weak_ptr<bool> token = player->alive_;
        Application->Post([player, token] {
          if (auto alive = token.lock(); alive && *alive) player->CheckEnd();
        });
      },
      reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
}

void TMediaPlayer::CheckEnd() {
  if (!playing_ || !device_ || !device_->Ended()) return;
  // Cleared first, so checks still queued from earlier ticks return at once and the end is
  // reported a single time.
  playing_ = false;
  if (timer_) {
    timeKillEvent(timer_);
    timer_ = 0;
  }
  Invalidate();
  if (notifyPending_) {
    // Cleared before the handler runs, because the handler may set Notify and call Play again;
    // clearing it afterwards would lose that new request.
    notifyPending_ = false;
    notifyValue_ = nvSuccessful;
    if (OnNotify) OnNotify(this);
  }
}

// -- The button bar ---------------------------------------------------------------------------

void TMediaPlayer::SetVisibleButtons(unsigned buttons) {
  visible_ = buttons & kAllMPButtons;
  // hot_ is an index into the visible buttons, not a button's enum value, so it starts over when
  // that list changes.
  hot_ = 0;
  Invalidate();
}

void TMediaPlayer::SetEnabledButtons(unsigned buttons) {
  enabled_ = buttons & kAllMPButtons;
  Invalidate();
}

void TMediaPlayer::SetAutoEnable(bool value) {
  autoEnable_ = value;
  Invalidate();
}

std::vector<TMPBtnType> TMediaPlayer::Shown() const {
  std::vector<TMPBtnType> shown;
  for (int b = btPlay; b <= btEject; ++b)
    if (visible_ & (1u << b)) shown.push_back(static_cast<TMPBtnType>(b));
  return shown;
}

// Hidden buttons leave no gap: with only Play and Stop visible, Stop has index 1 and spans x 29 to
// 58. A hidden button gets a default rectangle.
TRect TMediaPlayer::ButtonRect(TMPBtnType button) const {
  const std::vector<TMPBtnType> shown = Shown();
  const auto at = std::find(shown.begin(), shown.end(), button);
  if (at == shown.end()) return TRect();
  const int i = static_cast<int>(at - shown.begin());
  return TRect(i * kButtonWidth, 0, (i + 1) * kButtonWidth, Height());
}

const char* TMediaPlayer::ButtonName(TMPBtnType button) {
  // Indexed by the enum value, so the names must stay in the order of TMPBtnType.
  static constexpr const char* kNames[] = {"Play", "Pause", "Stop",   "Next", "Previous",
                                           "Step", "Back",  "Record", "Eject"};
  return kNames[button];
}

// The control's own hint takes precedence over the button names. Returning the button's rectangle
// as the area makes a move to the next button count as a new hint.
std::string TMediaPlayer::HintAt(TPoint point, TRect& area) const {
  if (!Hint().empty()) return TGraphicControl::HintAt(point, area);
  for (TMPBtnType b : Shown()) {
    const TRect r = ButtonRect(b);
    if (r.Contains(point.x, point.y)) {
      area = r;
      return ButtonName(b);
    }
  }
  area = ClientRect();
  return {};
}

bool TMediaPlayer::ButtonEnabled(TMPBtnType button) {
  if (!Enabled() || !(enabled_ & (1u << button))) return false;
  if (!autoEnable_) return true;
  // As a device's state allows: nothing but Eject's absence without a device; Play when not
  // playing, Pause and Stop while playing (Pause also while paused, to go on).
  if (!device_) return false;
  // Worked out from the flags rather than by Mode(), whose end check could call OnNotify in the
  // middle of painting.
  const TMPModes mode = playing_ ? mpPlaying : paused_ ? mpPaused : mpStopped;
  switch (button) {
    case btPlay: return mode != mpPlaying;
    case btPause: return device_->CanPause() && (mode == mpPlaying || mode == mpPaused);
    case btStop: return mode == mpPlaying || mode == mpPaused;
    case btNext:
    case btPrev:
    case btStep:
    case btBack: return device_->CanSeek();
    case btRecord:
    case btEject: return false;  // no device here records or ejects
    default: return true;
  }
}

// OnClick runs first and can cancel the built-in command by clearing doDefault.
void TMediaPlayer::Press(TMPBtnType button) {
  bool doDefault = true;
  if (OnClick) OnClick(this, button, doDefault);
  if (!doDefault) return;
  try {
    switch (button) {
      case btPlay: Play(); break;
      case btPause: Pause(); break;
      case btStop: Stop(); break;
      case btNext: Next(); break;
      case btPrev: Previous(); break;
      case btStep: Step(); break;
      case btBack: Back(); break;
      case btRecord: Refuse("The " + deviceKind_ + " device cannot record."); break;
      case btEject: Eject(); break;
    }
  } catch (const EMCIDeviceError& e) {
    // A command called from code throws to its caller; one started from the bar has its device
    // error shown to the user here.
    Application->ShowException(e);
  }
}

void TMediaPlayer::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TGraphicControl::MouseDown(button, shift, x, y);
  // An index into the visible buttons, or -1 when none is held; disabled buttons never become
  // pressed.
  pressed_ = -1;
  if (button != mbLeft) return;
  const std::vector<TMPBtnType> shown = Shown();
  for (int i = 0; i < static_cast<int>(shown.size()); ++i)
    if (ButtonRect(shown[i]).Contains(x, y) && ButtonEnabled(shown[i])) {
      pressed_ = i;
      hot_ = i;
      Invalidate();
    }
}

void TMediaPlayer::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TGraphicControl::MouseUp(button, shift, x, y);
  // Released before Press runs, so the button is no longer held while the command or its handlers
  // run.
  const int pressed = std::exchange(pressed_, -1);
  Invalidate();
  const std::vector<TMPBtnType> shown = Shown();
  // The visible buttons may have changed since the mouse went down, so the index is checked again.
  // Letting go outside the button cancels the press.
  if (pressed < 0 || pressed >= static_cast<int>(shown.size())) return;
  if (ButtonRect(shown[pressed]).Contains(x, y)) Press(shown[pressed]);
}

void TMediaPlayer::KeyDown(WORD& key, TShiftState shift) {
  TGraphicControl::KeyDown(key, shift);
  const int n = static_cast<int>(Shown().size());
  if (n == 0) return;
  switch (key) {
    // Adding n - 1 steps left without going negative: with 9 buttons, index 0 goes to 8.
    case VK_LEFT: hot_ = (hot_ + n - 1) % n; break;
    case VK_RIGHT: hot_ = (hot_ + 1) % n; break;
    case VK_SPACE:
    case VK_RETURN:
      if (ButtonEnabled(Shown()[hot_])) Press(Shown()[hot_]);
      break;
    default: return;
  }
  // Marks the key as used; other keys returned above and pass on unchanged.
  key = 0;
  Invalidate();
}

void TMediaPlayer::Paint() {
  TCanvas& c = *Canvas();
  const std::vector<TMPBtnType> shown = Shown();
  for (int i = 0; i < static_cast<int>(shown.size()); ++i) {
    const TMPBtnType b = shown[i];
    const TRect r = ButtonRect(b);
    const bool down = i == pressed_;
    const bool enabled = ButtonEnabled(b);
    // A raised button (sunk while held), its glyph grey when the button is disabled.
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(clBtnFace);
    c.FillRect(r);
    c.DrawFrame(r, down ? TFrameStyle::ThinPressed : TFrameStyle::ThinRaised);
    if (Focused() && i == hot_)
      c.DrawFocusRect(TRect(r.Left + 3, r.Top + 3, r.Right - 3, r.Bottom - 3));
    const TColor ink = enabled ? clBlack : clGrayText;
    auto line = [&c](TColor colour, int x1, int y1, int x2, int y2) {
      c.Pen()->SetColor(colour);
      c.MoveTo(x1, y1);
      c.LineTo(x2, y2);
    };
    c.Brush()->SetColor(ink);
    c.Pen()->SetColor(ink);
    // The glyph shifts one pixel right and down with a held button.
    const int cx = (r.Left + r.Right) / 2 + (down ? 1 : 0);
    const int cy = (r.Top + r.Bottom) / 2 + (down ? 1 : 0);
    auto triangle = [&](int tipX, int dir) {  // dir 1 points right, -1 left
      // Draws five columns of 1, 3, 5, 7 and 9 pixels, growing away from the tip. The end is cy +
      // k + 1 because LineTo leaves out its last pixel.
      for (int k = 0; k < 5; ++k) line(ink, tipX - dir * k, cy - k, tipX - dir * k, cy + k + 1);
    };
    auto bar = [&](int x) { c.FillRect(TRect(x, cy - 4, x + 2, cy + 5)); };
    switch (b) {
      case btPlay: triangle(cx + 2, 1); break;
      case btPause:
        bar(cx - 3);
        bar(cx + 1);
        break;
      case btStop: c.FillRect(TRect(cx - 4, cy - 4, cx + 5, cy + 5)); break;
      case btNext:
        triangle(cx + 1, 1);
        bar(cx + 2);
        break;
      case btPrev:
        triangle(cx - 1, -1);
        bar(cx - 3);
        break;
      case btStep:
        triangle(cx - 2, 1);
        triangle(cx + 4, 1);
        break;
      case btBack:
        triangle(cx + 2, -1);
        triangle(cx - 4, -1);
        break;
      case btRecord:
        for (int k = -4; k <= 4; ++k) {  // a disc
          // Rows 4 away from the centre are 3 pixels wide, rows 3 away are 7, and the others 9.
          const int half = k * k >= 16 ? 1 : k * k >= 9 ? 3 : 4;
          line(ink, cx - half, cy + k, cx + half + 1, cy + k);
        }
        break;
      case btEject:
        // Rows of 1 to 9 pixels form a triangle pointing up, above a bar two pixels high.
        for (int k = 0; k < 5; ++k) line(ink, cx - k, cy - 4 + k, cx + k + 1, cy - 4 + k);
        c.FillRect(TRect(cx - 4, cy + 2, cx + 5, cy + 4));
        break;
    }
  }
}
