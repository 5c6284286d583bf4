// The recordings' encoder: FFmpeg's muxers, encoders and conversions, in a module that a
// program loads only when it records (platform/record/encoder.h), so that a program that does not
// record maps none of FFmpeg's libraries. Its code runs on the recording's encoding thread only.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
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
#include "platform/record/encoder.h"

namespace kvplatform::record {
namespace {

// A file that cannot be written, as opposed to a request that cannot be met as asked.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
  if (code < 0) throw std::runtime_error("recording: " + what + ": " + AvError(code));
}

FramePtr NewFrame() {
  FramePtr f(av_frame_alloc());
  if (!f) throw std::runtime_error("recording: out of memory");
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
CodecChoice ChooseCodecs(const EncoderSettings& options, const AVOutputFormat*& container) {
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
      throw std::runtime_error("recording: this FFmpeg cannot write " + ext + " files");
    return c;
  }
  const char* muxer = ext == ".mp4"    ? "mp4"
                      : ext == ".mkv"  ? "matroska"
                      : ext == ".webm" ? "webm"
                                       : nullptr;
  if (!muxer) {
    throw std::runtime_error(
        "recording: " + options.path + ": " +
        (ext.empty() ? std::string("no extension") : "'" + ext + "' is not a video file") +
        " (use .mp4, .mkv, .webm, .gif or .webp)");
  }
  container = av_guess_format(muxer, nullptr, nullptr);
  if (!container) throw std::runtime_error("recording: this FFmpeg cannot write " + ext + " files");
  const bool vp9 = ext == ".webm" || options.webm;
  CodecChoice c;
  if (!vp9) {
    c.video = avcodec_find_encoder(AV_CODEC_ID_H264);
    c.audio = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (c.video && c.audio) return c;
    if (ext == ".mp4") {
      throw std::runtime_error(std::string("recording: this FFmpeg has no ") +
                               (c.video ? "AAC" : "H.264") + " encoder for " + options.path +
                               "; record to a .webm file (VP9 and Opus)");
    }
  }
  c.video = EncoderNamed("libvpx-vp9", AV_CODEC_ID_VP9);
  c.audio = EncoderNamed("libopus", AV_CODEC_ID_OPUS);
  if (!c.video || !c.audio) {
    throw std::runtime_error(std::string("recording: this FFmpeg has no ") +
                             (c.video ? "Opus" : "VP9") + " encoder for " + options.path);
  }
  return c;
}

constexpr int kRate = kAudioRate;
constexpr int kConversionThreads = 2;

// The file being written: the muxer, both encoders and the conversions into them.
class Encoder {
 public:
  // Chooses the codecs (a request that cannot be met throws std::runtime_error) and opens the
  // file to write (one that cannot be written throws FileError).
  explicit Encoder(const EncoderSettings& settings) : options_(settings) {
    const AVOutputFormat* container = nullptr;
    codecs_ = ChooseCodecs(settings, container);
    AVFormatContext* raw = nullptr;
    Check(avformat_alloc_output_context2(&raw, container, nullptr, settings.file.c_str()),
          settings.path);
    format_.reset(raw);
    const int opened = avio_open(&format_->pb, settings.file.c_str(), AVIO_FLAG_WRITE);
    if (opened < 0) {
      throw FileError("recording: cannot write " + settings.path + ": " + AvError(opened));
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
    videoPacket_.reset(av_packet_alloc());
    audioPacket_.reset(av_packet_alloc());
    if (!videoPacket_ || !audioPacket_) throw std::runtime_error("recording: out of memory");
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
      throw std::runtime_error("recording: unknown pixel layout");
    Convert(fb.pixels + static_cast<std::ptrdiff_t>(top) * fb.pitch, fb.pitch, w, h, src);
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
  }

 private:
  // Converts a picture into picture_ (its first width_ × height_ pixels), in kConversionThreads
  // slices at once, each on a thread of the scaler's own, which gives the same bytes as one
  // slice: after the video encoder it is the largest cost of the pictures' thread, the thread
  // that a recording waits for.
  void Convert(const std::uint8_t* pixels, int pitch, int w, int h, AVPixelFormat format) {
    if (!sws_ || w != convertedFrom_[0] || h != convertedFrom_[1] || format != convertedFormat_) {
      sws_.reset(sws_alloc_context());
      if (!sws_) throw std::runtime_error("recording: out of memory");
      SwsContext* c = sws_.get();
      const bool set =
          av_opt_set_int(c, "srcw", w, 0) >= 0 && av_opt_set_int(c, "srch", h, 0) >= 0 &&
          av_opt_set_int(c, "src_format", format, 0) >= 0 &&
          av_opt_set_int(c, "dstw", width_, 0) >= 0 && av_opt_set_int(c, "dsth", height_, 0) >= 0 &&
          av_opt_set_int(c, "dst_format", video_->pix_fmt, 0) >= 0 &&
          av_opt_set_int(c, "sws_flags", SWS_BILINEAR | SWS_ACCURATE_RND, 0) >= 0 &&
          av_opt_set_int(c, "threads", kConversionThreads, 0) >= 0;
      if (!set || sws_init_context(c, nullptr, nullptr) < 0) {
        sws_.reset();
        throw std::runtime_error("recording: no picture conversion");
      }
      convertedFrom_[0] = w;
      convertedFrom_[1] = h;
      convertedFormat_ = format;
    }
    Check(av_frame_make_writable(picture_.get()), "picture");
    // The scaler takes frames that own their buffers: the source is lent (its buffer frees
    // nothing) and the target is a second reference to picture_, cut to the unpadded size.
    FramePtr in = NewFrame();
    in->buf[0] = av_buffer_create(
        const_cast<std::uint8_t*>(pixels),
        static_cast<std::size_t>(pitch) * static_cast<std::size_t>(h), [](void*, std::uint8_t*) {},
        nullptr, AV_BUFFER_FLAG_READONLY);
    if (!in->buf[0]) throw std::runtime_error("recording: out of memory");
    in->data[0] = const_cast<std::uint8_t*>(pixels);
    in->linesize[0] = pitch;
    in->format = format;
    in->width = w;
    in->height = h;
    FramePtr out = NewFrame();
    Check(av_frame_ref(out.get(), picture_.get()), "picture");
    out->width = width_;
    out->height = height_;
    const int converted = sws_scale_frame(sws_.get(), out.get(), in.get());
    out.reset();  // picture_ is the only reference again, so it stays writable
    Check(converted, "picture conversion");
  }

  CodecPtr Alloc(const AVCodec* codec) {
    CodecPtr c(avcodec_alloc_context3(codec));
    if (!c) throw std::runtime_error("recording: out of memory");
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
    if (!fifo_) throw std::runtime_error("recording: out of memory");
    return c;
  }

  AVStream* AddStream(AVCodecContext* c) {
    AVStream* s = avformat_new_stream(format_.get(), nullptr);
    if (!s) throw std::runtime_error("recording: out of memory");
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

  // Encodes a frame (null: flushes) and writes what comes out. The pictures and the sound are
  // encoded on threads of their own, each with its own packet; the file is theirs in turn.
  void Send(AVCodecContext* c, AVStream* s, const AVFrame* frame) {
    AVPacket* packet = c == video_.get() ? videoPacket_.get() : audioPacket_.get();
    Check(avcodec_send_frame(c, frame), "encoding");
    for (;;) {
      const int r = avcodec_receive_packet(c, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      Check(r, "encoding");
      // A picture lasts one frame; the muxer needs it for the last one.
      if (c->codec_type == AVMEDIA_TYPE_VIDEO && packet->duration == 0) packet->duration = 1;
      av_packet_rescale_ts(packet, c->time_base, s->time_base);
      packet->stream_index = s->index;
      std::lock_guard lock(muxing_);
      Check(av_interleaved_write_frame(format_.get(), packet), "writing " + options_.path);
      // The file's buffer reports a failed write only here, not in the call that caused it.
      Check(format_->pb->error, "writing " + options_.path);
    }
  }

  EncoderSettings options_;
  CodecChoice codecs_;
  FormatPtr format_;
  CodecPtr video_, audio_;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  PacketPtr videoPacket_, audioPacket_;
  std::mutex muxing_;  // the muxer and the file, for the pictures' and the sound's threads
  FramePtr picture_;
  SwsPtr sws_;
  int convertedFrom_[2] = {0, 0};  // the size and layout sws_ converts from
  AVPixelFormat convertedFormat_ = AV_PIX_FMT_NONE;
  SwrPtr swr_;
  FifoPtr fifo_;
  int width_ = 0, height_ = 0;  // the picture, before padding
  std::int64_t frames_ = 0, soundIn_ = 0, soundOut_ = 0;
};

// The encoder as the recorder sees it: every error a message.
class ModuleEncoder final : public VideoEncoder {
 public:
  explicit ModuleEncoder(const EncoderSettings& settings) : encoder_(settings) {}

  std::string Open(int width, int height) override {
    return Guard([&] { encoder_.Open(width, height); });
  }
  std::string AddPicture(const ui::Framebuffer& fb, int top) override {
    return Guard([&] { encoder_.AddPicture(fb, top); });
  }
  std::string AddSound(const float* samples, int frames) override {
    return Guard([&] { encoder_.AddSound(samples, frames); });
  }
  std::string Finish(std::int64_t totalFrames) override {
    return Guard([&] { encoder_.Finish(totalFrames); });
  }
  std::int64_t Frames() const override { return encoder_.Frames(); }

 private:
  template <class F>
  static std::string Guard(F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  Encoder encoder_;
};

}  // namespace
}  // namespace kvplatform::record

extern "C" __attribute__((visibility("default"))) void kv_record_open_encoder(
    const kvplatform::record::EncoderSettings& settings,
    kvplatform::record::EncoderOpening& opening) {
  using namespace kvplatform::record;
  av_log_set_level(AV_LOG_ERROR);
  try {
    opening.encoder = std::make_unique<ModuleEncoder>(settings);
  } catch (const FileError& e) {
    opening.error = e.what();
    opening.fileError = true;
  } catch (const std::exception& e) {
    opening.error = e.what();
  }
}
