// The component: opening the device, properties, the four copies of a whole sound, and every
// failure message through injected faults.
#include <functional>

#include "korvane/base/kvmessages.h"
#include "platform/core/component.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/window_system.h"
#include "tests/sound/sound_fixture.h"
#include "tests/sound/wave_files.h"

namespace kvsoundtest {
namespace {

namespace SoundMsg = KorvaneSystem::Messages::Sound;
namespace BufferMsg = KorvaneSystem::Messages::SoundBuffer;
using namespace KorvaneSoundSystem;
using kvdsound::WAVEFORMATEX;

class Component : public SoundTest {
 public:
  // Writes a stereo 16-bit file at 44100 Hz and returns its path. The default 4410 frames last 0.1
  // s and take 17640 bytes.
  std::string Wave(const std::string& name, std::size_t frames = 4410) {
    return WriteScratch(name, CanonicalWave(2, 44100, 16, Pattern16(frames, 2)));
  }
  // Asks the device rather than the component's properties, so a test sees what Init really set.
  // It uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value.
  WAVEFORMATEX PrimaryFormat() {
    WAVEFORMATEX f;
    EXPECT_EQ(sound_->PrimaryBuffer()->GetFormat(&f, sizeof f, nullptr), S_OK);
    return f;
  }
  std::unique_ptr<TKorvaneSound>& Sound() { return sound_; }
};

TEST_F(Component, InitOpensTheFormatOfTheProperties) {
  // Built by hand instead of through Open so the defaults can be read before any Init.
  sound_ = std::make_unique<TKorvaneSound>(nullptr);
  EXPECT_FALSE(sound_->Initialized());
  EXPECT_TRUE(sound_->Stereo());
  // 1 lies above the device's top volume of 0 and marks a master volume nobody has set; Init then
  // leaves the device's own volume alone.
  EXPECT_EQ(sound_->Volume(), 1);
  EXPECT_EQ(sound_->SamplingRatio(), 22050);
  EXPECT_EQ(sound_->SoundBits(), sb16bit);
  sound_->Init(AnyWindow());
  EXPECT_TRUE(sound_->Initialized());
  WAVEFORMATEX f = PrimaryFormat();
  EXPECT_EQ(f.nChannels, 2);
  EXPECT_EQ(f.nSamplesPerSec, 22050u);
  EXPECT_EQ(f.wBitsPerSample, 16);
  // 2 channels * 16 bits / 8 = 4 bytes a frame, and 22050 * 4 = 88200 bytes a second.
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(f.nAvgBytesPerSec, 88200u);
  LONG v = 1;
  EXPECT_EQ(sound_->PrimaryBuffer()->GetVolume(&v), S_OK);
  EXPECT_EQ(v, 0);  // untouched

  // These three setters only store their values; the primary buffer keeps its old format until
  // Init runs again.
  sound_->SetBits(sb8bit);
  sound_->SetStereo(false);
  sound_->SetSamplingRatio(11025);
  EXPECT_EQ(PrimaryFormat().nSamplesPerSec, 22050u);  // applies at the next Init
  sound_->SetPrimaryVolume(-1500);
  sound_->Init(nullptr);  // keeps the stored window
  EXPECT_EQ(sound_->PrimaryBuffer()->GetVolume(&v), S_OK);
  EXPECT_EQ(v, -1500);  // the master volume set before Init applies during Init
  f = PrimaryFormat();
  EXPECT_EQ(f.nChannels, 1);
  EXPECT_EQ(f.wBitsPerSample, 8);
  EXPECT_EQ(f.nBlockAlign, 1);
  EXPECT_EQ(f.nAvgBytesPerSec, 11025u);
}

TEST_F(Component, MasterVolume) {
  auto& sound = Open();
  sound.SetPrimaryVolume(-1500);
  LONG v = 0;
  sound.PrimaryBuffer()->GetVolume(&v);
  EXPECT_EQ(v, -1500);
  // The current value is not sent again, even where the device would refuse it.
  kvplatform::FailNext("dsound.SetVolume");
  sound.SetPrimaryVolume(-1500);
  // The armed fault was never used up. Left in place, it would make the next SetVolume fail for
  // the wrong reason.
  kvplatform::ClearFailures();
  // 1 means "untouched" only to Init; afterwards it goes to the device, which refuses it.
  try {
    sound.SetPrimaryVolume(1);
    ADD_FAILURE();
  } catch (const EKvSound& e) {
    EXPECT_EQ(e.Message(), MessageOf<EKvSound>(SoundMsg::MasterVolumeFailed));
  }
  // The property keeps the refused value, and the failure does not close the component.
  EXPECT_EQ(sound.Volume(), 1);
  EXPECT_TRUE(sound.Initialized());
}

TEST_F(Component, InitDiscardsBuffersAndNeedsAWindow) {
  auto& sound = Open();
  sound.CreateBuffer("a", Wave("a.wav"), false);
  sound.Init(nullptr);
  EXPECT_EQ(sound.FindBuffer("a"), nullptr);
  // With no owner and no window given there is nothing to hand to the cooperative level, so Init
  // fails there and closes what it had opened.
  TKorvaneSound orphan(nullptr);
  orphan.DeleteBuffer("none");  // deleting needs no device
  orphan.DeleteAllBuffer();
  try {
    orphan.Init(nullptr);
    ADD_FAILURE();
  } catch (const EKvSound& e) {
    EXPECT_EQ(e.Message(), MessageOf<EKvSound>(SoundMsg::CooperativeLevelFailed));
  }
  EXPECT_FALSE(orphan.Initialized());
  EXPECT_EQ(orphan.DirectSound(), nullptr);
}

TEST_F(Component, RegistersOnTheKorvanePage) {
  Register();
  EXPECT_TRUE(kvplatform::PaletteHas("Korvane", "TKorvaneSound"));
}

TEST_F(Component, OwnerDestroysTheComponent) {
  auto owner = std::make_unique<TComponent>(nullptr);
  // The owner deletes the component, so this raw pointer is dead after owner.reset().
  auto* sound = NewComponent<TKorvaneSound>(owner.get());
  sound->Init(AnyWindow());
  sound->CreateBuffer("a", Wave("owned.wav"), true);
  // A looping stream does not run out by itself, so the destruction below meets a sound that is
  // still playing.
  sound->Play("a", true);
  owner.reset();  // ends the streaming thread and releases the device
}

TEST_F(Component, WindowedOwnerLendsItsWindow) {
  // The headless backend lets the form be created without a display.
  kvplatform::ui::UseVideoBackend(kvplatform::ui::VideoBackend::Headless);
  TForm* form = nullptr;
  Application->CreateForm(form);
  auto* sound = NewComponent<TKorvaneSound>(form);
  sound->Init(nullptr);  // the form's window serves for the cooperative level
  EXPECT_TRUE(sound->Initialized());
  Application->DestroyForms();  // and with it the component
}

TEST_F(Component, FifthPlayRestartsTheFirstCopy) {
  auto& sound = Open();
  // One second of sound outlasts four plays 100 ms apart, so every copy is still playing when
  // checked.
  sound.CreateBuffer("shot", Wave("shot.wav", 44100), false);
  const auto* b = sound.FindBuffer("shot");
  for (int i = 0; i < 4; ++i) {
    sound.Play("shot", false);
    kvplatform::AdvanceVirtualMs(100);
  }
  EXPECT_EQ(b->PlayCount(), 4);
  DWORD cursor[4];
  for (int i = 0; i < 4; ++i) {
    DWORD status = 0;
    b->Buffer(i)->GetStatus(&status);
    EXPECT_EQ(status, kvdsound::DSBSTATUS_PLAYING) << i;
    b->Buffer(i)->GetCurrentPosition(&cursor[i], nullptr);
  }
  // Copies started earlier have got further: the first has played for about 400 ms, the last for
  // about 100 ms.
  EXPECT_GT(cursor[0], cursor[1]);
  EXPECT_GT(cursor[2], cursor[3]);
  // Four plays have used all four copies, so the next one lands on copy 4 mod 4 = 0 and rewinds
  // it. Virtual time stands still between the two readings, so copy 1's cursor must match exactly.
  sound.Play("shot", false);
  DWORD now[2];
  b->Buffer(0)->GetCurrentPosition(&now[0], nullptr);
  b->Buffer(1)->GetCurrentPosition(&now[1], nullptr);
  EXPECT_EQ(now[0], 0u);
  EXPECT_EQ(now[1], cursor[1]);
  EXPECT_EQ(b->PlayCount(), 5);
  sound.Stop("shot");  // every copy
  for (int i = 0; i < 4; ++i) {
    // Starts at 1 so that a GetStatus that wrote nothing could not pass for a stopped copy.
    DWORD status = 1;
    b->Buffer(i)->GetStatus(&status);
    EXPECT_EQ(status, 0u) << i;
  }
}

TEST_F(Component, ControlsAimAtTheCopyTheNextPlayStarts) {
  auto& sound = Open();
  sound.CreateBuffer("s", Wave("controls.wav"), false);
  const auto* b = sound.FindBuffer("s");
  // Moves the next play from copy 0 to copy 1; the controls below must therefore reach copy 1 and
  // leave the copy already started as it was.
  sound.Play("s", false);
  sound.SetVolume("s", -1000);
  sound.SetPan("s", 2500);
  sound.SetFrequency("s", 22050);
  // The starting values differ from the expected ones, so a getter that fails to write is noticed.
  LONG v0 = 1, v1 = 1, p1 = 0;
  DWORD f0 = 0, f1 = 0;
  b->Buffer(0)->GetVolume(&v0);
  b->Buffer(1)->GetVolume(&v1);
  b->Buffer(1)->GetPan(&p1);
  b->Buffer(0)->GetFrequency(&f0);
  b->Buffer(1)->GetFrequency(&f1);
  EXPECT_EQ(v0, 0);
  EXPECT_EQ(v1, -1000);
  EXPECT_EQ(p1, 2500);
  EXPECT_EQ(f0, 44100u);
  EXPECT_EQ(f1, 22050u);
}

using Call = std::function<void(Component&, TKorvaneSound&)>;

// One provoked error. The call gets a component that Open has already initialised, and the fault
// is armed after Open, so the opening itself is not hit.
struct FailureCase {
  const char* what;
  const char* fault;  // injected, or null when the call itself is wrong
  // Matching calls let through before the one that fails.
  int skip;
  Call call;
  std::string message;
  bool init = false;  // a failing Init: the component must be closed afterwards
};

TEST_F(Component, EveryFailureMessage) {
  const std::string whole = Wave("fail_whole.wav");
  const std::string streamed = Wave("fail_stream.wav");
  // Captures by value, since the returned Call runs long after the parameters are gone.
  auto create = [](const std::string& file, bool s) -> Call {
    return [file, s](Component&, TKorvaneSound& k) { k.CreateBuffer("b", file, s); };
  };
  // Loads "b" first and then runs f. The fault is armed before both, so it must name a call that
  // loading does not make, or skip past it.
  auto with = [](const std::string& file, bool s, std::function<void(TKorvaneSound&)> f) -> Call {
    return [file, s, f](Component&, TKorvaneSound& k) {
      k.CreateBuffer("b", file, s);
      f(k);
    };
  };
  const Call init = [](Component&, TKorvaneSound& k) { k.Init(AnyWindow()); };
  auto play = [](bool loop) { return [loop](TKorvaneSound& k) { k.Play("b", loop); }; };
  // One fault can lead to different messages: a failing CreateSoundBuffer is the primary buffer's
  // during Init and the sound's own during CreateBuffer. The "duplicate" row skips one call, so it
  // fails when one duplicate already exists and the partial sound must be dropped. Some rows need
  // no fault because the device refuses the value: a pan of 10001, a volume of 1 and a frequency
  // of 99 each lie one step outside the range.
  const std::vector<FailureCase> cases = {
      {"com", "dsound.CoCreateInstance", 0, init, MessageOf<EKvSound>(SoundMsg::ComCreateFailed),
       true},
      {"initialize", "dsound.Initialize", 0, init, MessageOf<EKvSound>(SoundMsg::InitFailed), true},
      {"level", "dsound.SetCooperativeLevel", 0, init,
       MessageOf<EKvSound>(SoundMsg::CooperativeLevelFailed), true},
      {"primary", "dsound.CreateSoundBuffer", 0, init,
       MessageOf<EKvSound>(SoundMsg::PrimaryBufferFailed), true},
      {"format", "dsound.SetFormat", 0, init, MessageOf<EKvSound>(SoundMsg::WaveFormatFailed),
       true},
      {"create", "dsound.CreateSoundBuffer", 0, create(whole, false),
       MessageOf<EKvSoundBuffer>(BufferMsg::CreateFailed, whole)},
      {"create_stream", "dsound.CreateSoundBuffer", 0, create(streamed, true),
       MessageOf<EKvSoundBuffer>(BufferMsg::CreateFailed, streamed)},
      {"lock", "dsound.Lock", 0, create(whole, false),
       MessageOf<EKvSoundBuffer>(BufferMsg::LockFailed, whole)},
      {"duplicate", "dsound.DuplicateSoundBuffer", 1, create(whole, false),
       MessageOf<EKvSoundBuffer>(BufferMsg::DuplicateFailed, whole)},
      {"query_notify", "dsound.QueryInterface", 0, create(streamed, true),
       MessageOf<EKvSoundBuffer>(BufferMsg::NotifyFailed, streamed)},
      {"positions", "dsound.SetNotificationPositions", 0, create(streamed, true),
       MessageOf<EKvSoundBuffer>(BufferMsg::NotifyFailedBufferName, streamed)},
      {"not_initialized", nullptr, 0,
       [](Component&, TKorvaneSound& k) {
         // With the device closed, Play reports that first: "b" does not exist either, yet the
         // message is not NoBuffer.
         k.CleanUp();
         k.Play("b", false);
       },
       MessageOf<EKvSound>(SoundMsg::NotInitialized)},
      {"create_not_initialized", nullptr, 0,
       [whole](Component&, TKorvaneSound& k) {
         // A closed device is reported as the component's error, not the buffer's, although the
         // file is there to load.
         k.CleanUp();
         k.CreateBuffer("b", whole, false);
       },
       MessageOf<EKvSound>(SoundMsg::NotInitialized)},
      {"no_buffer", nullptr, 0, [](Component&, TKorvaneSound& k) { k.SetPan("nobody", 0); },
       MessageOf<EKvSound>(SoundMsg::NoBuffer, "nobody")},
      {"not_loaded", nullptr, 0,
       with(whole, false,
            [](TKorvaneSound& k) {
              try {
                // CreateBuffer would ignore a name already in use, so the reload goes to the
                // buffer directly. The failed load leaves the entry in place but empty, and Stop
                // must tell that apart from a missing name.
                k.FindBuffer("b")->LoadWave(k.DirectSound(), "missing", kModeWhole);
              } catch (const EKvSoundBuffer&) {
              }
              k.Stop("b");
            }),
       MessageOf<EKvSound>(SoundMsg::BufferNotInitialized, "b")},
      {"stop_before_play", "dsound.Stop", 0, with(whole, false, play(false)),
       MessageOf<EKvSound>(SoundMsg::StopBeforePlayFailed, "b")},
      {"seek", "dsound.SetCurrentPosition", 0, with(whole, false, play(false)),
       MessageOf<EKvSound>(SoundMsg::SeekFailed, "b")},
      {"play", "dsound.Play", 0, with(whole, false, play(true)),
       MessageOf<EKvSound>(SoundMsg::PlayFailed, "b")},
      {"thread", "sound.CreateThread", 0, with(streamed, true, play(true)),
       MessageOf<EKvSound>(SoundMsg::ThreadFailed, "b")},
      {"play_stream", "dsound.Play", 0, with(streamed, true, play(true)),
       MessageOf<EKvSound>(SoundMsg::StreamPlayFailed, "b")},
      {"stop", "dsound.Stop", 2,
       with(whole, false,
            [](TKorvaneSound& k) {
              // Play issues a Stop of its own before it starts, and a fault there would raise
              // StopBeforePlayFailed; skipping two calls moves the fault past it into Stop.
              k.Play("b", true);
              k.Stop("b");
            }),
       MessageOf<EKvSound>(SoundMsg::StopFailed, "b")},
      {"pan", nullptr, 0, with(whole, false, [](TKorvaneSound& k) { k.SetPan("b", 10001); }),
       MessageOf<EKvSound>(SoundMsg::PanFailed, "b")},
      {"volume", nullptr, 0, with(streamed, true, [](TKorvaneSound& k) { k.SetVolume("b", 1); }),
       MessageOf<EKvSound>(SoundMsg::VolumeFailed, "b")},
      {"frequency", nullptr, 0,
       with(whole, false, [](TKorvaneSound& k) { k.SetFrequency("b", 99); }),
       MessageOf<EKvSound>(SoundMsg::FrequencyFailed, "b")},
      {"frequency_injected", "dsound.SetFrequency", 0,
       with(whole, false, [](TKorvaneSound& k) { k.SetFrequency("b", 100000); }),
       MessageOf<EKvSound>(SoundMsg::FrequencyFailed, "b")},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto& sound = Open();
    if (c.fault) kvplatform::FailNext(c.fault, 1, c.skip);
    try {
      c.call(*this, sound);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      // Exception is caught as the common base of both error classes, and the full text tells them
      // apart.
      EXPECT_EQ(e.Message(), c.message);
    }
    // Drops a fault the call never reached, so that it cannot strike the next case.
    kvplatform::ClearFailures();
    // rfind from position 0 can match only at the start, so this asks whether the expected text
    // begins with the buffer class's prefix, which in this table marks a failed load.
    if (c.message.rfind(std::string(EKvSoundBuffer::Prefix), 0) == 0) {
      EXPECT_EQ(sound.FindBuffer("b"), nullptr);  // a failed load leaves no entry
    }
    // A failure in any of these Init steps releases the device and the primary buffer, unlike the
    // failing master volume in the next test.
    if (c.init) {
      EXPECT_FALSE(sound.Initialized());
      EXPECT_EQ(sound.DirectSound(), nullptr);
      EXPECT_EQ(sound.PrimaryBuffer(), nullptr);
    }
  }
}

TEST_F(Component, FailingMasterVolumeLeavesTheDeviceHalfOpen) {
  sound_ = std::make_unique<TKorvaneSound>(nullptr);
  // There is no device yet, so the value is only stored; Init sends it later and meets the armed
  // fault.
  sound_->SetPrimaryVolume(-100);
  kvplatform::FailNext("dsound.SetVolume");
  try {
    sound_->Init(AnyWindow());
    ADD_FAILURE();
  } catch (const EKvSound& e) {
    EXPECT_EQ(e.Message(), MessageOf<EKvSound>(SoundMsg::MasterVolumeFailed));
  }
  EXPECT_FALSE(sound_->Initialized());
  // The volume is sent once the primary buffer exists, and its failure undoes nothing: both
  // objects stay while Initialized is false.
  EXPECT_NE(sound_->DirectSound(), nullptr);
  EXPECT_NE(sound_->PrimaryBuffer(), nullptr);
  // The fault is spent by now and the window from the failed Init is still stored, so passing null
  // works.
  sound_->Init(nullptr);  // the next Init starts over
  EXPECT_TRUE(sound_->Initialized());
}

}  // namespace
}  // namespace kvsoundtest
