/*
 * Ends the card through one replaceable handler, with the process's exit sequence as the fallback
 * and ShutDown as a step of it.
 */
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
ExitHandler& Handler() {
  static kvplatform::Immortal<ExitHandler> handler;  // asked by exits from exit handlers
  return handler.get();
}
}  // namespace

void SetExitHandler(ExitHandler handler) { Handler() = std::move(handler); }

void ShutDown() {
  TitleSoundThread.reset();
  Application->DestroyForms();
  // DestroyForms leaves this pointer stale.
  Form1 = nullptr;
}

void HookShutDown() {
  kvplatform::AddExitStep(kvplatform::ExitStage::Program, [] {
    ShutDown();
    return std::string();
  });
}

void EndProgram(int code) {
  // A handler that returns still ends in EndProcess, as noreturn demands.
  if (Handler()) Handler()(code);
  kvplatform::EndProcess(code);
}

}  // namespace kesto
