#include "card/exit.h"

#include <string>
#include <utility>

#include "card/kestoUnit1.h"
#include "card/title_sound_thread.h"
#include "platform/core/exit.h"
#include "platform/core/immortal.h"
#include "platform/ui/forms/application.h"

namespace kesto {
namespace {
TExitHandler& Handler() {
  static kvplatform::Immortal<TExitHandler> handler;  // asked by exits from exit handlers
  return handler.get();
}
}  // namespace

void SetExitHandler(TExitHandler handler) { Handler() = std::move(handler); }

void ShutDown() {
  TitleSoundThread.reset();
  Application->DestroyForms();
  Form1 = nullptr;
}

void HookShutDown() {
  kvplatform::AddExitStep(kvplatform::ExitStage::Program, [] {
    ShutDown();
    return std::string();
  });
}

void EndProgram(int code) {
  if (Handler()) Handler()(code);
  kvplatform::EndProcess(code);
}

}  // namespace kesto
