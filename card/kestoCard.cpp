/*
 * Creates the main form hidden, asks the start notice that suits the system, and enters the
 * message loop, which shows the form only after a Yes. A framework Exception from any of these
 * steps is shown to the user, and the function still returns 0.
 */
#include "card/kestoCard.h"

#include "card/kestoUnit1.h"
#include "platform/core/exception.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/version.h"
#include "platform/ui/winuser.h"

namespace kesto {

const char* const kNoticeNT =
    "Thank you for running N-VALTE's greeding program !\n"
    "This program is recommended being activated on OSs of \"Japanese-Win9x\" series.\n"
    "This program cannot warrant its safety for your data on your PCs. OK?\n"
    "この度は年賀状プログラムを実行いただきありがとうございます\n"
    "このプログラムは日本語Windows9xでの実行を推奨します\n"
    "データの損傷などに関しては責任を負えませんのでご了承願います";

const char* const kNoticeOther =
    "Thank you for running N-VALTE's greeding program !\n"
    "Please do not forget that this program cannot warrant\n"
    "its safety for your data on your PCs. OK?\n"
    "この度は年賀状プログラムを実行いただきありがとうございます\n"
    "データの損傷などに関しては責任を負えませんのでご了承願います";

}  // namespace kesto

int WinMain() {
  try {
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->ShowMainForm = false;
    OSVERSIONINFOA version{};
    // GetVersionExA refuses a structure whose size field is not set. If the call fails,
    // dwPlatformId keeps its zero and kNoticeOther is chosen.
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExA(&version);
    const char* notice =
        version.dwPlatformId == VER_PLATFORM_WIN32_NT ? kesto::kNoticeNT : kesto::kNoticeOther;
    if (Application->MessageBox(notice, "Ostrelle - N-VALTE", MB_YESNO) == IDYES)
      Application->ShowMainForm = true;
    Application->Run();
  } catch (const Exception& e) {
    Application->ShowException(e);
  }
  return 0;
}
