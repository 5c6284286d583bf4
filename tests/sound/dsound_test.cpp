// The software DirectSound: resampling, the volume and pan laws, the output format, the fast
// kernels against the reference path, notifications, duplicates and argument checks.
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "korvane/dx/sound/dsound.h"
#include "korvane/dx/sound/mix_engine.h"
#include "korvane/dx/sound/mix_kernels.h"
#include "platform/core/cpu.h"
#include "platform/core/diagnostics.h"
#include "platform/core/internal/scheduler.h"
#include "tests/sound/sound_fixture.h"
#include "tests/sound/wave_files.h"

namespace kvsoundtest {
namespace {

using namespace kvdsound;

WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

constexpr DWORD kControls = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;

class DirectSoundTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    CoInitialize(nullptr);
    ASSERT_EQ(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                               ds_.PutVoid()),
              S_OK);
    ASSERT_EQ(ds_->Initialize(nullptr), DS_OK);
    ASSERT_EQ(ds_->SetCooperativeLevel(AnyWindow(), DSSCL_PRIORITY), DS_OK);
    DSBUFFERDESC d;
    d.dwSize = DSBUFFERDESC_SIZE;
    d.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME;
    ASSERT_EQ(ds_->CreateSoundBuffer(&d, primary_.Put(), nullptr), DS_OK);
    SetOutput(44100, 2, 16);
  }
  void TearDown() override {
    primary_.Reset();
    ds_.Reset();
    CoUninitialize();
    SoundTest::TearDown();
  }
  void SetOutput(DWORD rate, WORD channels, WORD bits) {
    const WAVEFORMATEX f = Pcm(channels, rate, bits);
    ASSERT_EQ(primary_->SetFormat(&f), DS_OK);
  }
  ComPtr<IDirectSoundBuffer> Make(const WAVEFORMATEX& f, const Bytes& samples,
                                  DWORD flags = kControls) {
    DSBUFFERDESC d;
    d.dwSize = DSBUFFERDESC_SIZE;
    d.dwFlags = flags;
    d.dwBufferBytes = static_cast<DWORD>(samples.size());
    d.lpwfxFormat = &f;
    ComPtr<IDirectSoundBuffer> b;
    EXPECT_EQ(ds_->CreateSoundBuffer(&d, b.Put(), nullptr), DS_OK);
    void* p1;
    void* p2;
    DWORD n1, n2;
    EXPECT_EQ(b->Lock(0, d.dwBufferBytes, &p1, &n1, &p2, &n2, 0), DS_OK);
    std::copy(samples.begin(), samples.end(), static_cast<std::uint8_t*>(p1));
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    return b;
  }
  // Renders straight from the engine; under the virtual clock the output renders nothing
  // unless time is advanced.
  std::vector<float> Render(int frames) {
    std::vector<float> out(2 * static_cast<std::size_t>(frames), 0.0f);
    mix::Engine::Get().RenderInto(out.data(), frames);
    return out;
  }

  ComPtr<IDirectSound> ds_;
  ComPtr<IDirectSoundBuffer> primary_;
};

// A 16-bit mono ramp: sample i is slope·i, so any linear resampling of it is a ramp again.
Bytes Ramp(int frames, int slope = 64) {
  Bytes b;
  for (int i = 0; i < frames; ++i) Put16(b, static_cast<std::uint16_t>(slope * i));
  return b;
}

TEST_F(DirectSoundTest, ResamplingKeepsItsPhaseAcrossBlocks) {
  struct Case {
    DWORD deviceRate;
    DWORD voiceRate;
  };
  for (const Case c :
       {Case{44100, 44100}, Case{44100, 22050}, Case{44100, 33075}, Case{22050, 22050},
        Case{22050, 33075}, Case{48000, 11025}, Case{44100, 88200}}) {
    SCOPED_TRACE(std::to_string(c.deviceRate) + " <- " + std::to_string(c.voiceRate));
    SetOutput(c.deviceRate, 2, 16);
    auto b = Make(Pcm(1, c.voiceRate, 16), Ramp(500));
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    std::vector<float> out;
    for (int n : {100, 37, 211}) {  // odd block lengths: the phase must carry over exactly
      const auto part = Render(n);
      out.insert(out.end(), part.begin(), part.end());
    }
    const double ratio = static_cast<double>(c.voiceRate) / 44100.0;
    for (int j = 0; j < 348 && j * ratio < 498; ++j) {
      const double expected = 64.0 * j * ratio / 32768.0;
      ASSERT_NEAR(out[2 * j], expected, 2e-5) << j;
      ASSERT_NEAR(out[2 * j + 1], expected, 2e-5) << j;
    }
  }
}

TEST_F(DirectSoundTest, FrequencyChangeContinuesFromTheCurrentPhase) {
  auto b = Make(Pcm(1, 22050, 16), Ramp(2000, 16));
  b->Play(0, 0, 0);
  Render(441);  // 220.5 frames of the ramp
  ASSERT_EQ(b->SetFrequency(33075), DS_OK);
  const auto out = Render(441);
  for (int j = 0; j < 441; ++j) {
    ASSERT_NEAR(out[2 * j], 16.0 * (220.5 + 0.75 * j) / 32768.0, 2e-5) << j;
  }
  ASSERT_EQ(b->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
  DWORD f = 0;
  b->GetFrequency(&f);
  EXPECT_EQ(f, 22050u);
}

TEST_F(DirectSoundTest, VolumeAndPanLaws) {
  struct Case {
    LONG volume, pan, master;
    double left, right;  // expected gains
  };
  const double m6 = std::pow(10.0, -600 / 2000.0);
  for (const Case c : {Case{0, 0, 0, 1, 1}, Case{-600, 0, 0, m6, m6}, Case{0, -2000, 0, 1, 0.1},
                       Case{0, 2000, 0, 0.1, 1}, Case{0, DSBPAN_RIGHT, 0, 0, 1},
                       Case{0, DSBPAN_LEFT, 0, 1, 0}, Case{DSBVOLUME_MIN, 0, 0, 0, 0},
                       Case{-600, 0, -600, m6 * m6, m6 * m6}, Case{0, 0, DSBVOLUME_MIN, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.volume) + " " + std::to_string(c.pan) + " " +
                 std::to_string(c.master));
    Bytes constant;
    for (int i = 0; i < 1000; ++i) Put16(constant, 16384);
    auto b = Make(Pcm(1, 44100, 16), constant);
    ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
    ASSERT_EQ(b->SetPan(c.pan), DS_OK);
    ASSERT_EQ(primary_->SetVolume(c.master), DS_OK);
    b->Play(0, 0, 0);
    const auto out = Render(100);
    EXPECT_NEAR(out[100], 0.5 * c.left, 1.0 / 32768);
    EXPECT_NEAR(out[101], 0.5 * c.right, 1.0 / 32768);
  }
}

TEST_F(DirectSoundTest, OutputFormatShapesTheMix) {
  Bytes stereo;
  for (int i = 0; i < 1000; ++i) {
    Put16(stereo, 8000);
    Put16(stereo, static_cast<std::uint16_t>(-3000));
  }
  auto b = Make(Pcm(2, 44100, 16), stereo);
  b->Play(0, 0, DSBPLAY_LOOPING);
  SetOutput(44100, 1, 16);  // one channel: both sides carry the downmix
  auto out = Render(50);
  EXPECT_NEAR(out[40], 2500.0 / 32768, 1e-6);
  EXPECT_NEAR(out[41], 2500.0 / 32768, 1e-6);
  SetOutput(44100, 2, 8);  // eight bits: the mix keeps 256 levels
  out = Render(50);
  EXPECT_FLOAT_EQ(out[40], std::nearbyint(8000.0f / 256) / 128);
  EXPECT_FLOAT_EQ(out[41], std::nearbyint(-3000.0f / 256) / 128);
}

// Every implementation of the chain, switched off from the top down as KORVANE_DISABLE does,
// gives the scalar form's results to the bit and the reference path's to the output's last
// step, for every
// layout, rate (steps below one, of one, and of two frames and more) and loop.
TEST_F(DirectSoundTest, EveryImplementationMatchesTheReferencePath) {
  std::mt19937 rng(7);
  Bytes noise(8000);
  for (auto& x : noise) x = static_cast<std::uint8_t>(rng());
  const std::vector<const char*> disabled = {"", "avx512", "avx512,avx2", "avx512,avx2,sse2"};
  auto render = [&](WORD channels, WORD bits, DWORD rate, bool loop) {
    auto b = Make(Pcm(channels, rate, bits), noise);
    b->SetPan(-700);
    b->SetVolume(-300);
    b->Play(0, 0, loop ? DSBPLAY_LOOPING : 0);
    return Render(3000);
  };
  for (WORD channels : {1, 2}) {
    for (WORD bits : {8, 16}) {
      for (DWORD rate : {44100u, 22050u, 30011u, 96000u}) {
        for (bool loop : {false, true}) {
          SCOPED_TRACE(std::to_string(channels) + "ch " + std::to_string(bits) + "bit " +
                       std::to_string(rate) + (loop ? " loop" : ""));
          mix::SetFastKernels(false);
          const auto reference = render(channels, bits, rate, loop);
          mix::SetFastKernels(true);
          std::vector<std::vector<float>> results;
          for (const char* off : disabled) {
            kvplatform::OverrideDisabledImplementations(off);
            mix::ReselectKernels();
            results.push_back(render(channels, bits, rate, loop));
          }
          for (std::size_t k = 0; k < results.size(); ++k) {
            SCOPED_TRACE(std::string("disabled: ") + disabled[k]);
            EXPECT_EQ(results[k], results.back()) << "differs from the scalar form";
            // The device's 16-bit output may round a hair's difference to the next step.
            for (std::size_t i = 0; i < reference.size(); ++i) {
              ASSERT_NEAR(results[k][i], reference[i], 1.01 / 32768) << i;
            }
          }
        }
      }
    }
  }
  kvplatform::OverrideDisabledImplementations(std::nullopt);
  mix::ReselectKernels();
}

// The chain's choice: the first implementation the processor has that is not switched off and
// has the kernel; with every vector form switched off, the scalar one.
TEST_F(DirectSoundTest, KernelChainFallsBackByName) {
  using mix::MixKernel;
  kvplatform::OverrideDisabledImplementations("AVX512, avx2 sse2");
  mix::ReselectKernels();
  EXPECT_STREQ(mix::SelectedImplementation(MixKernel::Stereo16, true), "scalar");
  kvplatform::OverrideDisabledImplementations("avx512,avx2");
  mix::ReselectKernels();
  EXPECT_STREQ(mix::SelectedImplementation(MixKernel::Mono16, true), "sse2");
  kvplatform::OverrideDisabledImplementations("");
  mix::ReselectKernels();
  const bool avx512 = kvplatform::ProcessorHas({kvplatform::CpuSet::Avx512F});
  const bool avx2 = kvplatform::ProcessorHas({kvplatform::CpuSet::Avx2});
  EXPECT_STREQ(mix::SelectedImplementation(MixKernel::Stereo16, true), avx512 ? "avx512"
                                                                       : avx2 ? "avx2"
                                                                              : "scalar");
  EXPECT_STREQ(mix::SelectedImplementation(MixKernel::Stereo16, false), avx2 ? "avx2" : "scalar");
  EXPECT_STREQ(mix::SelectedImplementation(MixKernel::StereoFloat, true), "scalar");
  mix::SetFastKernels(false);
  EXPECT_STREQ(mix::SelectedImplementation(MixKernel::Stereo16, true), "reference");
  mix::SetFastKernels(true);
  kvplatform::OverrideDisabledImplementations(std::nullopt);
  mix::ReselectKernels();
}

TEST_F(DirectSoundTest, NotificationsFollowThePlayCursor) {
  auto ring = Make(Pcm(2, 44100, 16), Bytes(4 * 1000), DSBCAPS_CTRLPOSITIONNOTIFY);
  ComPtr<IDirectSoundNotify> notify;
  ASSERT_EQ(ring->QueryInterface(IID_IDirectSoundNotify, notify.PutVoid()), S_OK);
  TEvent start, half, stop;
  const DSBPOSITIONNOTIFY pos[3] = {{0, &start}, {2000, &half}, {DSBPN_OFFSETSTOP, &stop}};
  ASSERT_EQ(notify->SetNotificationPositions(3, pos), DS_OK);
  ring->Play(0, 0, DSBPLAY_LOOPING);
  EXPECT_EQ(notify->SetNotificationPositions(3, pos), DSERR_INVALIDCALL);  // not while playing
  Render(400);
  EXPECT_EQ(start.WaitFor(0), WAIT_OBJECT_0);
  EXPECT_EQ(half.WaitFor(0), WAIT_TIMEOUT);
  Render(100);  // frames 400..499: the half begins at frame 500
  EXPECT_EQ(half.WaitFor(0), WAIT_TIMEOUT);
  Render(1);
  EXPECT_EQ(half.WaitFor(0), WAIT_OBJECT_0);
  Render(499);
  EXPECT_EQ(start.WaitFor(0), WAIT_TIMEOUT);
  Render(1);  // wraps to 0
  EXPECT_EQ(start.WaitFor(0), WAIT_OBJECT_0);
  EXPECT_EQ(stop.WaitFor(0), WAIT_TIMEOUT);
  ring->Stop();
  EXPECT_EQ(stop.WaitFor(0), WAIT_OBJECT_0);
  ring->Stop();  // a stopped buffer does not stop again
  EXPECT_EQ(stop.WaitFor(0), WAIT_TIMEOUT);

  // Played once, a buffer stops by itself at its end and rewinds.
  ring->SetCurrentPosition(3000);
  ring->Play(0, 0, 0);
  Render(300);
  DWORD status = 1, cursor = 1;
  ring->GetStatus(&status);
  ring->GetCurrentPosition(&cursor, nullptr);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(cursor, 0u);
  EXPECT_EQ(stop.WaitFor(0), WAIT_OBJECT_0);
}

// A render that has passed a notification offset signals its event before anyone can stop or
// release the buffer: otherwise a restarted stream sees a stale event (and refills the wrong
// half), and a released buffer's event may be signalled after its owner destroyed it. The test
// holds the events' lock, so the render cannot signal; once the render is seen holding the
// mixer's lock, that lock is provably held while the signal is pending, and a release (which
// needs it) waits. No sleeps: each step waits for the state the one before it must reach.
TEST_F(DirectSoundTest, ReleaseWaitsForARenderSignallingTheBuffersEvents) {
  auto ring = Make(Pcm(1, 44100, 16), Bytes(2 * 1000), DSBCAPS_CTRLPOSITIONNOTIFY);
  ComPtr<IDirectSoundNotify> notify;
  ASSERT_EQ(ring->QueryInterface(IID_IDirectSoundNotify, notify.PutVoid()), S_OK);
  TEvent start;
  const DSBPOSITIONNOTIFY pos[1] = {{0, &start}};
  ASSERT_EQ(notify->SetNotificationPositions(1, pos), DS_OK);
  notify.Reset();
  ring->Play(0, 0, DSBPLAY_LOOPING);

  std::mutex& mixer = mix::Engine::Get().Lock();
  std::atomic<bool> rendered{false}, released{false};
  std::promise<void> releaseDone;
  std::future<void> releaseFinished = releaseDone.get_future();
  std::thread render, release;
  {
    std::unique_lock events(kvplatform::internal::Sched().mu);
    render = std::thread([&] {
      Render(100);  // passes offset 0
      rendered = true;
    });
    // Wait until the render holds the mixer's lock (it cannot get past signalling).
    for (;;) {
      ASSERT_FALSE(rendered) << "signalling an event did not need the events' lock";
      if (!mixer.try_lock()) break;
      mixer.unlock();
      std::this_thread::yield();
    }
    release = std::thread([&] {
      ring.Reset();
      released = true;
      releaseDone.set_value();
    });
    // A release that does not wait for the render is done within microseconds; one that waits
    // stays blocked as long as the render cannot signal, so this wait runs out.
    EXPECT_EQ(releaseFinished.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "released while its event was still to be signalled";
  }
  render.join();
  release.join();
  EXPECT_TRUE(released);
  EXPECT_EQ(start.WaitFor(0), WAIT_OBJECT_0);
}

TEST_F(DirectSoundTest, DuplicateSharesSamplesAndPlaysOnItsOwn) {
  auto a = Make(Pcm(1, 44100, 16), Ramp(1000));
  ComPtr<IDirectSoundBuffer> b;
  ASSERT_EQ(ds_->DuplicateSoundBuffer(a.get(), b.Put()), DS_OK);
  // A lock that wraps comes back in two regions.
  void* p1;
  void* p2;
  DWORD n1, n2;
  ASSERT_EQ(a->Lock(1800, 400, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 200u);
  EXPECT_EQ(n2, 200u);
  std::fill_n(static_cast<std::uint8_t*>(p2), n2, 0x11);
  a->Unlock(p1, n1, p2, n2);
  ASSERT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(static_cast<std::uint8_t*>(p1)[0], 0x11);
  b->Unlock(p1, n1, p2, n2);
  a->Play(0, 0, 0);
  Render(100);
  DWORD ca = 0, cb = 1;
  a->GetCurrentPosition(&ca, nullptr);
  b->GetCurrentPosition(&cb, nullptr);
  EXPECT_EQ(ca, 200u);
  EXPECT_EQ(cb, 0u);
  EXPECT_EQ(ds_->DuplicateSoundBuffer(primary_.get(), b.Put()), DSERR_INVALIDCALL);
}

TEST_F(DirectSoundTest, ValuesOutsideTheirRangesAreRefused) {
  auto b = Make(Pcm(1, 44100, 16), Ramp(100));
  EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetPan(-10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetFrequency(99), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetFrequency(DSBFREQUENCY_MAX + 1), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetCurrentPosition(200), DSERR_INVALIDPARAM);
  void* p1;
  DWORD n1;
  EXPECT_EQ(b->Lock(0, 201, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(primary_->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
  auto plain = Make(Pcm(1, 44100, 16), Ramp(100), 0);
  EXPECT_EQ(plain->SetVolume(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetPan(0), DSERR_CONTROLUNAVAIL);
  ComPtr<IDirectSoundNotify> n;
  EXPECT_EQ(plain->QueryInterface(IID_IDirectSoundNotify, n.PutVoid()), E_NOINTERFACE);

  WAVEFORMATEX bad = Pcm(2, 44100, 16);
  bad.nBlockAlign = 2;
  EXPECT_EQ(primary_->SetFormat(&bad), DSERR_BADFORMAT);
  // A secondary buffer derives block alignment and byte rate from channels and bits.
  DSBUFFERDESC d;
  d.dwSize = DSBUFFERDESC_SIZE;
  d.dwBufferBytes = 400;
  d.lpwfxFormat = &bad;
  ComPtr<IDirectSoundBuffer> none;
  ASSERT_EQ(ds_->CreateSoundBuffer(&d, none.Put(), nullptr), DS_OK);
  WAVEFORMATEX got;
  ASSERT_EQ(none->GetFormat(&got, sizeof got, nullptr), DS_OK);
  EXPECT_EQ(got.nBlockAlign, 4);
  EXPECT_EQ(got.nAvgBytesPerSec, 44100u * 4);
  WAVEFORMATEX mulaw = Pcm(1, 8000, 8);
  mulaw.wFormatTag = WAVE_FORMAT_MULAW;
  d.lpwfxFormat = &mulaw;
  EXPECT_EQ(ds_->CreateSoundBuffer(&d, none.Put(), nullptr), DSERR_BADFORMAT);
  const WAVEFORMATEX good = Pcm(2, 44100, 16);
  d.lpwfxFormat = &good;
  d.dwSize = 40;
  EXPECT_EQ(ds_->CreateSoundBuffer(&d, none.Put(), nullptr), DSERR_INVALIDPARAM);
  d.dwSize = DSBUFFERDESC_SIZE;
  d.dwBufferBytes = DSBSIZE_MAX + 1;
  EXPECT_EQ(ds_->CreateSoundBuffer(&d, none.Put(), nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(ds_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DSERR_INVALIDPARAM);
  EXPECT_EQ(ds_->Initialize(nullptr), DSERR_ALREADYINITIALIZED);
}

TEST_F(DirectSoundTest, ComNeedsInitialisingOnTheCallingThread) {
  HRESULT hr = S_OK;
  std::thread([&] {
    ComPtr<IDirectSound> d;
    hr = CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                          d.PutVoid());
  }).join();
  EXPECT_EQ(hr, CO_E_NOTINITIALIZED);
  ComPtr<IDirectSound> other;
  EXPECT_EQ(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IDirectSoundBuffer, other.PutVoid()),
            E_NOINTERFACE);
  ComPtr<IDirectSound> fresh;
  ASSERT_EQ(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                             fresh.PutVoid()),
            S_OK);
  ComPtr<IDirectSoundBuffer> b;
  DSBUFFERDESC d;
  d.dwSize = DSBUFFERDESC_SIZE;
  d.dwFlags = DSBCAPS_PRIMARYBUFFER;
  EXPECT_EQ(fresh->CreateSoundBuffer(&d, b.Put(), nullptr), DSERR_UNINITIALIZED);
}

}  // namespace
}  // namespace kvsoundtest
