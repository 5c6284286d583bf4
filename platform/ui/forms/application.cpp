#include "platform/ui/forms/application.h"

#include <cerrno>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "platform/core/exception.h"
#include "platform/core/exit.h"
#include "platform/core/immortal.h"
#include "platform/ui/forms/hint.h"
#include "platform/ui/forms/message_box.h"
#include "platform/ui/window_system.h"
#include "platform/ui/winuser.h"

struct TApplication::Queue {
  std::deque<kvplatform::ui::InputEvent> events;
  std::mutex postedLock;
  std::deque<std::function<void()>> posted;  // calls from other threads, run in order
};

namespace {

// The forms are destroyed on the way out, while the platform's services are still alive; the
// window system closes last. SIGINT and SIGTERM end a program through that same way: the
// handler only notes the signal, the message loop terminates the application at its next round
// (a wait comes back within kLongestInputWaitMs), and the program ends by the signal once the
// exit sequence has run (platform/core/exit.h).
void HookExit() {
  static bool hooked = false;
  if (std::exchange(hooked, true)) return;
  kvplatform::AddExitStep(kvplatform::ExitStage::Forms, [] {
    Application->DestroyForms();
    return std::string();
  });
  kvplatform::AddExitStep(kvplatform::ExitStage::Display, [] {
    kvplatform::ui::WindowSystem::Shutdown();
    return std::string();
  });
}

}  // namespace

TApplication* const Application = [] {
  // Never destroyed: forms owned by it are destroyed by the exit hook, while the platform's
  // services are still alive.
  static kvplatform::Immortal<TApplication> application;
  return &application.get();
}();

TApplication::TApplication()
    : TComponent(nullptr),
      Title(program_invocation_short_name),
      queue_(std::make_unique<Queue>()) {}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
  try {
    kvplatform::ui::WindowSystem::Get();
  } catch (const Exception& e) {
    // Nothing a user could see would work: say why and stop, as a windowed program does.
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, e.Message().c_str());
    kvplatform::EndProcess(1);
  }
  HookExit();
  kvplatform::InstallStopSignals();
}

int TApplication::QuitSignal() const { return kvplatform::StopSignal(); }

void TApplication::ForgetQuitSignal() {
  kvplatform::ForgetStopSignal();
  quitSeen_ = false;
}

void TApplication::FormCreated(TCustomForm* form) {
  HookExit();
  if (!mainForm_) mainForm_ = form;
}

void TApplication::FormDestroyed(TCustomForm* form) {
  if (mainForm_ == form) mainForm_ = nullptr;
  if (!form->WindowAllocated()) return;
  const auto* window = form->Window();
  std::erase_if(queue_->events, [window](const auto& e) { return e.window == window; });
}

void TApplication::DestroyForms() {
  hints_.reset();
  for (int i = ComponentCount() - 1; i >= 0; --i) delete Components(i);
  mainForm_ = nullptr;
  modalForm_ = nullptr;
  terminated_ = false;
  OnIdle = nullptr;
  OnException = nullptr;
  ShowMainForm = true;
  queue_->events.clear();
  std::lock_guard lock(queue_->postedLock);
  queue_->posted.clear();
}

void TApplication::PumpInput() {
  auto& system = kvplatform::ui::WindowSystem::Get();
  kvplatform::ui::InputEvent event;
  while (system.PollInput(event)) queue_->events.push_back(std::move(event));
  if (kvplatform::StopSignal() != 0 && !quitSeen_) {
    quitSeen_ = true;
    Terminate();
  }
}

void TApplication::Post(std::function<void()> call) {
  {
    std::lock_guard lock(queue_->postedLock);
    queue_->posted.push_back(std::move(call));
  }
  kvplatform::ui::WakeInputWait();
}

bool TApplication::ProcessMessage() {
  std::function<void()> posted;
  {
    std::lock_guard lock(queue_->postedLock);
    if (!queue_->posted.empty()) {
      posted = std::move(queue_->posted.front());
      queue_->posted.pop_front();
    }
  }
  if (posted) {
    posted();
    return true;
  }
  PumpInput();
  if (!queue_->events.empty()) {
    const kvplatform::ui::InputEvent event = std::move(queue_->events.front());
    queue_->events.pop_front();
    if (event.kind == kvplatform::ui::InputKind::Quit) {
      Terminate();
    } else if (TCustomForm* form = FindFormOfWindow(event.window)) {
      // While a modal form is up, the other windows take no input (paint goes on).
      if (!modalForm_ || form == modalForm_ || event.kind == kvplatform::ui::InputKind::Activate ||
          event.kind == kvplatform::ui::InputKind::Deactivate)
        form->HandleInput(event);
    }
    return true;
  }
  // Paint messages come when nothing else is waiting, as the system generates them.
  for (TCustomForm* form : AllForms())
    if (form->PaintPending()) return true;
  for (TCustomForm* form : AllForms()) form->PresentDrawn();
  return false;
}

void TApplication::ProcessMessages() {
  while (ProcessMessage()) {
  }
  kvplatform::ui::WindowSystem::Get().AfterEmptyQueue();
}

void TApplication::WaitMessageUntil(std::uint32_t deadlineTick) {
  if (!queue_->events.empty() || terminated_) return;
  {
    std::lock_guard lock(queue_->postedLock);
    if (!queue_->posted.empty()) return;
  }
  kvplatform::ui::WindowSystem::Get().WaitInputUntil(deadlineTick);
}

void TApplication::Idle() {
  bool done = true;
  if (OnIdle) OnIdle(this, done);
  auto& system = kvplatform::ui::WindowSystem::Get();
  if (!done) {
    system.AfterEmptyQueue();
    return;
  }
  if (system.WaitInput()) return;
  // No input can ever come (a scripted run has ended): the user closes the program.
  if (mainForm_) mainForm_->Close();
  else Terminate();
}

void TApplication::HandleMessage() {
  if (!ProcessMessage()) Idle();
}

void TApplication::Run() {
  HookExit();
  kvplatform::InstallStopSignals();
  if (mainForm_ && ShowMainForm) mainForm_->Show();
  while (!terminated_) {
    try {
      HandleMessage();
    } catch (const std::exception& e) {
      HandleException(e);
    }
  }
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, UINT flags) {
  kvplatform::ui::BoxRequest request =
      kvplatform::ui::BoxRequestFromFlags(text, caption.empty() ? Title : caption, flags);
  if (mainForm_ && mainForm_->WindowAllocated() && mainForm_->Window()->Visible())
    request.parent = mainForm_->Window();
  return kvplatform::ui::ShowMessageForm(request);
}

void TApplication::ShowException(const std::exception& e) {
  const auto* framework = dynamic_cast<const Exception*>(&e);
  const std::string message = framework ? framework->Message() : e.what();
  // Needs nothing of the window system: the exception may be that it failed to open.
  kvplatform::ui::WindowSystem* system = nullptr;
  try {
    system = &kvplatform::ui::WindowSystem::Get();
  } catch (const std::exception&) {
  }
  if (system && system->AnswersBoxes()) {
    system->ShowErrorText(Title, message);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", Title.c_str(), message.c_str());
  if (!system) return;
  kvplatform::ui::BoxRequest request;
  request.text = message;
  request.caption = Title;
  request.icon = kvplatform::ui::BoxIcon::Error;
  if (mainForm_ && mainForm_->WindowAllocated() && mainForm_->Window()->Visible())
    request.parent = mainForm_->Window();
  try {
    kvplatform::ui::ShowMessageForm(request);
  } catch (const std::exception&) {
    // Already on stderr; a box that cannot be shown must not turn into a second failure.
  }
}

void TApplication::HandleException(const std::exception& e) {
  if (OnException) OnException(this, e);
  else ShowException(e);
}
