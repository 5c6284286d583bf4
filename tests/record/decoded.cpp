/*
 * Turns a recorded media file into plain arrays that tests can compare. Decode opens the
 * container, picks its best video and audio streams and gives each a decoder from OpenDecoder.
 * Packets are then read in file order and sent to the decoder of their stream, whose finished
 * frames are taken out at once. Pictures are appended as RGB, while sound is written at the
 * position its time stamp gives, through SampleAt. At the end both decoders are flushed.
 */
#include "tests/record/decoded.h"

#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace kvtest {
namespace {

struct CloseInput {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct FreeCodec {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FreeFrame {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct FreePacket {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FreeSws {
  void operator()(SwsContext* c) const { sws_freeContext(c); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, FreeCodec>;

// Returns null when the decoder cannot be opened, so callers test the pointer before sending
// packets.
CodecPtr OpenDecoder(const AVStream* s) {
  const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
  CodecPtr c(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(c.get(), s->codecpar);
  c->pkt_timebase = s->time_base;
  if (avcodec_open2(c.get(), codec, nullptr) < 0) c.reset();
  return c;
}

// Reads the first channel only. Planar formats keep it alone in data[0], while interleaved ones
// need a stride of the channel count: in stereo, i = 3 reads element 6. 16-bit samples are scaled
// to -1..1, and a format not listed reads as silence.
float SampleAt(const AVFrame* f, int i) {
  switch (f->format) {
    case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float*>(f->data[0])[i];
    case AV_SAMPLE_FMT_FLT:
      return reinterpret_cast<const float*>(f->data[0])[i * f->ch_layout.nb_channels];
    case AV_SAMPLE_FMT_S16:
      return reinterpret_cast<const std::int16_t*>(f->data[0])[i * f->ch_layout.nb_channels] /
             32768.0f;
    case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const std::int16_t*>(f->data[0])[i] / 32768.0f;
    default: return 0;
  }
}

}  // namespace

Decoded Decode(const std::string& path) {
  Decoded d;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return d;
  // Ownership is taken only after a successful open, as avformat_open_input frees the context
  // itself on failure.
  std::unique_ptr<AVFormatContext, CloseInput> format(raw);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return d;
  d.duration = static_cast<double>(format->duration) / AV_TIME_BASE;
  const int vi = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int ai = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (vi < 0) return d;
  CodecPtr video = OpenDecoder(format->streams[vi]);
  CodecPtr audio = ai >= 0 ? OpenDecoder(format->streams[ai]) : nullptr;
  d.videoCodec = avcodec_get_name(format->streams[vi]->codecpar->codec_id);
  if (audio) {
    d.audioCodec = avcodec_get_name(format->streams[ai]->codecpar->codec_id);
    d.sampleRate = audio->sample_rate;
  }
  std::unique_ptr<AVPacket, FreePacket> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FreeFrame> frame(av_frame_alloc());
  std::unique_ptr<SwsContext, FreeSws> sws;
  auto take = [&](AVCodecContext* c, bool isVideo) {
    // A negative result means either that more packets are needed or that the stream has ended;
    // both end the loop.
    while (avcodec_receive_frame(c, frame.get()) >= 0) {
      if (isVideo) {
        d.width = frame->width;
        d.height = frame->height;
        // The cached call may free the context it is given and return another, so ownership is
        // released to it first to avoid a double free.
        sws.reset(sws_getCachedContext(sws.release(), frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), frame->width,
                                       frame->height, AV_PIX_FMT_RGB24,
                                       SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(frame->width) * frame->height * 3);
        std::uint8_t* dst[4] = {rgb.data()};
        const int pitch[4] = {frame->width * 3};
        sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, pitch);
        d.frames.push_back(std::move(rgb));
      } else {
        const AVRational tb = format->streams[ai]->time_base;
        // The time stamp becomes a sample index: pts 20 in a 1/1000 time base at 48000 Hz is
        // sample 960. A frame without one follows the sound so far.
        const std::int64_t at = frame->pts == AV_NOPTS_VALUE
                                    ? static_cast<std::int64_t>(d.left.size())
                                    : av_rescale_q(frame->pts, tb, AVRational{1, d.sampleRate});
        // Growing by position leaves zeros in gaps. Samples before time 0 are dropped: 960 samples
        // from -312 fill 0 to 647.
        if (at + frame->nb_samples > static_cast<std::int64_t>(d.left.size()))
          d.left.resize(
              static_cast<std::size_t>(std::max<std::int64_t>(0, at + frame->nb_samples)));
        for (int i = 0; i < frame->nb_samples; ++i)
          if (at + i >= 0) d.left[static_cast<std::size_t>(at + i)] = SampleAt(frame.get(), i);
      }
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == vi && video) {
      avcodec_send_packet(video.get(), packet.get());
      take(video.get(), true);
    } else if (packet->stream_index == ai && audio) {
      avcodec_send_packet(audio.get(), packet.get());
      take(audio.get(), false);
    }
    av_packet_unref(packet.get());
  }
  // A null packet makes the decoder give up the frames it still holds back; without it the last
  // pictures could be missing.
  if (video) {
    avcodec_send_packet(video.get(), nullptr);
    take(video.get(), true);
  }
  if (audio) {
    avcodec_send_packet(audio.get(), nullptr);
    take(audio.get(), false);
  }
  return d;
}

}  // namespace kvtest
