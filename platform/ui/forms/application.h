// The application object: it creates the forms, runs the message loop with its idle event,
// processes messages on request (re-entrantly: paint, keys, menu shortcuts, activation,
// closing), shows message boxes and the standard exception box, and terminates.
//
// Under the headless backend a round of message processing that finds the queue empty moves the
// virtual clock on by 1 ms, so busy waits on GetTickCount advance and a run is repeatable.
//
// Ending: SIGINT, SIGTERM and the desktop's quit request terminate the application (Terminated
// becomes true at the next round of message processing), so every program leaves through its
// own way out, as when its main form closes; a process ended by a signal reports that signal
// to its parent once the exit handler has destroyed the forms.
//
// Main (user-interface) thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/ui/forms/control.h"
#include "platform/ui/forms/form.h"

class THintWindow;
namespace kvplatform::ui {
struct HintState;
}

using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;
using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Opens the window system (raises Exception when it cannot start) and arranges for the forms
  // to be destroyed at exit.
  void Initialize();

  // Creates a form owned by the application: `reference` points at the form before its
  // constructor runs; OnCreate runs after the constructor, when all controls exist (an exception
  // from it is shown and the form kept). The first form created is the main form.
  template <class T>
  void CreateForm(T*& reference);

  // Shows the main form when ShowMainForm is true, then handles messages until Terminated:
  // whenever the queue is empty, OnIdle runs, and runs again while it leaves Done false; when
  // it leaves Done true the loop waits for input. Exceptions are shown and the loop goes on.
  void Run();
  // Handles every pending message (paint messages included), then returns.
  void ProcessMessages();
  // One message (or one paint); false when there was nothing to do.
  bool ProcessMessage();
  // One message, or an idle step when there is none.
  void HandleMessage();
  // Runs `call` on the user-interface thread as a message of its own, after those already
  // posted. Any thread may post; a message loop waiting for input wakes for it at once.
  void Post(std::function<void()> call);
  // Blocks until a message may be waiting or GetTickCount() reaches `deadlineTick` (returns at
  // once when it has, or when terminated). A timed wait calls this between rounds of
  // ProcessMessages, so it ends on time and uses no processor meanwhile.
  void WaitMessageUntil(std::uint32_t deadlineTick);

  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // The signal (SIGINT, SIGTERM) that asked the program to end, or 0.
  int QuitSignal() const;
  // Forgets a signal taken (tests that signal their own process).
  void ForgetQuitSignal();

  // A modal message box over the main form (drawn by the framework, see message_box.h).
  // `caption` empty means Title. Returns IDOK, IDCANCEL, IDYES or IDNO.
  int MessageBox(const std::string& text, const std::string& caption = {}, UINT flags = 0);
  // The standard exception box: the message on stderr and in a box, the program goes on
  // (headless: the log). Never needs a working window system and never throws.
  void ShowException(const std::exception& e);
  // For a catch block: OnException when set, else ShowException.
  void HandleException(const std::exception& e);

  TCustomForm* MainForm() const { return mainForm_; }
  HWND Handle() { return mainForm_ ? mainForm_->Handle() : nullptr; }

  // Destroys every form and resets the loop's state (between tests).
  void DestroyForms();

  std::string Title;
  bool ShowMainForm = true;
  // Tooltips (forms/hint.h): whether any show, how long the pointer rests before one opens,
  // how long it stays, and the shorter rest when the pointer moves on from one tooltip to
  // another control's (milliseconds).
  bool ShowHint = true;
  UINT HintPause = 500;
  UINT HintHidePause = 2500;
  UINT HintShortPause = 50;
  TColor HintColor = clInfoBk;
  // Closes the tooltip; it opens again only once the pointer has moved to another hint.
  void CancelHint();
  // The tooltip window while it is shown, else null.
  THintWindow* ShownHint() const;
  TIdleEvent OnIdle;
  TExceptionEvent OnException;

  // -- The framework's side --
  // The pointer moved to (x, y) of the form's client area, over `control` (the innermost one
  // there; null: the form itself).
  void HintMouseMove(TCustomForm& form, TControl* control, int x, int y);
  // The pointer left the form's window.
  void HintMouseLeave(TCustomForm& form);
  // A control (or form) is being destroyed: its hint goes with it.
  void HintControlGone(TControl* control);
  void FormCreated(TCustomForm* form);
  void FormDestroyed(TCustomForm* form);
  // The modal form, which alone takes input while it is set (null: none). Returns the previous.
  TCustomForm* SetModalForm(TCustomForm* form) { return std::exchange(modalForm_, form); }

 private:
  void Idle();
  void PumpInput();
  void HintTick();
  void HideHint();
  kvplatform::ui::HintState& Hints();

  bool terminated_ = false;
  bool quitSeen_ = false;  // the pending quit signal has terminated the application
  TCustomForm* mainForm_ = nullptr;
  TCustomForm* modalForm_ = nullptr;
  struct Queue;
  std::unique_ptr<Queue> queue_;
  std::unique_ptr<kvplatform::ui::HintState> hints_;  // made when first needed
};

// The program's application object.
extern TApplication* const Application;

template <class T>
void TApplication::CreateForm(T*& reference) {
  static_assert(std::is_base_of_v<TCustomForm, T>);
  // The reference must hold the form while its constructor runs, so the storage comes first;
  // the application owns the form from the base constructor on and deletes it with `delete`.
  std::allocator<T> allocator;
  T* storage = allocator.allocate(1);
  reference = storage;
  try {
    std::construct_at(storage, this);
  } catch (...) {
    reference = nullptr;
    allocator.deallocate(storage, 1);
    throw;
  }
  FormCreated(storage);
  storage->DoCreate();
}
