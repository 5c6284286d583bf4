// The mouse through the headless user: drags carry the buttons held and stay with the control
// pressed; the wheel reaches the control under the pointer, then its parents and the form.
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/ui/forms/edit.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/forms/menu.h"
#include "platform/ui/window_system.h"
#include "platform/ui/winuser.h"
#include "tests/ui/ui_test_support.h"

namespace {

namespace hl = kvplatform::headless;

class Probe final : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
};

std::string Buttons(TShiftState s) {
  std::string b;
  if (s.Contains(ssLeft)) b += "L";
  if (s.Contains(ssRight)) b += "R";
  if (s.Contains(ssMiddle)) b += "M";
  if (s.Contains(ssShift)) b += "S";
  return b.empty() ? "-" : b;
}

class InputTest : public kvtest::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    form = CreateMainForm(300, 200);
    probe = NewComponent<Probe>(form);
    probe->SetParent(form);
    probe->SetBounds(20, 20, 100, 50);
    probe->OnMouseDown = [this](TObject*, TMouseButton b, TShiftState s, int x, int y) {
      log.push_back("down" + std::to_string(b) + " " + Buttons(s) + " " + std::to_string(x) + "," +
                    std::to_string(y));
    };
    probe->OnMouseMove = [this](TObject*, TShiftState s, int x, int y) {
      log.push_back("move " + Buttons(s) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    probe->OnMouseUp = [this](TObject*, TMouseButton b, TShiftState s, int x, int y) {
      log.push_back("up" + std::to_string(b) + " " + Buttons(s) + " " + std::to_string(x) + "," +
                    std::to_string(y));
    };
    kvtest::ShowAndPaint(form);
  }
  TForm* form = nullptr;
  Probe* probe = nullptr;
  std::vector<std::string> log;
};

TEST_F(InputTest, ADragCarriesItsButtonAndStaysWithThePressedControl) {
  // Pressed inside, dragged out to the right of the control and released there.
  hl::DragAt(Now() + 1, 30, 30, 230, 30, 1, 2);
  kvtest::WaitMs(5);
  hl::MouseMoveAt(Now() + 1, 40, 30);
  kvtest::WaitMs(3);
  const std::vector<std::string> left = {"down0 L 10,10", "move L 110,10", "move L 210,10",
                                         "up0 - 210,10", "move - 20,10"};
  EXPECT_EQ(log, left);
  log.clear();
  // The right button likewise; with Shift held the modifier comes too.
  hl::MouseDownAt(Now() + 1, 30, 30, 2, kvplatform::ui::kShift);
  hl::MouseMoveAt(Now() + 2, 35, 60);
  hl::MouseDownAt(Now() + 3, 35, 60, 1);
  hl::MouseUpAt(Now() + 4, 35, 60, 2);
  hl::MouseUpAt(Now() + 5, 35, 60, 1);
  kvtest::WaitMs(8);
  const std::vector<std::string> right = {"down1 RS 10,10", "move R 15,40", "down0 LR 15,40",
                                          "up1 L 15,40", "up0 - 15,40"};
  EXPECT_EQ(log, right);
}

TEST_F(InputTest, DraggingInAnEditSelects) {
  TEdit* edit = NewComponent<TEdit>(form);
  edit->SetParent(form);
  edit->SetBounds(20, 100, 200, 21);
  edit->SetText("drag to select this");
  Application->ProcessMessages();
  // From the left of the text to far beyond its end: everything from the start.
  hl::DragAt(Now() + 1, 22, 110, 290, 110);
  kvtest::WaitMs(8);
  EXPECT_TRUE(edit->Focused());
  EXPECT_EQ(edit->SelStart(), 0);
  EXPECT_EQ(edit->SelText(), "drag to select this");
}

TEST_F(InputTest, TheWheelGoesToTheControlUnderThePointerThenUpToTheForm) {
  std::vector<std::string> wheel;
  form->OnMouseWheel = [&](TObject*, TShiftState, int delta, TPoint at, bool& handled) {
    wheel.push_back("form " + std::to_string(delta) + " " + std::to_string(at.x) + "," +
                    std::to_string(at.y));
    handled = true;
  };
  // A control that does not handle it passes it on; the up and down variants come after
  // OnMouseWheel leaves it unhandled.
  probe->OnMouseWheelUp = [&](TObject*, TShiftState, TPoint at, bool&) {
    wheel.push_back("probe up " + std::to_string(at.x) + "," + std::to_string(at.y));
  };
  probe->OnMouseWheelDown = [&](TObject*, TShiftState s, TPoint, bool& handled) {
    wheel.push_back("probe down " + Buttons(s));
    handled = true;
  };
  hl::WheelAt(Now() + 1, 30, 40, 120);
  hl::WheelAt(Now() + 2, 30, 40, -240, kvplatform::ui::kShift);
  hl::WheelAt(Now() + 3, 200, 150, 60);  // over no control
  kvtest::WaitMs(6);
  const std::vector<std::string> expected = {"probe up 10,20", "form 120 30,40", "probe down S",
                                             "form 60 200,150"};
  EXPECT_EQ(wheel, expected);
}

TEST_F(InputTest, ContextMenusComeFromTheControlOrItsParentsAndRunTheItemChosen) {
  std::string clicked;
  auto menu = [&](const std::vector<std::string>& captions) {
    auto* m = NewComponent<TPopupMenu>(form);
    for (const std::string& caption : captions) {
      auto* item = NewComponent<TMenuItem>(form);
      item->SetCaption(caption);
      item->OnClick = [&clicked, name = caption.substr(1)](TObject*) { clicked += name + ";"; };
      m->Items()->Add(item);
    }
    return m;
  };
  TPopupMenu* formMenu = menu({"&Form", "-", "&Other"});
  form->SetPopupMenu(formMenu);
  auto rightClickThen = [&](int x, int y, std::initializer_list<WORD> keys) {
    hl::ClickAt(Now() + 1, x, y, 2);
    std::uint32_t t = Now() + 2;
    for (WORD k : keys) hl::KeyAt(t++, k);
    kvtest::WaitMs(static_cast<int>(t - Now()) + 2);
  };
  // The probe has no menu of its own: the form's opens, and its release chooses nothing (the
  // list opens under the pointer).
  rightClickThen(30, 30, {VK_DOWN, VK_DOWN, VK_RETURN});
  EXPECT_EQ(clicked, "Other;");
  EXPECT_EQ(formMenu->PopupComponent(), form);
  // Opened in the corner, the list is moved to fit and lies under the pointer: the release of
  // the press that opened it still chooses nothing.
  rightClickThen(280, 190, {VK_ESCAPE});
  EXPECT_EQ(clicked, "Other;");
  // Its own menu comes first; an accelerator letter chooses.
  TPopupMenu* probeMenu = menu({"&Probe"});
  probe->SetPopupMenu(probeMenu);
  rightClickThen(30, 30, {'P'});
  EXPECT_EQ(clicked, "Other;Probe;");
  // OnContextPopup may take the request; AutoPopup false opens nothing by itself.
  bool asked = false;
  probe->OnContextPopup = [&](TObject*, TPoint at, bool& handled) {
    asked = at == TPoint(10, 10);
    handled = true;
  };
  rightClickThen(30, 30, {'P'});
  EXPECT_TRUE(asked);
  probe->OnContextPopup = nullptr;
  probeMenu->AutoPopup = false;
  formMenu->AutoPopup = false;
  rightClickThen(30, 30, {'P', 'F'});
  EXPECT_EQ(clicked, "Other;Probe;");
  // A menu that goes leaves no control naming it.
  delete probeMenu;
  EXPECT_EQ(probe->PopupMenu(), nullptr);
  formMenu->AutoPopup = true;
  rightClickThen(30, 30, {'F'});
  EXPECT_EQ(clicked, "Other;Probe;Form;");
}

}  // namespace
