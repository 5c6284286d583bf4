// The application's loop: the idle chain, re-entrant message processing inside busy waits, the
// menu shortcut during a wait, closing, message boxes and the exception box, and the exit handler
// in a forked child.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/exception.h"
#include "platform/core/failure.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/window_system.h"
#include "platform/ui/winuser.h"
#include "tests/ui/ui_test_support.h"

namespace {

using kvtest::HeadlessTest;
namespace headless = kvplatform::headless;

class MenuForm : public TForm {
 public:
  explicit MenuForm(TComponent* owner) : TForm(owner) {
    seenFromConstructor = self;  // CreateForm sets the reference before the constructor runs
    SetClientWidth(200);
    SetClientHeight(100);
    Menu1 = NewComponent<TMainMenu>(this);
    File1 = NewComponent<TMenuItem>(this);
    File1->SetCaption("&File");
    Exit1 = NewComponent<TMenuItem>(this);
    Exit1->SetCaption("E&xit");
    Exit1->SetShortCut(VK_ESCAPE);
    Exit1->OnClick = [this](TObject*) {
      exitTicks.push_back(GetTickCount());
      if (terminateOnExit) Application->Terminate();
    };
    File1->Add(Exit1);
    Menu1->Items()->Add(File1);
    SetMenu(Menu1);
  }
  static MenuForm* self;
  static MenuForm* seenFromConstructor;
  TMainMenu* Menu1;
  TMenuItem* File1;
  TMenuItem* Exit1;
  std::vector<std::uint32_t> exitTicks;
  bool terminateOnExit = true;
};
MenuForm* MenuForm::self = nullptr;
MenuForm* MenuForm::seenFromConstructor = nullptr;

using MessageLoopTest = HeadlessTest;

TEST_F(MessageLoopTest, IdleChainRunsEachHandlerAfterTheKeyThatInstalledIt) {
  MenuForm*& form = MenuForm::self;
  Application->CreateForm(form);
  EXPECT_EQ(MenuForm::seenFromConstructor, form);
  std::vector<std::string> log;
  int busyRounds = 0;
  std::function<void(TObject*, bool&)> second = [&](TObject*, bool& done) {
    Application->OnIdle = nullptr;
    done = false;
    log.push_back("second@" + std::to_string(GetTickCount()));
  };
  // The first handler stays installed and asks for more idle calls three times.
  Application->OnIdle = [&](TObject*, bool& done) {
    done = ++busyRounds >= 3;
    if (done) {
      Application->OnIdle = nullptr;
      log.push_back("first");
    }
  };
  form->OnKeyDown = [&](TObject*, WORD& key, TShiftState) {
    log.push_back("key " + std::to_string(key));
    if (key == VK_RETURN) Application->OnIdle = second;
  };
  const std::uint32_t t0 = GetTickCount();
  headless::KeyAt(t0 + 100, VK_SPACE);
  headless::KeyAt(t0 + 200, VK_RETURN);
  Application->Run();  // the script runs out after the second key: the user closes the form

  EXPECT_EQ(busyRounds, 3);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "first");
  EXPECT_EQ(log[1], "key 32");
  EXPECT_EQ(log[2], "key 13");
  // The handler ran at the idle moment right after the key, at the key's virtual instant.
  EXPECT_EQ(log[3], "second@" + std::to_string(t0 + 200));
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(MessageLoopTest, BusyWaitDispatchesKeysAndPaintsAndAdvancesOneMsPerRound) {
  MenuForm*& form = MenuForm::self;
  Application->CreateForm(form);
  form->SetColor(clRed);
  form->Show();
  std::vector<std::uint32_t> keyTicks;
  form->OnKeyDown = [&](TObject*, WORD&, TShiftState) { keyTicks.push_back(GetTickCount()); };
  const std::uint32_t t0 = GetTickCount();
  headless::KeyAt(t0 + 40, 'A');
  headless::KeyAt(t0 + 41, 'B');
  kvtest::WaitMs(100);
  EXPECT_EQ(GetTickCount(), t0 + 100);
  ASSERT_EQ(keyTicks.size(), 2u);
  EXPECT_EQ(keyTicks[0], t0 + 40);
  EXPECT_EQ(keyTicks[1], t0 + 41);
  EXPECT_EQ(kvtest::ClientPixel(form, 10, 10), 0xFF0000u);  // painted during the wait
}

TEST_F(MessageLoopTest, EscapeShortcutFiresInsideANestedWait) {
  MenuForm*& form = MenuForm::self;
  Application->CreateForm(form);
  int keyDowns = 0;
  form->OnKeyDown = [&](TObject*, WORD&, TShiftState) { ++keyDowns; };
  const std::uint32_t t0 = GetTickCount();
  headless::KeyAt(t0 + 250, VK_ESCAPE);
  Application->OnIdle = [&](TObject*, bool& done) {
    Application->OnIdle = nullptr;
    done = false;
    kvtest::WaitMs(1000);  // a scene's pause
  };
  Application->Run();
  ASSERT_EQ(form->exitTicks.size(), 1u);
  EXPECT_EQ(form->exitTicks[0], t0 + 250);
  EXPECT_EQ(keyDowns, 1);  // the form saw the key first; then it went on to the menu
  EXPECT_LT(GetTickCount(), t0 + 1000);
}

TEST_F(MessageLoopTest, KeyConsumedByOnKeyDownDoesNotReachTheShortcut) {
  MenuForm*& form = MenuForm::self;
  Application->CreateForm(form);
  form->Show();
  form->OnKeyDown = [](TObject*, WORD& key, TShiftState) { key = 0; };
  headless::KeyAt(GetTickCount() + 1, VK_ESCAPE);
  kvtest::WaitMs(5);
  EXPECT_TRUE(form->exitTicks.empty());
}

TEST_F(MessageLoopTest, MenuOpensByMouseAndByKeyboard) {
  MenuForm*& form = MenuForm::self;
  Application->CreateForm(form);
  form->terminateOnExit = false;
  form->Show();
  const std::uint32_t t0 = GetTickCount();
  headless::MenuAt(t0 + 5, "File/Exit");
  kvtest::WaitMs(10);
  EXPECT_EQ(form->exitTicks.size(), 1u);

  // F10 opens the first menu with its first entry chosen; Enter runs it.
  headless::KeyAt(t0 + 20, VK_F10);
  kvtest::WaitMs(15);
  // An open menu is drawn over the client area, highlighted entry included.
  const TRect dropDown{0, 0, 120, 40};
  EXPECT_FALSE(kvtest::InkBounds(form, dropDown, kvtest::Is(0x000080)).IsEmpty());
  headless::KeyAt(GetTickCount() + 1, VK_RETURN);
  kvtest::WaitMs(5);
  EXPECT_EQ(form->exitTicks.size(), 2u);

  // Escape in an open menu closes the menu; it is not the Exit shortcut then.
  headless::KeyAt(GetTickCount() + 1, 'F', kvplatform::ui::kAlt);
  headless::KeyAt(GetTickCount() + 3, VK_ESCAPE);
  kvtest::WaitMs(6);
  EXPECT_EQ(form->exitTicks.size(), 2u);
  EXPECT_TRUE(kvtest::InkBounds(form, dropDown, kvtest::Is(0x000080)).IsEmpty());
}

TEST_F(MessageLoopTest, ClosingTheMainFormTerminatesOtherFormsOnlyHide) {
  MenuForm*& form = MenuForm::self;
  Application->CreateForm(form);
  TForm* second = nullptr;
  Application->CreateForm(second);
  form->Show();
  second->Show();
  headless::CloseAt(GetTickCount() + 1);  // to the active window: the second form
  kvtest::WaitMs(3);
  EXPECT_FALSE(second->Visible());
  EXPECT_FALSE(Application->Terminated());
  headless::CloseAt(GetTickCount() + 1);
  kvtest::WaitMs(3);
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(MessageLoopTest, ActivationRunsOnActivate) {
  MenuForm*& form = MenuForm::self;
  Application->CreateForm(form);
  int activations = 0;
  form->OnActivate = [&](TObject*) { ++activations; };
  form->Show();
  Application->ProcessMessages();
  EXPECT_EQ(activations, 1);
  EXPECT_TRUE(form->Active());
}

class ThrowingForm : public TForm {
 public:
  explicit ThrowingForm(TComponent* owner) : TForm(owner) {
    OnCreate = [](TObject*) { throw Exception("作成に失敗"); };
  }
};

TEST_F(MessageLoopTest, ExceptionInOnCreateIsShownAndTheFormExists) {
  ThrowingForm* form = nullptr;
  Application->CreateForm(form);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Application->MainForm(), form);
  const auto errors = headless::ShownErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "作成に失敗");
}

// The exception may be that the window system failed: the box then goes to stderr alone, and
// showing it raises nothing.
TEST_F(MessageLoopTest, TheExceptionBoxNeedsNoWindowSystem) {
  kvplatform::ui::WindowSystem::Shutdown();
  kvplatform::ScopedFailures failures;
  kvplatform::FailNext("ui.OpenDisplay", 2);
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(Application->ShowException(Exception("表示できません")));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("表示できません"), std::string::npos) << err;
  EXPECT_TRUE(headless::ShownErrors().empty());
}

TEST_F(MessageLoopTest, ExceptionInTheLoopIsShownAndTheLoopGoesOn) {
  MenuForm*& form = MenuForm::self;
  Application->CreateForm(form);
  int calls = 0;
  Application->OnIdle = [&](TObject*, bool& done) {
    done = false;
    if (++calls == 1) throw Exception("一回目");
    Application->Terminate();
  };
  Application->Run();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(headless::ShownErrors(), std::vector<std::string>{"一回目"});
}

TEST_F(MessageLoopTest, MessageBoxesTakeScriptedAnswersInOrder) {
  Application->Title = "Card";
  headless::AnswerNextBox(IDNO);
  EXPECT_EQ(Application->MessageBox("質問", "Ostrelle", MB_YESNO), IDNO);
  EXPECT_EQ(Application->MessageBox("二問目", "", MB_YESNO), IDYES);  // unanswered: first button
  EXPECT_EQ(Application->MessageBox("お知らせ"), IDOK);
  const auto boxes = headless::ShownBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "質問");
  EXPECT_EQ(boxes[0].caption, "Ostrelle");
  EXPECT_EQ(boxes[1].caption, "Card");  // an empty caption is the application's title
  EXPECT_EQ(boxes[1].answer, IDYES);
}

TEST_F(MessageLoopTest, HiddenMainFormRunsIdleAndEndsWhenTheHandlerTerminates) {
  MenuForm*& form = MenuForm::self;
  Application->CreateForm(form);
  Application->ShowMainForm = false;
  bool ran = false;
  Application->OnIdle = [&](TObject*, bool& done) {
    ran = true;
    done = false;
    Application->Terminate();
  };
  Application->Run();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(form->Visible());
}

}  // namespace

namespace {

// A child forked by a library (a helper process, a system box) runs the program's exit handlers
// when it exits: the application's must leave the parent's forms alone there, and return.
TEST_F(MessageLoopTest, TheExitHandlerDoesNothingInAForkedChild) {
  TForm* form = CreateMainForm(40, 30);
  int destroyed[2];
  ASSERT_EQ(pipe(destroyed), 0);
  form->OnDestroy = [&](TObject*) { [[maybe_unused]] auto n = write(destroyed[1], "d", 1); };
  Application->Initialize();  // registers the exit handler
  const pid_t child = fork();
  if (child == 0) std::exit(0);
  int status = 0;
  for (int i = 0; i < 500 && waitpid(child, &status, WNOHANG) == 0; ++i) usleep(10000);
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the child hung in its exit handlers";
  }
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status;  // its code may be a leak checker's
  close(destroyed[1]);
  char byte;
  EXPECT_EQ(read(destroyed[0], &byte, 1), 0) << "the child destroyed the parent's form";
  close(destroyed[0]);
  form->OnDestroy = nullptr;
}

}  // namespace
