#include "platform/ui/forms/application.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>

#include "platform/core/exception.h"
#include "platform/ui/window_system.h"
#include "platform/ui/winuser.h"

struct TApplication::Queue {
  std::deque<kvplatform::ui::InputEvent> events;
  std::mutex postedLock;
  std::deque<std::function<void()>> posted;  // calls from other threads, run in order
};

namespace {

// Never destroyed: forms owned by it are destroyed by the exit hook, while the platform's
// services are still alive.
TApplication* MakeApplication() {
  alignas(TApplication) static unsigned char storage[sizeof(TApplication)];
  return ::new (storage) TApplication();
}

void HookExit() {
  static bool hooked = false;
  if (hooked) return;
  hooked = true;
  std::atexit([] {
    Application->DestroyForms();
    kvplatform::ui::WindowSystem::Shutdown();
  });
}

kvplatform::ui::BoxButtons ButtonsOf(UINT flags) {
  using kvplatform::ui::BoxButtons;
  switch (flags & 0x0F) {
    case MB_OKCANCEL: return BoxButtons::OkCancel;
    case MB_YESNO: return BoxButtons::YesNo;
    case MB_YESNOCANCEL: return BoxButtons::YesNoCancel;
    default: return BoxButtons::Ok;
  }
}

kvplatform::ui::BoxIcon IconOf(UINT flags) {
  using kvplatform::ui::BoxIcon;
  switch (flags & 0xF0) {
    case MB_ICONERROR: return BoxIcon::Error;
    case MB_ICONQUESTION: return BoxIcon::Question;
    case MB_ICONWARNING: return BoxIcon::Warning;
    case MB_ICONINFORMATION: return BoxIcon::Information;
    default: return BoxIcon::None;
  }
}

}  // namespace

TApplication* const Application = MakeApplication();

TApplication::TApplication()
    : TComponent(nullptr), Title(program_invocation_short_name), queue_(std::make_unique<Queue>()) {}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
  kvplatform::ui::WindowSystem::Get();
  HookExit();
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
  for (int i = ComponentCount() - 1; i >= 0; --i) delete Components(i);
  mainForm_ = nullptr;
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
}

void TApplication::Post(std::function<void()> call) {
  std::lock_guard lock(queue_->postedLock);
  queue_->posted.push_back(std::move(call));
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
    if (TCustomForm* form = FindFormOfWindow(event.window)) form->HandleInput(event);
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
  kvplatform::ui::BoxRequest request;
  request.text = text;
  request.caption = caption.empty() ? Title : caption;
  request.buttons = ButtonsOf(flags);
  request.icon = IconOf(flags);
  if (mainForm_ && mainForm_->WindowAllocated() && mainForm_->Window()->Visible())
    request.parent = mainForm_->Window();
  return kvplatform::ui::WindowSystem::Get().ShowMessageBox(request);
}

void TApplication::ShowException(const std::exception& e) {
  const auto* framework = dynamic_cast<const Exception*>(&e);
  kvplatform::ui::WindowSystem::Get().ShowErrorText(Title,
                                                    framework ? framework->Message() : e.what());
}

void TApplication::HandleException(const std::exception& e) {
  if (OnException) OnException(this, e);
  else ShowException(e);
}
