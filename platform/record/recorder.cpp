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

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/audio/audio_output.h"
#include "platform/core/clock.h"
#include "platform/core/exception.h"
#include "platform/core/exit.h"
#include "platform/core/immortal.h"
#include "platform/core/streams.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/headless/script.h"
#include "platform/ui/window_system.h"

namespace kvplatform::record {
namespace {

// A file that cannot be written, as opposed to a request that cannot be met as asked (a format,
// a codec, a setting): the program's command line was right, and what failed is the file.
class FileError : public Exception {
 public:
  using Exception::Exception;
};

template <class T, void (*Free)(T**)>
struct FreeByAddress {
  void operator()(T* p) const { Free(&p); }
};
struct FreeFormat {
  void operator()(AVFormatContext* f) const {
    if (f->pb) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};
struct FreeSws {
  void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct FreeFifo {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FreeFormat>;
using CodecPtr =
    std::unique_ptr<AVCodecContext, FreeByAddress<AVCodecContext, avcodec_free_context>>;
using FramePtr = std::unique_ptr<AVFrame, FreeByAddress<AVFrame, av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, FreeByAddress<AVPacket, av_packet_free>>;
using SwrPtr = std::unique_ptr<SwrContext, FreeByAddress<SwrContext, swr_free>>;
using SwsPtr = std::unique_ptr<SwsContext, FreeSws>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FreeFifo>;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Raises the recorder's error for a failed FFmpeg call.
void Check(int code, const std::string& what) {
  if (code < 0) throw Exception("recording: " + what + ": " + AvError(code));
}

FramePtr NewFrame() {
  FramePtr f(av_frame_alloc());
  if (!f) throw Exception("recording: out of memory");
  return f;
}

// The pixel layouts of the window system (PixelFormatForDepth), as FFmpeg names them.
AVPixelFormat SourceFormat(const ui::PixelFormat& f) {
  if (f.bytesPerPixel == 4 && f.redMask == 0xFF0000 && f.blueMask == 0xFF) return AV_PIX_FMT_BGR0;
  if (f.bytesPerPixel == 3 && f.redMask == 0xFF0000 && f.blueMask == 0xFF) return AV_PIX_FMT_BGR24;
  if (f.bytesPerPixel == 2 && f.redMask == 0xF800) return AV_PIX_FMT_RGB565LE;
  if (f.bytesPerPixel == 2 && f.redMask == 0x7C00) return AV_PIX_FMT_RGB555LE;
  return AV_PIX_FMT_NONE;
}

struct CodecChoice {
  const AVCodec* video = nullptr;
  const AVCodec* audio = nullptr;
};

const AVCodec* EncoderNamed(const char* name, AVCodecID id) {
  if (const AVCodec* c = avcodec_find_encoder_by_name(name)) return c;
  return avcodec_find_encoder(id);
}

// The container by the file's extension, and the codecs for it.
CodecChoice ChooseCodecs(const RecordOptions& options, const AVOutputFormat*& container) {
  std::string ext = std::filesystem::path(options.path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  // The animated pictures that messengers show, without sound: GIF (a palette) and WebP (lossy,
  // far smaller for the card's gradients).
  const struct {
    const char* extension;
    const char* muxer;
    const char* encoder;
    AVCodecID id;
  } pictures[] = {{".gif", "gif", "gif", AV_CODEC_ID_GIF},
                  {".webp", "webp", "libwebp_anim", AV_CODEC_ID_WEBP}};
  for (const auto& p : pictures) {
    if (ext != p.extension) continue;
    container = av_guess_format(p.muxer, nullptr, nullptr);
    CodecChoice c;
    c.video = EncoderNamed(p.encoder, p.id);
    if (!container || !c.video)
      throw Exception("recording: this FFmpeg cannot write " + ext + " files");
    return c;
  }
  const char* muxer = ext == ".mp4"    ? "mp4"
                      : ext == ".mkv"  ? "matroska"
                      : ext == ".webm" ? "webm"
                                       : nullptr;
  if (!muxer) {
    throw Exception(
        "recording: " + options.path + ": " +
        (ext.empty() ? std::string("no extension") : "'" + ext + "' is not a video file") +
        " (use .mp4, .mkv, .webm, .gif or .webp)");
  }
  container = av_guess_format(muxer, nullptr, nullptr);
  if (!container) throw Exception("recording: this FFmpeg cannot write " + ext + " files");
  const bool vp9 = ext == ".webm" || options.webm;
  CodecChoice c;
  if (!vp9) {
    c.video = avcodec_find_encoder(AV_CODEC_ID_H264);
    c.audio = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (c.video && c.audio) return c;
    if (ext == ".mp4") {
      throw Exception(std::string("recording: this FFmpeg has no ") + (c.video ? "AAC" : "H.264") +
                      " encoder for " + options.path + "; record to a .webm file (VP9 and Opus)");
    }
  }
  c.video = EncoderNamed("libvpx-vp9", AV_CODEC_ID_VP9);
  c.audio = EncoderNamed("libopus", AV_CODEC_ID_OPUS);
  if (!c.video || !c.audio) {
    throw Exception(std::string("recording: this FFmpeg has no ") + (c.video ? "Opus" : "VP9") +
                    " encoder for " + options.path);
  }
  return c;
}

constexpr int kRate = kAudioRate;

// The file being written: the muxer, both encoders and the conversions into them.
class Encoder {
 public:
  explicit Encoder(const RecordOptions& options) : options_(options), file_(options.path) {
    const AVOutputFormat* container = nullptr;
    codecs_ = ChooseCodecs(options, container);
    // Opening the file now refuses a path that cannot be written before the program runs. It is
    // written under a temporary name (which the muxer also reads back to put the MP4 index in
    // front) and takes the path's place only once whole, so a recording that fails leaves what
    // was there.
    std::string why;
    if (!file_.Create(why)) throw FileError("recording: cannot write " + options.path + ": " + why);
    AVFormatContext* raw = nullptr;
    Check(avformat_alloc_output_context2(&raw, container, nullptr, file_.TemporaryPath().c_str()),
          options.path);
    format_.reset(raw);
    const int opened = avio_open(&format_->pb, file_.TemporaryPath().c_str(), AVIO_FLAG_WRITE);
    if (opened < 0) {
      throw FileError("recording: cannot write " + options.path + ": " + AvError(opened));
    }
  }

  // Opens both encoders once the picture's size is known, and writes the header.
  void Open(int width, int height) {
    width_ = width;
    height_ = height;
    video_ = OpenVideo((width + 1) & ~1, (height + 1) & ~1);
    if (codecs_.audio) audio_ = OpenAudio();
    AVDictionary* opts = nullptr;
    if (std::string_view(format_->oformat->name) == "mp4")
      av_dict_set(&opts, "movflags", "+faststart", 0);
    if (std::string_view(format_->oformat->name) == "webp")
      av_dict_set(&opts, "loop", "0", 0);  // for ever, as GIF
    const int written = avformat_write_header(format_.get(), &opts);
    av_dict_free(&opts);
    Check(written, "writing " + options_.path);
    packet_.reset(av_packet_alloc());
    picture_ = NewFrame();
    picture_->format = video_->pix_fmt;
    picture_->width = video_->width;
    picture_->height = video_->height;
    Check(av_frame_get_buffer(picture_.get(), 0), "picture");
  }
  bool IsOpen() const { return video_ != nullptr; }

  // Encodes the client area (rows from `top` down) of a framebuffer as the next frame.
  void AddPicture(const ui::Framebuffer& fb, int top) {
    const int w = fb.width, h = fb.height - top;
    const AVPixelFormat src = SourceFormat(fb.format);
    if (src == AV_PIX_FMT_NONE || w <= 0 || h <= 0)
      throw Exception("recording: unknown pixel layout");
    sws_.reset(sws_getCachedContext(sws_.release(), w, h, src, width_, height_, video_->pix_fmt,
                                    SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    if (!sws_) throw Exception("recording: no picture conversion");
    Check(av_frame_make_writable(picture_.get()), "picture");
    const std::uint8_t* srcRows[4] = {fb.pixels + static_cast<std::ptrdiff_t>(top) * fb.pitch};
    const int srcPitch[4] = {fb.pitch};
    sws_scale(sws_.get(), srcRows, srcPitch, 0, h, picture_->data, picture_->linesize);
    // An odd size is padded to even (4:2:0) by repeating the last row or column.
    std::uint8_t* luma = picture_->data[0];
    const int pitch = picture_->linesize[0];
    if (height_ < picture_->height)
      std::copy_n(luma + static_cast<std::ptrdiff_t>(height_ - 1) * pitch, picture_->width,
                  luma + static_cast<std::ptrdiff_t>(height_) * pitch);
    if (width_ < picture_->width)
      for (int y = 0; y < picture_->height; ++y)
        luma[y * pitch + width_] = luma[y * pitch + width_ - 1];
    picture_->pts = frames_++;
    Send(video_.get(), videoStream_, picture_.get());
  }

  // Takes interleaved stereo samples at the output's rate.
  void AddSound(const float* samples, int frames) {
    if (frames <= 0 || !audio_) return;
    const int room = swr_get_out_samples(swr_.get(), frames);
    FramePtr out = NewFrame();
    out->format = audio_->sample_fmt;
    out->nb_samples = std::max(room, 1);
    Check(av_channel_layout_copy(&out->ch_layout, &audio_->ch_layout), "sound");
    Check(av_frame_get_buffer(out.get(), 0), "sound");
    const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(samples)};
    const int got =
        swr_convert(swr_.get(), out->data, out->nb_samples, samples ? in : nullptr, frames);
    Check(got, "sound conversion");
    Check(av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(out->data), got), "sound");
    soundIn_ += samples ? frames : 0;
    DrainSound(false);
  }
  std::int64_t Frames() const { return frames_; }

  // Sound up to `totalFrames` input frames (silence where none came), both encoders flushed,
  // the trailer written. Returns the file's size.
  void Finish(std::int64_t totalFrames) {
    std::vector<float> silence(kAudioBlockFrames * kAudioChannels, 0.0f);
    while (audio_ && soundIn_ < totalFrames) {
      AddSound(silence.data(),
               static_cast<int>(std::min<std::int64_t>(kAudioBlockFrames, totalFrames - soundIn_)));
    }
    AddSound(nullptr, 0);  // what the resampler still holds
    if (audio_) {
      DrainSound(true);
      Send(audio_.get(), audioStream_, nullptr);
    }
    Send(video_.get(), videoStream_, nullptr);
    Check(av_write_trailer(format_.get()), "finishing " + options_.path);
    Check(avio_closep(&format_->pb), "closing " + options_.path);
    std::string why;
    if (!file_.Commit(why))
      throw Exception("recording: cannot write " + options_.path + ": " + why);
  }

 private:
  CodecPtr Alloc(const AVCodec* codec) {
    CodecPtr c(avcodec_alloc_context3(codec));
    if (!c) throw Exception("recording: out of memory");
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return c;
  }

  CodecPtr OpenVideo(int width, int height) {
    CodecPtr c = Alloc(codecs_.video);
    c->width = width;
    c->height = height;
    // GIF takes the fixed 3-3-2 palette, dithered by the conversion; the rest 4:2:0.
    c->pix_fmt = codecs_.video->id == AV_CODEC_ID_GIF ? AV_PIX_FMT_RGB8 : AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, options_.fps};
    c->framerate = AVRational{options_.fps, 1};
    c->gop_size = options_.fps * 2;
    c->thread_count = 1;  // the recording encodes on a thread of its own beside the drawing one
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_primaries = AVCOL_PRI_SMPTE170M;
    c->color_trc = AVCOL_TRC_SMPTE170M;
    AVDictionary* opts = nullptr;
    if (codecs_.video->id == AV_CODEC_ID_H264) {
      av_dict_set(&opts, "preset", "veryfast", 0);
      av_dict_set(&opts, "crf", "18", 0);
    } else if (codecs_.video->id == AV_CODEC_ID_WEBP) {
      av_dict_set(&opts, "quality", "70", 0);
    } else if (codecs_.video->id == AV_CODEC_ID_VP9) {
      av_dict_set(&opts, "deadline", "realtime", 0);
      av_dict_set(&opts, "cpu-used", "8", 0);
      av_dict_set(&opts, "crf", "24", 0);
      c->bit_rate = 0;
    }
    const int opened = avcodec_open2(c.get(), codecs_.video, &opts);
    av_dict_free(&opts);
    Check(opened, std::string("opening the ") + codecs_.video->name + " encoder");
    videoStream_ = AddStream(c.get());
    return c;
  }

  CodecPtr OpenAudio() {
    CodecPtr c = Alloc(codecs_.audio);
    const bool opus = codecs_.audio->id == AV_CODEC_ID_OPUS;
    c->sample_rate = opus ? 48000 : kRate;
    c->sample_fmt = codecs_.audio->sample_fmts ? codecs_.audio->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&c->ch_layout, kAudioChannels);
    c->bit_rate = opus ? 128000 : 192000;
    c->time_base = AVRational{1, c->sample_rate};
    Check(avcodec_open2(c.get(), codecs_.audio, nullptr),
          std::string("opening the ") + codecs_.audio->name + " encoder");
    audioStream_ = AddStream(c.get());
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* swr = nullptr;
    Check(swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &stereo,
                              AV_SAMPLE_FMT_FLT, kRate, 0, nullptr),
          "sound conversion");
    swr_.reset(swr);
    Check(swr_init(swr_.get()), "sound conversion");
    fifo_.reset(av_audio_fifo_alloc(c->sample_fmt, kAudioChannels, 4096));
    if (!fifo_) throw Exception("recording: out of memory");
    return c;
  }

  AVStream* AddStream(AVCodecContext* c) {
    AVStream* s = avformat_new_stream(format_.get(), nullptr);
    if (!s) throw Exception("recording: out of memory");
    Check(avcodec_parameters_from_context(s->codecpar, c), "stream");
    s->time_base = c->time_base;
    return s;
  }

  // Encodes whole encoder frames of sound; at the end also the rest, padded with silence.
  void DrainSound(bool last) {
    const int size = audio_->frame_size > 0 ? audio_->frame_size : 1024;
    while (av_audio_fifo_size(fifo_.get()) >= size ||
           (last && av_audio_fifo_size(fifo_.get()) > 0)) {
      FramePtr f = NewFrame();
      f->format = audio_->sample_fmt;
      f->nb_samples = size;
      f->sample_rate = audio_->sample_rate;
      Check(av_channel_layout_copy(&f->ch_layout, &audio_->ch_layout), "sound");
      Check(av_frame_get_buffer(f.get(), 0), "sound");
      const int got = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(f->data), size);
      if (got < size)
        av_samples_set_silence(f->data, got, size - got, kAudioChannels, audio_->sample_fmt);
      f->pts = soundOut_;
      soundOut_ += size;
      Send(audio_.get(), audioStream_, f.get());
    }
  }

  void Send(AVCodecContext* c, AVStream* s, const AVFrame* frame) {
    Check(avcodec_send_frame(c, frame), "encoding");
    for (;;) {
      const int r = avcodec_receive_packet(c, packet_.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      Check(r, "encoding");
      // A picture lasts one frame; the muxer needs it for the last one.
      if (c->codec_type == AVMEDIA_TYPE_VIDEO && packet_->duration == 0) packet_->duration = 1;
      av_packet_rescale_ts(packet_.get(), c->time_base, s->time_base);
      packet_->stream_index = s->index;
      Check(av_interleaved_write_frame(format_.get(), packet_.get()), "writing " + options_.path);
      // The file's buffer reports a failed write only here, not in the call that caused it.
      Check(format_->pb->error, "writing " + options_.path);
    }
  }

  RecordOptions options_;
  ReplacementFile file_;
  CodecChoice codecs_;
  FormatPtr format_;
  CodecPtr video_, audio_;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  PacketPtr packet_;
  FramePtr picture_;
  SwsPtr sws_;
  SwrPtr swr_;
  FifoPtr fifo_;
  int width_ = 0, height_ = 0;  // the picture, before padding
  std::int64_t frames_ = 0, soundIn_ = 0, soundOut_ = 0;
};

// The encoders' own thread: the clock's thread hands over copies of the pictures and the sound
// in their order and goes on drawing while this one converts and encodes them, so a recording
// takes two cores where it has them. At most kQueued pictures wait; the clock's thread waits
// beyond that (its virtual time stands still meanwhile). The first error stops the encoding;
// Failed() tells the clock's thread, and Finish() raises it.
class EncodeThread {
 public:
  explicit EncodeThread(Encoder& encoder) : encoder_(encoder), thread_([this] { Run(); }) {}
  ~EncodeThread() { Stop(); }
  EncodeThread(const EncodeThread&) = delete;
  EncodeThread& operator=(const EncodeThread&) = delete;

  // Copies the client area (rows from `top` down).
  void AddPicture(const ui::Framebuffer& fb, int top) {
    const int rows = std::max(fb.height - top, 0);
    const std::size_t rowBytes = static_cast<std::size_t>(fb.width) * fb.format.bytesPerPixel;
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return pictures_ < kQueued || !error_.empty(); });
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
    ++pictures_;
    Push(std::move(item), lock);
  }

  // Copies interleaved stereo samples.
  void AddSound(const float* samples, int frames) {
    if (frames <= 0) return;
    Item item;
    item.sound.assign(samples, samples + static_cast<std::ptrdiff_t>(frames) * kAudioChannels);
    std::unique_lock lock(mu_);
    Push(std::move(item), lock);
  }

  bool Failed() {
    std::lock_guard lock(mu_);
    return !error_.empty();
  }

  // Encodes everything handed over and ends the thread; raises the first error there was.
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

  void Push(Item item, std::unique_lock<std::mutex>& lock) {
    if (!error_.empty()) return;
    queue_.push_back(std::move(item));
    lock.unlock();
    work_.notify_one();
  }

  void Stop() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      work_.wait(lock, [&] { return !queue_.empty() || stopping_; });
      if (queue_.empty()) return;
      Item item = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      std::string failed;
      try {
        if (item.picture) {
          item.frame.pixels = item.pixels.data();
          encoder_.AddPicture(item.frame, 0);
        } else {
          encoder_.AddSound(item.sound.data(),
                            static_cast<int>(item.sound.size() / kAudioChannels));
        }
      } catch (const Exception& e) {
        failed = e.Message();
      }
      lock.lock();
      if (item.picture) {
        --pictures_;
        spare_.push_back(std::move(item.pixels));
      }
      if (!failed.empty() && error_.empty()) {
        error_ = failed;
        queue_.clear();
      }
      room_.notify_one();
    }
  }

  Encoder& encoder_;
  std::mutex mu_;
  std::condition_variable work_, room_;
  std::deque<Item> queue_;                        // under mu_
  std::vector<std::vector<std::uint8_t>> spare_;  // picture buffers to use again, under mu_
  int pictures_ = 0;                              // pictures queued or being encoded, under mu_
  bool stopping_ = false;                         // under mu_
  std::string error_;                             // the first error, under mu_
  std::thread thread_;                            // last: it starts once the rest is built
};

using WallClock = std::chrono::steady_clock;

// The recording in progress. The frame job and the audio tap run on the clock's thread (the
// main thread of a headless program); the mutex guards against any other.
struct Session {
  std::mutex mu;
  RecordOptions options;
  std::unique_ptr<Encoder> encoder;
  std::unique_ptr<EncodeThread> encoding;  // from the first frame on
  std::int64_t frames = 0;                 // pictures handed to the encoding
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
  static Immortal<std::unique_ptr<Session>> s;
  return s.get();
}
std::mutex& StartMutex() {
  static Immortal<std::mutex> m;
  return m.get();
}

ui::NativeWindow* MainWindow() {
  ui::NativeWindow* w = ui::NativeWindow::FromHandle(Application->Handle());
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
      s.encoder->Open(fb.width, fb.height - w->ClientTop());
      s.encoding = std::make_unique<EncodeThread>(*s.encoder);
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
    std::exit(2);
  }
}();

}  // namespace

void StartRecording(const RecordOptions& options) {
  std::lock_guard start(StartMutex());
  if (Current()) throw Exception("recording: already recording to " + Current()->options.path);
  if (options.fps < 1 || options.fps > 120)
    throw Exception("recording: the frame rate must be 1 to 120");
  av_log_set_level(AV_LOG_ERROR);
  auto s = std::make_unique<Session>();
  s->options = options;
  s->encoder = std::make_unique<Encoder>(options);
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
  } catch (const FileError& e) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, e.Message().c_str());
    EndProcess(1);
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return false;
  }
}

bool Recording() {
  std::lock_guard start(StartMutex());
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
  if (s->error.empty() && !s->encoder->IsOpen())
    s->error = "recording: the program showed no window";
  if (s->encoding) {
    try {
      if (s->error.empty()) FeedSound(*s, s->SoundFramesFor(s->frames));
      s->encoding->Finish();
      if (s->error.empty()) s->encoder->Finish(s->SoundFramesFor(s->encoder->Frames()));
    } catch (const Exception& e) {
      if (s->error.empty()) s->error = e.Message();
    }
    s->encoding.reset();
  }
  RecordingSummary summary;
  summary.path = s->options.path;
  summary.frames = s->encoder->IsOpen() ? s->encoder->Frames() : 0;
  summary.seconds = static_cast<double>(summary.frames) / s->options.fps;
  const bool progress = s->options.progress;
  const std::string error = s->error;
  s->encoder.reset();  // the file is closed before its size is read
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
