/*
 * Plays a Card in a window: it builds the controls the card describes, then runs the scenes one
 * after another. Play fills the form and asks Next for the first scene; Next hands each scene to
 * the application's idle handler, and RunScene carries out its steps in order through RunStep,
 * then acts on how the scene ends. FormKeyDown reads FStage, FKeyWaits and FLastWaits, which
 * RunScene sets, to decide what a key does. Steps find their objects by name in FLabels and
 * FSprites, so Play must come before any scene.
 */
#include "card/cardfile/player.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "card/effects.h"
#include "card/exit.h"
#include "card/pieces.h"
#include "card/title_sound_thread.h"
#include "card/waitms.h"
#include "controls/TateLabel/TateLabel.h"
#include "platform/core/exception.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/jpeg.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/forms/menu.h"
#include "platform/ui/winuser.h"

namespace kesto::cardfile {
namespace {

// Judges by the first two bytes, FF D8, not by the file name. The array starts as zeros, so a file
// that is unreadable or too short counts as no JPEG.
bool IsJpeg(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char magic[2] = {};
  in.read(reinterpret_cast<char*>(magic), 2);
  return magic[0] == 0xFF && magic[1] == 0xD8;
}

// A wave file has "RIFF" at byte 0 and "WAVE" at byte 8; the size between them is not looked at.
// Whatever fails the test is played as MIDI by the Music step.
bool IsWave(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[12] = {};
  in.read(magic, 12);
  return std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WAVE", 4) == 0;
}

// A BMP or JPEG file as a bitmap.
void LoadInto(TBitmap& bitmap, const std::string& path) {
  if (IsJpeg(path)) {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    bitmap.Assign(jpeg);
  } else {
    bitmap.LoadFromFile(path);
  }
}

}  // namespace

TCardForm::TCardForm(TComponent* AOwner) : TForm(AOwner) {
  Name = "CardForm";
  OnKeyDown = [this](TObject*, WORD& k, TShiftState) { FormKeyDown(k); };
  OnActivate = [this](TObject*) { Refresh(); };
}

// Keeps its own copy of the card, since the scenes run long after this call. Controls are created
// from the bottom up: picture, labels, sprites, balls. Call it once per form, because FBalls is
// appended to and Step::draw indexes it.
void TCardForm::Play(const Card& card) {
  FCard = card;
  BeginReading();
  SetCaption(card.title);
  SetPosition(poDefaultPosOnly);
  SetBorderStyle(bsSingle);
  SetBorderIcons(TBorderIcons() << biSystemMenu << biMinimize);
  SetColor(card.colour);

  auto* menu = NewComponent<TMainMenu>(this);
  auto* file = NewComponent<TMenuItem>(this);
  file->SetCaption("File");
  auto* exit = NewComponent<TMenuItem>(this);
  exit->SetCaption("Exit");
  // 27 is the Escape key, so Escape ends the program through the menu, whatever FormKeyDown is
  // waiting for.
  exit->SetShortCut(27);
  exit->OnClick = [](TObject*) { kesto::EndProgram(0); };
  file->Add(exit);
  menu->Items()->Add(file);
  SetMenu(menu);
  SetClientWidth(card.width);
  SetClientHeight(card.height);

  FPicture = Place<TImage>(this, "Picture", 0, 0, card.width, card.height);

  for (const Label& l : card.labels) {
    const LabelProps& p = l.props;
    if (l.vertical) {
      auto* t = Place<TTateLabel>(this, "", p.left.value_or(0), p.top.value_or(0),
                                  p.width.value_or(27), p.height.value_or(96));
      t->SetTategaki(true);
      if (p.text) t->SetCaption(*p.text);
      t->SetParentColor(false);
      t->SetColor(clBlack);
      t->SetTransparent(true);
      t->SetParentFont(false);
      FLabels[l.name] = t;
    } else {
      auto* t = Place<TLabel>(this, "", p.left.value_or(0), p.top.value_or(0),
                              p.width.value_or(100), p.height.value_or(20));
      t->SetAutoSize(p.autosize.value_or(true));
      t->SetWordWrap(p.wrap.value_or(false));
      t->SetTransparent(true);
      t->SetParentFont(false);
      FLabels[l.name] = t;
    }
    LabelProps font = p;
    // Place and the setters above have dealt with position, size and wrapping. The text is set
    // apart from ApplyLabel, which would replace "{draw}" before anything has been drawn.
    font.text.reset();
    font.autosize.reset();
    font.wrap.reset();
    font.left.reset(), font.top.reset(), font.width.reset(), font.height.reset();
    ApplyLabel(FLabels[l.name], font);
    if (!l.vertical && p.text) FLabels[l.name]->SetCaption(*p.text);
  }
  for (const Sprite& s : card.sprites) {
    TBitmap picture;
    LoadInto(picture, s.picture);
    auto* image = Place<TImage>(this, "", s.left, s.top, picture.Width(), picture.Height());
    image->SetAutoSize(true);
    image->Picture()->Assign(&picture);
    if (s.transparent) {
      // With tmFixed the colour set on the next line is the one shown through, rather than one
      // taken from the bitmap itself.
      image->Picture()->Bitmap()->SetTransparentMode(tmFixed);
      image->Picture()->Bitmap()->SetTransparentColor(*s.transparent);
      image->SetTransparent(true);
    }
    FSprites[s.name] = image;
  }
  for (const Draw& d : card.draws) {
    std::vector<TImage*> balls;
    for (std::size_t k = 0; k < d.balls.size(); ++k)
      balls.push_back(Place<TImage>(this, "", 0, 0, 1, 1));
    FBalls.push_back(std::move(balls));
  }
  FMidi = NewComponent<KorvaneMidiSystem::TKorvaneMidi>(this);
  EndReading();

  FMidi->Init();
  TCanvas* canvas = FPicture->Canvas();
  canvas->Brush()->SetColor(card.colour);
  canvas->FillRect(TRect(0, 0, FPicture->Width(), FPicture->Height()));
  FPicture->SetVisible(true);
  // Next takes the index of the scene just finished, so -1 leads to scene 0. It only schedules
  // that scene, which starts once the message loop is idle.
  Next(-1);
}

// Goes on from the finished scene: with three scenes, Next(2) ends the program. The next scene
// starts from the idle handler, not from here, so it does not run nested inside the key handler or
// the scene before it.
void TCardForm::Next(int index) {
  if (index + 1 >= static_cast<int>(FCard.scenes.size())) kesto::EndProgram(0);
  Application->OnIdle = [this, index](TObject*, bool& done) {
    Application->OnIdle = nullptr;
    done = false;
    RunScene(index + 1);
  };
}

void TCardForm::RunScene(int index) {
  const Scene& scene = FCard.scenes[index];
  const bool last = index + 1 == static_cast<int>(FCard.scenes.size());
  FScene = index;
  // Zero means no scene is waiting, so Enter and Space do nothing while the steps run.
  FStage = 0;
  for (const Step& step : scene.steps) RunStep(step);
  // This value lies outside the range FormKeyDown accepts, so a key cannot move on from the last
  // scene; with SceneEnd::Key, FLastWaits lets it end the program instead.
  if (last) FStage = static_cast<int>(FCard.scenes.size());
  switch (scene.end) {
    case SceneEnd::Key:
      if (last) FLastWaits = true;
      else FStage = index + 1;
      break;
    case SceneEnd::Time:
      WaitMs(scene.time);
      Next(index);
      break;
    case SceneEnd::Both:
      FKeyed = false;
      FKeyWaits = true;
      // The wait is cut into slices of at most 10 ms so that a key ends it early: a time of 25 is
      // waited as 10, 10 and 5.
      for (int waited = 0; waited < scene.time && !FKeyed; waited += 10)
        WaitMs(std::min(10, scene.time - waited));
      FKeyWaits = false;
      Next(index);
      break;
    case SceneEnd::Never: break;
  }
}

void TCardForm::FormKeyDown(WORD& Key) {
  if (Key != VK_RETURN && Key != VK_SPACE) return;
  // A timed wait comes first, then the last scene, then a scene waiting for its key. After scene 0
  // FStage is 1, so the key calls Next(0), which starts scene 1.
  if (FKeyWaits) FKeyed = true;
  else if (FLastWaits) kesto::EndProgram(0);
  else if (FStage >= 1 && FStage < static_cast<int>(FCard.scenes.size())) {
    const int scene = FStage;
    // Cleared before Next, so a second key press before the idle handler runs finds nothing
    // waiting.
    FStage = 0;
    Next(scene - 1);
  }
}

// Puts the drawn name in place of each "{draw}", six characters long. The search goes on behind
// the inserted name, so a name that itself held "{draw}" would not be replaced forever.
std::string TCardForm::Text(const std::string& text) const {
  std::string out = text;
  for (std::size_t at = out.find("{draw}"); at != std::string::npos;
       at = out.find("{draw}", at + FDrawn.size()))
    out.replace(at, 6, FDrawn);
  return out;
}

// "picture" is reserved for the card's picture, and labels are searched before sprites. A name
// found in neither makes at() throw.
TControl* TCardForm::Object(const std::string& name) const {
  if (name == "picture") return FPicture;
  if (auto it = FLabels.find(name); it != FLabels.end()) return it->second;
  return FSprites.at(name);
}

// Changes only the properties that are present. Size comes after pixels and so wins when both are
// given; the text comes last, when font and dimensions are set.
void TCardForm::ApplyLabel(TCustomLabel* label, const LabelProps& p) {
  TFont* font = label->Font();
  if (p.font) font->SetName(*p.font);
  // A negative height asks for the character height without the internal leading, so pixels = 17
  // becomes -17.
  if (p.pixels) font->SetHeight(-*p.pixels);
  if (p.size) font->SetSize(*p.size);
  if (p.colour) font->SetColor(*p.colour);
  if (p.bold || p.italic) {
    TFontStyles style = font->Style();
    if (p.bold) *p.bold ? style << fsBold : style >> fsBold;
    if (p.italic) *p.italic ? style << fsItalic : style >> fsItalic;
    font->SetStyle(style);
  }
  if (p.autosize) label->SetAutoSize(*p.autosize);
  // Only a plain TLabel can wrap here; for a vertical label the property has no effect.
  if (auto* plain = dynamic_cast<TLabel*>(label); plain && p.wrap) plain->SetWordWrap(*p.wrap);
  if (p.width) label->SetWidth(*p.width);
  if (p.height) label->SetHeight(*p.height);
  if (p.top) label->SetTop(*p.top);
  if (p.left) label->SetLeft(*p.left);
  if (p.text) label->SetCaption(Text(*p.text));
}

void TCardForm::RunStep(const Step& s) {
  switch (s.kind) {
    case StepKind::Wait: WaitMs(s.ms); break;
    case StepKind::Fade:
      if (s.fade == FadeKind::In) FadeInFromBlack(FPicture, s.delay, s.frames);
      else if (s.fade == FadeKind::Out) FadeOutToBlack(FPicture, s.delay, s.frames);
      else FadeOutToWhite(FPicture, s.delay, s.frames);
      break;
    case StepKind::Brightness: SetBrightness(FPicture, s.percent); break;
    case StepKind::Fill: {
      TCanvas* canvas = FPicture->Canvas();
      canvas->Brush()->SetColor(s.colour);
      canvas->FillRect(TRect(0, 0, FPicture->Width(), FPicture->Height()));
      break;
    }
    case StepKind::Backdrop: {
      // A picture at least as large as the card is shown from its top-left corner, as the
      // effects expect; a smaller one stands centred on the card's colour.
      TBitmap* target = FPicture->Picture()->Bitmap();
      if (IsJpeg(s.file)) {
        TJPEGImage jpeg;
        jpeg.LoadFromFile(s.file);
        // Both sides must reach the card's size. A smaller JPEG falls through and is decoded again
        // below, to be framed.
        if (jpeg.Width() >= FCard.width && jpeg.Height() >= FCard.height) {
          target->Assign(jpeg);
          break;
        }
      }
      TBitmap picture;
      LoadInto(picture, s.file);
      if (picture.Width() >= FCard.width && picture.Height() >= FCard.height) {
        target->Assign(picture);
        break;
      }
      TBitmap framed;
      framed.SetPixelFormat(pf24bit);
      framed.SetSize(FCard.width, FCard.height);
      framed.Canvas()->Brush()->SetColor(FCard.colour);
      framed.Canvas()->FillRect(TRect(0, 0, FCard.width, FCard.height));
      // On a 480 by 343 card a 400 by 300 picture lands at (40, 21). One that is 600 by 300 gets
      // left = -60, so its sides are cut off evenly.
      framed.Canvas()->Draw((FCard.width - picture.Width()) / 2,
                            (FCard.height - picture.Height()) / 2, &picture);
      target->Assign(framed);
      break;
    }
    case StepKind::Paste: {
      TBitmap picture;
      LoadInto(picture, s.file);
      const int w = picture.Width(), h = picture.Height();
      FPicture->Canvas()->CopyRect(TRect(s.left, s.top, s.left + w, s.top + h), picture.Canvas(),
                                   TRect(0, 0, w, h));
      break;
    }
    case StepKind::Show: Object(s.target)->SetVisible(true); break;
    case StepKind::Hide: Object(s.target)->SetVisible(false); break;
    case StepKind::Set:
      if (auto it = FLabels.find(s.target); it != FLabels.end()) {
        ApplyLabel(it->second, s.props);
      } else {
        TImage* sprite = FSprites.at(s.target);
        if (s.props.top) sprite->SetTop(*s.props.top);
        if (s.props.left) sprite->SetLeft(*s.props.left);
      }
      break;
    case StepKind::Move:
      Glide(Object(s.target), s.speedX, s.speedY, s.accelX, s.accelY, s.steps, s.every);
      break;
    case StepKind::Stamp: CopyIntoPicture(FPicture, Object(s.target)); break;
    case StepKind::Caption: {
      TCustomLabel* label = FLabels.at(s.target);
      LabelProps rest = s.props;
      // ShowCaption takes these five itself, so they are left out here. The rest is applied first,
      // because the fallbacks below read the label's values after that change.
      rest.text.reset(), rest.colour.reset(), rest.size.reset(), rest.top.reset(),
          rest.left.reset();
      ApplyLabel(label, rest);
      ShowCaption(FPicture, label, Text(s.props.text.value_or(label->Caption())),
                  s.props.colour.value_or(label->Font()->Color()), s.ms,
                  s.props.top.value_or(label->Top()), s.props.left.value_or(label->Left()),
                  s.props.size.value_or(label->Font()->Size()), s.delay);
      break;
    }
    case StepKind::Music:
      // Drops the worker of an earlier tune before FMidi is used again.
      TitleSoundThread.reset();
      if (IsWave(s.file)) {
        if (!FSound) {
          FSound = NewComponent<KorvaneSoundSystem::TKorvaneSound>(this);
          FSound->Init(Handle());
        }
        // FWave names the wave now playing as music and is empty during MIDI, so each kind of
        // music can stop the other. The path doubles as the buffer's name.
        if (!FWave.empty()) FSound->Stop(FWave);
        FMidi->Stop();
        FWave = s.file;
        FSound->CreateBuffer(s.file, s.file, true);
        FSound->Play(s.file, s.loop);
      } else {
        if (FSound && !FWave.empty()) FSound->Stop(FWave);
        FWave.clear();
        if (s.worker) TitleSoundThread = StartThread<TTitleSoundThread>(FMidi, s.file, s.loop);
        else FMidi->Play(s.file, s.loop);
      }
      break;
    case StepKind::Sound:
      if (!FSound) {
        FSound = NewComponent<KorvaneSoundSystem::TKorvaneSound>(this);
        FSound->Init(Handle());
      }
      // Neither FMidi nor FWave is touched, so the music plays on under the sound.
      FSound->CreateBuffer(s.file, s.file, false);
      FSound->Play(s.file, false);
      break;
    case StepKind::DrawBalls: {
      const Draw& d = FCard.draws[s.draw];
      TBitmap first;
      LoadInto(first, d.balls.front());
      // The first ball's size sets the grid for all of them. DrawLots returns the index of the
      // ball left, and its name serves later texts through FDrawn.
      const int w = DrawLots(
          FBalls[s.draw], d.left, d.top, d.columns, first.Width(), first.Height(),
          [&d](TImage* tile, int k) { LoadInto(*tile->Picture()->Bitmap(), d.balls[k]); }, d.before,
          d.every);
      FDrawn = d.names[w];
      break;
    }
  }
}

// Play only schedules the first scene, so it has to come before Run, whose loop starts it. An
// Exception is shown to the user, and the result is 0 even then.
int PlayCard(const Card& card) {
  try {
    Application->Initialize();
    TCardForm* form = nullptr;
    Application->CreateForm(form);
    form->Play(card);
    Application->Run();
  } catch (const Exception& e) {
    Application->ShowException(e);
  }
  return 0;
}

}  // namespace kesto::cardfile
