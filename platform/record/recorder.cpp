#include "platform/record/recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <dlfcn.h>

#include "platform/audio/audio_output.h"
#include "platform/core/clock.h"
#include "platform/core/exception.h"
#include "platform/core/exit.h"
#include "platform/core/immortal.h"
#include "platform/core/streams.h"
#include "platform/record/encoder.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/headless/script.h"
#include "platform/ui/window_system.h"

namespace kvplatform::record {
namespace {

// The encoder module: loaded by the first recording, kept until the program ends. It is looked
// for in "korvane" in the library folder of the tree that holds this code: beside it when this
// is a shared library (lib/<arch>/korvane), beside the program's bin folder when this is linked
// into the program (../lib/<arch>/korvane), and in a build tree in its own library folder.
struct EncoderModule {
  OpenEncoderFunction open = nullptr;
  std::string problem;  // why it could not be loaded, once tried
  bool tried = false;
};
EncoderModule& Module() {
  static Immortal<EncoderModule> module;  // under StartMutex()
  return module.get();
}

std::vector<std::filesystem::path> ModulePlaces() {
  namespace fs = std::filesystem;
  Dl_info self{};
  if (!dladdr(reinterpret_cast<const void*>(&ModulePlaces), &self) || !self.dli_fname) return {};
  std::error_code ec;
  const fs::path here = fs::canonical(self.dli_fname, ec).parent_path();
  if (ec) return {};
  const fs::path libdir = KV_INSTALL_LIBDIR;
  std::vector<fs::path> places{here / "korvane", here.parent_path() / libdir / "korvane"};
  // A build tree: the folder with CMakeCache.txt above the program or library.
  for (fs::path up = here; !up.empty() && up != up.root_path(); up = up.parent_path()) {
    if (fs::exists(up / "CMakeCache.txt", ec)) {
      places.push_back(up / libdir / "korvane");
      break;
    }
    if (std::distance(up.begin(), up.end()) <= std::distance(here.begin(), here.end()) - 3) break;
  }
  return places;
}

OpenEncoderFunction LoadEncoderModule() {
  EncoderModule& m = Module();
  if (std::exchange(m.tried, true)) return m.open;
  std::string looked;
  for (const std::filesystem::path& place : ModulePlaces()) {
    const std::filesystem::path file = place / kEncoderModule;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
      looked += (looked.empty() ? "" : ", ") + place.string();
      continue;
    }
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      m.problem = "recording: cannot load " + file.string() + ": " + (why ? why : "no reason");
      return nullptr;
    }
    m.open = reinterpret_cast<OpenEncoderFunction>(dlsym(handle, kOpenEncoderSymbol));
    if (!m.open) m.problem = "recording: " + file.string() + " is no encoder module";
    return m.open;
  }
  m.problem = std::string("recording: the encoder module ") + kEncoderModule +
              " is not installed (looked in " + looked + ")";
  return nullptr;
}

// The encoders' own threads: the clock's thread hands over copies of the pictures and the sound
// in their order and goes on drawing while one thread converts and encodes the pictures and
// another encodes the sound, so a recording keeps two cores busy where it has them (the sound's
// encoder costs about as much as the picture conversion, and on the pictures' thread it held the
// drawing back). At most kQueued pictures wait; the clock's thread waits beyond that (its virtual
// time stands still meanwhile). The first error on either stops the encoding; Failed() tells the
// clock's thread, and Finish() raises it.
class EncodeThreads {
 public:
  explicit EncodeThreads(VideoEncoder& encoder)
      : encoder_(encoder),
        pictureThread_([this] { Run(pictures_); }),
        soundThread_([this] { Run(sounds_); }) {}
  ~EncodeThreads() { Stop(); }
  EncodeThreads(const EncodeThreads&) = delete;
  EncodeThreads& operator=(const EncodeThreads&) = delete;

  // Copies the client area (rows from `top` down).
  void AddPicture(const ui::Framebuffer& fb, int top) {
    const int rows = std::max(fb.height - top, 0);
    const std::size_t rowBytes = static_cast<std::size_t>(fb.width) * fb.format.bytesPerPixel;
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return pictureCount_ < kQueued || !error_.empty(); });
    if (!error_.empty()) return;
    Item item;
    item.picture = true;
    if (!spare_.empty()) {
      item.pixels = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    item.pixels.resize(rowBytes * static_cast<std::size_t>(rows));
    for (int y = 0; y < rows; ++y)
      std::copy_n(fb.pixels + static_cast<std::ptrdiff_t>(top + y) * fb.pitch, rowBytes,
                  item.pixels.data() + rowBytes * static_cast<std::size_t>(y));
    item.frame = fb;
    item.frame.pixels = nullptr;  // set to the copy when it is encoded
    item.frame.pitch = static_cast<int>(rowBytes);
    item.frame.height = rows;
    lock.lock();
    ++pictureCount_;
    Push(pictures_, std::move(item), lock);
  }

  // Copies interleaved stereo samples.
  void AddSound(const float* samples, int frames) {
    if (frames <= 0) return;
    Item item;
    item.sound.assign(samples, samples + static_cast<std::ptrdiff_t>(frames) * kAudioChannels);
    std::unique_lock lock(mu_);
    Push(sounds_, std::move(item), lock);
  }

  bool Failed() {
    std::lock_guard lock(mu_);
    return !error_.empty();
  }

  // Encodes everything handed over and ends the threads; raises the first error there was.
  void Finish() {
    Stop();
    if (!error_.empty()) throw Exception(error_);
  }

 private:
  static constexpr int kQueued = 4;

  struct Item {
    bool picture = false;
    std::vector<std::uint8_t> pixels;
    ui::Framebuffer frame;
    std::vector<float> sound;
  };
  // What one of the threads has to encode, in order.
  struct Lane {
    std::deque<Item> queue;
    std::condition_variable work;
  };

  void Push(Lane& lane, Item item, std::unique_lock<std::mutex>& lock) {
    if (!error_.empty()) return;
    lane.queue.push_back(std::move(item));
    lock.unlock();
    lane.work.notify_one();
  }

  void Stop() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    pictures_.work.notify_one();
    sounds_.work.notify_one();
    if (pictureThread_.joinable()) pictureThread_.join();
    if (soundThread_.joinable()) soundThread_.join();
  }

  void Run(Lane& lane) {
    std::unique_lock lock(mu_);
    for (;;) {
      lane.work.wait(lock, [&] { return !lane.queue.empty() || stopping_; });
      if (lane.queue.empty()) return;
      Item item = std::move(lane.queue.front());
      lane.queue.pop_front();
      lock.unlock();
      std::string failed;
      if (item.picture) {
        item.frame.pixels = item.pixels.data();
        failed = encoder_.AddPicture(item.frame, 0);
      } else {
        failed = encoder_.AddSound(item.sound.data(),
                                   static_cast<int>(item.sound.size() / kAudioChannels));
      }
      lock.lock();
      if (item.picture) {
        --pictureCount_;
        spare_.push_back(std::move(item.pixels));
      }
      if (!failed.empty() && error_.empty()) {
        error_ = failed;
        pictures_.queue.clear();
        sounds_.queue.clear();
      }
      room_.notify_one();
    }
  }

  VideoEncoder& encoder_;
  std::mutex mu_;
  std::condition_variable room_;
  Lane pictures_, sounds_;                        // under mu_
  std::vector<std::vector<std::uint8_t>> spare_;  // picture buffers to use again, under mu_
  int pictureCount_ = 0;                          // pictures queued or being encoded, under mu_
  bool stopping_ = false;                         // under mu_
  std::string error_;                             // the first error, under mu_
  std::thread pictureThread_, soundThread_;       // last: they start once the rest is built
};

constexpr int kRate = kAudioRate;

using WallClock = std::chrono::steady_clock;

// The recording in progress. The frame job and the audio tap run on the clock's thread (the
// main thread of a headless program); the mutex guards against any other.
struct Session {
  std::mutex mu;
  RecordOptions options;
  // Written under a temporary name (which the muxer also reads back to put the MP4 index in
  // front) that takes the path's place only once whole, so a recording that fails leaves what
  // was there.
  std::unique_ptr<ReplacementFile> file;
  std::unique_ptr<VideoEncoder> encoder;
  bool opened = false;                      // the encoder has the picture's size
  std::unique_ptr<EncodeThreads> encoding;  // from the first frame on
  std::int64_t frames = 0;                  // pictures handed to the encoding
  VirtualJobId job = 0;
  Nanos base{0};                // when recording began; frame instants are counted from it
  std::int64_t tick = 0;        // the next frame instant's number
  std::int64_t firstTick = -1;  // the instant of the first frame (the video's time zero)
  bool ended = false;           // the main form is gone: no more frames
  std::vector<float> sound;     // interleaved samples from soundAt on, not yet encoded
  std::int64_t soundAt = 0;     // video-relative frame number of sound's first sample
  std::string scene;
  std::string error;
  WallClock::time_point wallStart, lastProgress;
  bool progressShown = false;
  bool closing = false;

  Nanos Instant(std::int64_t n) const { return base + Nanos(n * 1'000'000'000LL / options.fps); }
  std::int64_t SoundFramesFor(std::int64_t videoFrames) const {
    return videoFrames * kRate / options.fps;
  }
};

std::unique_ptr<Session>& Current() {
  // Created on first use, which matters because recording can start from a static initializer,
  // before main.
  static Immortal<std::unique_ptr<Session>> s;
  return s.get();
}
// Guards the pointer in Current() and keeps starting and finishing apart. The callbacks hold the
// Session's address themselves and do not take it.
std::mutex& StartMutex() {
  static Immortal<std::mutex> m;
  return m.get();
}

ui::NativeWindow* MainWindow() {
  ui::NativeWindow* w = ui::NativeWindow::FromHandle(Application->Handle());
  // A hidden window counts as none: before the first picture FrameJob waits for it, afterwards its
  // hiding ends the recording.
  return w && w->Visible() ? w : nullptr;
}

// Hands the encoder the sound up to the end of the frames encoded so far.
void FeedSound(Session& s, std::int64_t upTo) {
  const std::int64_t have = s.soundAt + static_cast<std::int64_t>(s.sound.size() / kAudioChannels);
  const std::int64_t end = std::min(upTo, have);
  if (end <= s.soundAt) return;
  const std::size_t n = static_cast<std::size_t>(end - s.soundAt) * kAudioChannels;
  s.encoding->AddSound(s.sound.data(), static_cast<int>(end - s.soundAt));
  s.sound.erase(s.sound.begin(), s.sound.begin() + static_cast<std::ptrdiff_t>(n));
  s.soundAt = end;
}

std::string Clock(double seconds) {
  char text[32];
  const int m = static_cast<int>(seconds / 60);
  std::snprintf(text, sizeof text, "%d:%04.1f", m, seconds - 60 * m);
  return text;
}

void ShowProgress(Session& s) {
  if (!s.options.progress || !isatty(STDERR_FILENO)) return;
  const auto now = WallClock::now();
  if (s.progressShown && now - s.lastProgress < std::chrono::milliseconds(250)) return;
  s.lastProgress = now;
  s.progressShown = true;
  const double recorded = static_cast<double>(s.frames) / s.options.fps;
  const double wall = std::chrono::duration<double>(now - s.wallStart).count();
  std::string line = "\rrecording " + s.options.path + ": ";
  if (!s.scene.empty()) line += s.scene + ", ";
  line += Clock(recorded) + " recorded";
  if (wall > 0.05) {
    char speed[32];
    std::snprintf(speed, sizeof speed, ", %.1f× real time", recorded / wall);
    line += speed;
  }
  std::fprintf(stderr, "%s\x1b[K", line.c_str());
  std::fflush(stderr);
}

// One frame instant: the first visible main form starts the video, its end ends it.
Nanos FrameJob(Session& s) {
  std::lock_guard lk(s.mu);
  const std::int64_t n = s.tick++;
  const Nanos next = s.Instant(s.tick) - s.Instant(n);
  try {
    ui::NativeWindow* w = MainWindow();
    if (s.firstTick < 0) {
      if (!w) return next;
      const ui::Framebuffer fb = w->Pixels();
      if (std::string failed = s.encoder->Open(fb.width, fb.height - w->ClientTop());
          !failed.empty())
        throw Exception(failed);
      s.opened = true;
      s.encoding = std::make_unique<EncodeThreads>(*s.encoder);
      s.firstTick = n;
    }
    if (!w) {
      s.ended = true;
      return Nanos::zero();
    }
    // An encoding that failed has its error raised by FinishRecording.
    if (!s.encoding->Failed()) {
      s.encoding->AddPicture(w->Pixels(), w->ClientTop());
      ++s.frames;
      if (s.options.seconds > 0 && s.frames >= std::llround(s.options.seconds * s.options.fps) &&
          !std::exchange(s.closing, true)) {
        headless::CloseAt(GetTickCount());  // enough: the headless user closes the main form
      }
      FeedSound(s, s.SoundFramesFor(s.frames));
      ShowProgress(s);
      return next;
    }
  } catch (const Exception& e) {
    s.error = e.Message();
  }
  // A recording that cannot go on ends the program, which then fails with the error.
  s.ended = true;
  if (!std::exchange(s.closing, true)) headless::CloseAt(GetTickCount());
  return Nanos::zero();
}

// Each mixed block, placed by its instant relative to the video's first frame.
void TakeSound(Session& s, const AudioBlock& block) {
  std::lock_guard lk(s.mu);
  if (s.firstTick < 0 || s.ended) return;
  const Nanos offset = block.startTime - s.Instant(s.firstTick);
  std::int64_t at =
      static_cast<std::int64_t>(std::llround(static_cast<double>(offset.count()) * kRate / 1e9));
  const std::int64_t have = s.soundAt + static_cast<std::int64_t>(s.sound.size() / kAudioChannels);
  std::int64_t skip = std::max<std::int64_t>(0, have - at);
  if (skip >= block.frames) return;
  if (at > have)
    s.sound.resize(s.sound.size() + static_cast<std::size_t>(at - have) * kAudioChannels, 0.0f);
  s.sound.insert(s.sound.end(), block.samples + skip * kAudioChannels,
                 block.samples + static_cast<std::ptrdiff_t>(block.frames) * kAudioChannels);
}

// The first step of the way out (platform/core/exit.h): the file gets its trailer however the
// program ends, and a file that could not be written whole fails the program.
std::string FinishAtExit() {
  try {
    FinishRecording();
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}

// A program that links this unit is recorded when KORVANE_RECORD asks for it.
const bool kRecordedFromEnvironment = [] {
  try {
    return StartRecordingFromEnvironment();
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    // This runs before main, where an uncaught exception would terminate without the message.
    std::exit(2);
  }
}();

}  // namespace

void StartRecording(const RecordOptions& options) {
  std::lock_guard start(StartMutex());
  if (Current()) throw Exception("recording: already recording to " + Current()->options.path);
  if (options.fps < 1 || options.fps > 120)
    throw Exception("recording: the frame rate must be 1 to 120");
  const OpenEncoderFunction open = LoadEncoderModule();
  if (!open) throw Exception(Module().problem);
  auto s = std::make_unique<Session>();
  s->options = options;
  // Opening the file now refuses a path that cannot be written before the program runs.
  s->file = std::make_unique<ReplacementFile>(options.path);
  std::string why;
  if (!s->file->Create(why))
    throw RecordingFileError("recording: cannot write " + options.path + ": " + why);
  EncoderOpening opening;
  open({options.path, s->file->TemporaryPath(), options.fps, options.webm}, opening);
  if (!opening.encoder) {
    if (opening.fileError) throw RecordingFileError(opening.error);
    throw Exception(opening.error);
  }
  s->encoder = std::move(opening.encoder);
  ui::UseVideoBackend(ui::VideoBackend::Headless);
  if (CurrentClockKind() != ClockKind::Virtual) UseVirtualClock();
  AudioOutput::Get();  // opened now, so that its blocks start with the recording
  static bool hooked = false;
  if (!std::exchange(hooked, true)) AddExitStep(ExitStage::Recording, FinishAtExit);
  s->base = Now();
  s->wallStart = WallClock::now();
  Session* raw = s.get();
  Current() = std::move(s);
  SetAudioTap([raw](const AudioBlock& block) { TakeSound(*raw, block); });
  raw->job = ScheduleVirtual(Nanos::zero(), [raw] { return FrameJob(*raw); });
  // A recording of a set length keeps the headless user from closing at once a program that only
  // waits for input: the user closes it when the length has passed (a waiting program's clock
  // runs straight to that instant, so the video's own end could not close it sooner).
  if (options.seconds > 0)
    headless::CloseAt(GetTickCount() +
                      static_cast<std::uint32_t>(std::lround(options.seconds * 1000)));
}

namespace {
// The options of KORVANE_RECORD_FPS and KORVANE_RECORD_SECONDS.
RecordOptions OptionsFromEnvironment(std::string_view path, double seconds) {
  RecordOptions options;
  options.path = std::string(path);
  options.seconds = seconds;
  if (const char* fps = std::getenv("KORVANE_RECORD_FPS"); fps && *fps) {
    options.fps = std::atoi(fps);
    if (options.fps < 1 || options.fps > 120)
      throw Exception(std::string("KORVANE_RECORD_FPS=") + fps +
                      ": not a frame rate from 1 to 120");
  }
  if (const char* limit = std::getenv("KORVANE_RECORD_SECONDS"); limit && *limit) {
    char* end = nullptr;
    options.seconds = std::strtod(limit, &end);
    if (*end || !(options.seconds >= 0))
      throw Exception(std::string("KORVANE_RECORD_SECONDS=") + limit + ": not a number of seconds");
  }
  return options;
}
}  // namespace

bool StartRecordingFromEnvironment() {
  const char* path = std::getenv("KORVANE_RECORD");
  if (!path || !*path) return false;
  StartRecording(OptionsFromEnvironment(path, 0));
  return true;
}

bool StartRecordingOption(std::string_view path) {
  try {
    StartRecording(OptionsFromEnvironment(path, 20));
    return true;
  } catch (const RecordingFileError& e) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, e.Message().c_str());
    EndProcess(1);
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return false;
  }
}

bool Recording() {
  std::lock_guard start(StartMutex());
  // Stays true after the main form has gone, until FinishRecording takes the Session.
  return Current() != nullptr;
}

void SetRecordingScene(const std::string& scene) {
  std::lock_guard start(StartMutex());
  if (!Current()) return;
  std::lock_guard lk(Current()->mu);
  Current()->scene = scene;
}

std::optional<RecordingSummary> FinishRecording() {
  std::lock_guard start(StartMutex());
  if (!Current()) return std::nullopt;
  std::unique_ptr<Session> s = std::move(Current());
  SetAudioTap({});
  CancelVirtual(s->job);
  std::lock_guard lk(s->mu);
  if (s->progressShown) std::fputc('\n', stderr);
  if (s->error.empty() && !s->opened) s->error = "recording: the program showed no window";
  if (s->encoding) {
    std::string why;
    try {
      if (s->error.empty()) FeedSound(*s, s->SoundFramesFor(s->frames));
      s->encoding->Finish();
      if (s->error.empty()) {
        s->error = s->encoder->Finish(s->SoundFramesFor(s->encoder->Frames()));
        if (s->error.empty() && !s->file->Commit(why))
          s->error = "recording: cannot write " + s->options.path + ": " + why;
      }
    } catch (const Exception& e) {
      if (s->error.empty()) s->error = e.Message();
    }
    s->encoding.reset();
  }
  RecordingSummary summary;
  summary.path = s->options.path;
  summary.frames = s->opened ? s->encoder->Frames() : 0;
  summary.seconds = static_cast<double>(summary.frames) / s->options.fps;
  const bool progress = s->options.progress;
  const std::string error = s->error;
  s->encoder.reset();  // the file is closed before its size is read
  s->file.reset();
  if (!error.empty()) throw Exception(error);
  std::error_code ec;
  summary.bytes = static_cast<std::int64_t>(std::filesystem::file_size(summary.path, ec));
  if (progress) {
    std::fprintf(stderr, "%s: %s of video (%lld frames at %d fps), %.1f MB\n", summary.path.c_str(),
                 Clock(summary.seconds).c_str(), static_cast<long long>(summary.frames),
                 s->options.fps, static_cast<double>(summary.bytes) / 1e6);
  }
  return summary;
}

}  // namespace kvplatform::record
